#pragma once
// The one clock of the programs. Timers, polling, pacing and every timed wait read it, so a test
// can drive time by hand instead of waiting for it: after DriveClock, SteadyMs and WallTimeMs
// stand still until AdvanceClock moves them, and Sleep and the timed waits of platform/win end
// when the driven time reaches their deadline.
//
// Usage in program code:   int64_t t0 = platform::SteadyMs(); ... platform::Sleep(1000);
// Usage in a test:         platform::DriveClock();  ...  platform::AdvanceClock(1000);
//                          platform::ReleaseClock();   // back to real time

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>

namespace platform {

// Milliseconds of the monotonic clock; never jumps when the system time is set.
int64_t SteadyMs();
// Milliseconds since 1970-01-01 UTC.
int64_t WallTimeMs();
// Seconds since 1970-01-01 UTC (what time() gives).
std::time_t WallTime();
// Sleeps for ms on the clock (0 only yields).
void Sleep(uint32_t ms);

// --- Test control -------------------------------------------------------------------------------
// Freezes the clock at its current values (or the given ones) until ReleaseClock.
void DriveClock();
void DriveClock(int64_t steadyMs, int64_t wallMs);
// Moves the driven clock forward and wakes everything that waits on it.
void AdvanceClock(int64_t ms);
void ReleaseClock();
bool IsClockDriven();
// How many threads are inside Sleep on the driven clock: lets a test advance only once a sleeper
// has really started sleeping.
int ClockSleepers();

// Called (on the advancing thread, with no clock lock held) after each AdvanceClock, so that a
// waiter whose deadline is on the driven clock re-checks it. Register once, for the process's life;
// platform/win uses it to wake message loops waiting for a timer.
void AddClockAdvanceListener(std::function<void()> listener);

inline constexpr int64_t kMaxWaitSliceMs = int64_t(24) * 60 * 60 * 1000;

// Waits on cv (with lock held) until pred() holds or the clock reaches deadlineMs (SteadyMs
// scale; a negative deadline means no limit). Returns pred(). In driven mode the wait re-checks
// the driven time in short real slices, so callers need not register with the clock.
template <class Pred>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadlineMs,
               Pred pred) {
    using namespace std::chrono;
    while (!pred()) {
        if (deadlineMs < 0) {
            cv.wait(lock);
            continue;
        }
        int64_t now = SteadyMs();
        if (now >= deadlineMs) return pred();
        // A short slice in driven mode: AdvanceClock cannot know every condition variable. A far
        // deadline is waited for in slices of a day: the standard library counts a wait in
        // nanoseconds, which a length of more than some 290 years overflows.
        int64_t slice = IsClockDriven() ? 2 : std::min<int64_t>(deadlineMs - now, kMaxWaitSliceMs);
        cv.wait_for(lock, milliseconds(slice));
    }
    return true;
}

}  // namespace platform
