/*
 * Checks the platform clock both when a test drives it and when it runs on its own. The fixture
 * drives the clock before each test, with steady time at 1,000,000 ms and wall time at
 * 1,600,000,000,000 ms, and releases it afterwards. Driven time stands still until AdvanceClock
 * moves it, and a Sleep or WaitUntil blocked on it ends once it reaches their deadline.
 * ClockSleepers lets a test see that a thread has entered Sleep before it advances the clock.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class DrivenClock : public ::testing::Test {
protected:
    void SetUp() override { platform::DriveClock(1'000'000, 1'600'000'000'000); }
    void TearDown() override { platform::ReleaseClock(); }
};

TEST_F(DrivenClock, StandsStillUntilAdvanced) {
    EXPECT_EQ(platform::SteadyMs(), 1'000'000);
    EXPECT_EQ(platform::WallTimeMs(), 1'600'000'000'000);
    // WallTime gives whole seconds, so 1,600,000,000,000 ms reads as 1,600,000,000.
    EXPECT_EQ(platform::WallTime(), 1'600'000'000);
    platform::AdvanceClock(250);
    EXPECT_EQ(platform::SteadyMs(), 1'000'250);
    EXPECT_EQ(platform::WallTimeMs(), 1'600'000'000'250);
}

TEST_F(DrivenClock, SleepEndsExactlyWhenTheDrivenTimeReachesItsDeadline) {
    std::atomic<bool> woke{false};
    std::atomic<int64_t> wokeAt{0};
    std::thread sleeper([&] {
        platform::Sleep(1000);
        wokeAt = platform::SteadyMs();
        woke = true;
    });
    while (platform::ClockSleepers() == 0) std::this_thread::yield();
    // This leaves the clock one millisecond short of the deadline, so the sleeper must still be
    // blocked.
    platform::AdvanceClock(999);
    EXPECT_EQ(platform::ClockSleepers(), 1);
    EXPECT_FALSE(woke.load());
    platform::AdvanceClock(1);
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(wokeAt.load(), 1'001'000);
}

TEST_F(DrivenClock, TimedWaitFollowsTheDrivenClock) {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> timedOut{false};
    const int64_t deadline =
        platform::SteadyMs() + 3'600'000;  // an hour: only the driven clock can end it in time
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        // The predicate never holds, so false here can only mean the deadline passed.
        timedOut = !platform::WaitUntil(cv, lock, deadline, [] { return false; });
    });
    // The deadline was fixed before the thread started, so the wait times out even if this advance
    // runs before the waiter blocks.
    platform::AdvanceClock(3'600'000);
    waiter.join();
    EXPECT_TRUE(timedOut.load());
}

// No fixture drives the clock here, so Sleep waits on real time and steady time must move forward
// by at least the 2 ms slept.
TEST(RealClock, SteadyNeverGoesBack) {
    int64_t a = platform::SteadyMs();
    platform::Sleep(2);
    int64_t b = platform::SteadyMs();
    EXPECT_GE(b, a + 2);
    EXPECT_FALSE(platform::IsClockDriven());
}

}  // namespace
