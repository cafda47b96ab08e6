/*
 * Gives the engine its millisecond steady clock and its wall seconds. A test calls
 * DriveStreamClock to pin the steady value, AdvanceStreamClock to move it, and ReleaseStreamClock
 * to return to the real clock.
 */
#include "stream/streamclock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<bool> g_driven{false};
std::atomic<int64_t> g_drivenMs{0};
}  // namespace

int64_t StreamSteadyMs() {
    if (g_driven) return g_drivenMs;
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t StreamWallSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void DriveStreamClock(int64_t ms) {
    // The value is stored before the flag, so a reader that sees the flag set also sees the driven
    // time.
    g_drivenMs = ms;
    g_driven = true;
}

void AdvanceStreamClock(int64_t ms) {
    // Changes only the driven value; until DriveStreamClock runs, StreamSteadyMs ignores it.
    g_drivenMs += ms;
}

void ReleaseStreamClock() {
    g_driven = false;
}
