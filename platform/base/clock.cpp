/*
 * Serves the process's one clock, either straight from the real steady and system clocks or, once
 * driven, from two stored values that only DriveClock and AdvanceClock move. All of its state sits
 * in a single DrivenState behind one mutex. Sleep on the driven clock waits on that state's
 * condition variable until the driven steady time reaches its deadline or the clock is released.
 * AdvanceClock and ReleaseClock wake those sleepers, then call the registered listeners outside
 * the lock; listeners are never removed.
 */
#include "platform/base/clock.h"

#include <thread>
#include <vector>

namespace platform {

namespace {

// steady and wall mean something only while driven is true. sleepers counts the threads now
// waiting inside a driven Sleep.
struct DrivenState {
    std::mutex mutex;
    std::condition_variable changed;
    bool driven = false;
    int64_t steady = 0;
    int sleepers = 0;
    int64_t wall = 0;
    std::vector<std::function<void()>> listeners;
};

DrivenState& State() {
    static DrivenState* state = new DrivenState;  // outlives every thread that might still sleep
    return *state;
}

int64_t RealSteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t RealWallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t SteadyMs() {
    DrivenState& s = State();
    std::lock_guard lock(s.mutex);
    return s.driven ? s.steady : RealSteadyMs();
}

int64_t WallTimeMs() {
    DrivenState& s = State();
    std::lock_guard lock(s.mutex);
    return s.driven ? s.wall : RealWallMs();
}

std::time_t WallTime() {
    return static_cast<std::time_t>(WallTimeMs() / 1000);
}

// On the real clock the lock is dropped before sleeping, so a long Sleep never blocks other clock
// calls. Driven example: steady 1000, Sleep(250) sets deadline 1250; AdvanceClock(200) wakes it at
// 1200 and it waits again; AdvanceClock(100) reaches 1300 and it returns.
void Sleep(uint32_t ms) {
    DrivenState& s = State();
    std::unique_lock lock(s.mutex);
    if (!s.driven) {
        lock.unlock();
        if (ms == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    int64_t deadline = s.steady + ms;
    ++s.sleepers;
    s.changed.wait(lock, [&] { return !s.driven || s.steady >= deadline; });
    --s.sleepers;
    // Example: deadline 1250 and the clock released at driven steady 1100, so 150 ms are slept in
    // real time; nothing is slept if the deadline had already passed.
    if (!s.driven) {
        // Released while asleep: sleep what is left in real time.
        int64_t left = deadline - s.steady;
        lock.unlock();
        if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
}

void DriveClock() {
    DriveClock(RealSteadyMs(), RealWallMs());
}

// Can also set the time backwards; notify_all lets sleepers re-check against the new values.
// Listeners are not called here.
void DriveClock(int64_t steadyMs, int64_t wallMs) {
    DrivenState& s = State();
    std::lock_guard lock(s.mutex);
    s.driven = true;
    s.steady = steadyMs;
    s.wall = wallMs;
    s.changed.notify_all();
}

// Does nothing while the clock runs real. Listeners are copied under the lock and called after it
// is released, so a listener may read the clock or call Sleep without deadlocking on the mutex.
void AdvanceClock(int64_t ms) {
    DrivenState& s = State();
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(s.mutex);
        if (!s.driven) return;
        s.steady += ms;
        s.wall += ms;
        s.changed.notify_all();
        listeners = s.listeners;
    }
    for (auto& listener : listeners) listener();
}

// Leaves the last driven values in place; they are unused until the next DriveClock overwrites
// them.
void ReleaseClock() {
    DrivenState& s = State();
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(s.mutex);
        s.driven = false;
        s.changed.notify_all();
        listeners = s.listeners;
    }
    for (auto& listener : listeners) listener();
}

int ClockSleepers() {
    DrivenState& s = State();
    std::lock_guard lock(s.mutex);
    return s.sleepers;
}

bool IsClockDriven() {
    DrivenState& s = State();
    std::lock_guard lock(s.mutex);
    return s.driven;
}

void AddClockAdvanceListener(std::function<void()> listener) {
    DrivenState& s = State();
    std::lock_guard lock(s.mutex);
    s.listeners.push_back(std::move(listener));
}

}  // namespace platform
