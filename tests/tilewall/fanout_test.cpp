// The group writes' fan-out: every job once per call, shared between threads, and none still
// running (or starting late) once the call has returned.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/waitfor.h"
#include "tilewall/fanout.h"

namespace {

TEST(FanOut, EveryJobOnceAndAllDoneWhenRunReturns) {
    struct Case {
        int helpers;
        size_t count;
    };
    const Case cases[] = {
        {0, 0},   {0, 100}, {3, 0},   {3, 1}, {3, CFanOut::kShareFrom - 1}, {3, CFanOut::kShareFrom},
        {1, 100}, {3, 100}, {3, 1000}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.helpers << " helpers, " << c.count << " jobs");
        CFanOut fanOut(c.helpers);
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<int> finished{0};
        fanOut.Run(c.count, [&](size_t i) {
            // Some jobs take a while, so that a thread is still in one when the others run out.
            if (i % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++runs[i];
            ++finished;
        });
        EXPECT_EQ(finished.load(), int(c.count));
        for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
    }
}

// Rounds one after another: a helper that wakes late must not run a round that has ended, and a
// round's jobs all belong to it.
TEST(FanOut, RoundsInARowNeverOverlap) {
    CFanOut fanOut(3);
    constexpr size_t kJobs = 64;
    std::atomic<int> round{0};
    std::atomic<int> strays{0};
    std::vector<std::atomic<int>> runs(kJobs);
    for (int r = 1; r <= 2000; ++r) {
        round = r;
        for (auto& n : runs) n = 0;
        fanOut.Run(kJobs, [&, r](size_t i) {
            if (round.load() != r) ++strays;
            ++runs[i];
        });
        for (size_t i = 0; i < kJobs; ++i) ASSERT_EQ(runs[i].load(), 1) << "round " << r << " job " << i;
    }
    EXPECT_EQ(strays.load(), 0);
}

// With helpers the jobs of one call run on more than one thread: the first job waits until
// another thread has taken one.
TEST(FanOut, HelpersShareTheJobs) {
    CFanOut fanOut(2);
    ASSERT_EQ(fanOut.Helpers(), 2);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<bool> shared{false};
    const std::thread::id caller = std::this_thread::get_id();
    fanOut.Run(CFanOut::kShareFrom * 4, [&](size_t i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            if (std::this_thread::get_id() != caller) shared = true;
        }
        if (i != 0) return;
        const auto limit = std::chrono::steady_clock::now() + testsupport::kWaitLimit;
        while (!shared && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    });
    EXPECT_TRUE(shared.load());
    EXPECT_GE(threads.size(), 2u);
}

// One helper fewer than the cores the process may use, at most three: a process held to fewer
// cores than the machine has gets fewer helpers. Each case runs in a thread held to its cores,
// whose fan-out its helpers inherit the hold from.
TEST(FanOut, DefaultHelpersLeaveTheCallerACore) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    for (const int cores : {1, 2, 3, 4, 8}) {
        if (cores > int(cpus.size())) continue;
        SCOPED_TRACE(testing::Message() << cores << " cores");
        int helpers = -1;
        std::thread held([&] {
            cpu_set_t chosen;
            CPU_ZERO(&chosen);
            for (int i = 0; i < cores; ++i) CPU_SET(cpus[size_t(i)], &chosen);
            if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) return;
            helpers = CFanOut().Helpers();
        });
        held.join();
        EXPECT_EQ(helpers, std::min(cores - 1, 3));
    }
}

}  // namespace
