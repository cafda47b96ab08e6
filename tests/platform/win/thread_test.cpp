/*
 * Tests for the win thread layer: creating threads with their ids and exit codes, per-thread
 * message queues, waits measured against the driven clock, waits that keep serving sent messages,
 * and exceptions thrown inside a thread body. Each test starts its own threads and waits for them
 * before it returns.
 */
#include "platform/win/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/clock.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

using namespace win;

namespace {

TEST(Threads, AThreadMessagePostedRightAfterTheStartIsNeverLost) {
    // The audio thread's pattern: post to a thread that has not yet reached its loop.
    std::atomic<WPARAM> sum{0};
    ThreadHandle t = CreateThread([&] {
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0)) sum += msg.wParam;
        // GetMessage returns false on WM_QUIT and leaves that message's wParam in msg, so the
        // posted 9 becomes the thread's exit code.
        return static_cast<unsigned>(msg.wParam);
    });
    ASSERT_TRUE(t.Valid());
    EXPECT_NE(t.Id(), GetCurrentThreadId());
    EXPECT_TRUE(PostThreadMessage(t.Id(), WM_USER, 2, 0));
    EXPECT_TRUE(PostThreadMessage(t.Id(), WM_USER, 3, 0));
    EXPECT_EQ(GetExitCodeThread(t), STILL_ACTIVE);
    EXPECT_TRUE(PostThreadMessage(t.Id(), WM_QUIT, 9, 0));
    EXPECT_EQ(WaitForThread(t, INFINITE), WAIT_OBJECT_0);
    // Both WM_USER posts arrived: 2 + 3 = 5. The WM_QUIT's 9 is never added to the sum.
    EXPECT_EQ(sum.load(), 5u);
    EXPECT_EQ(GetExitCodeThread(t), 9u);
    EXPECT_FALSE(PostThreadMessage(t.Id(), WM_USER, 1, 0));  // its queue ended with it
}

TEST(Threads, WaitsWithALimitFollowTheDrivenClock) {
    platform::DriveClock();
    std::atomic<bool> release{false};
    ThreadHandle t = CreateThread([&] {
        while (!release) platform::Sleep(1);
        return 0u;
    });
    std::atomic<DWORD> result{12345};
    std::atomic<bool> done{false};
    JoinableThread waiter([&] {
        // While release is false the thread cannot finish, so this wait can only time out.
        result = WaitForThread(t, 60'000);
        done = true;
    });
    // A minute of real time would outlast the test: only the driven clock can end this wait.
    while (!done) platform::AdvanceClock(60'000);
    waiter.Join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    platform::ReleaseClock();
    // The thread is let go only after the timed wait has ended, so its exit cannot have satisfied
    // that wait.
    release = true;
    EXPECT_EQ(WaitForThread(t, INFINITE), WAIT_OBJECT_0);
}

LRESULT EchoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // WM_USER returns its wParam plus one, so 41 gives 42. Every other message gets the default
    // handling.
    return m == WM_USER ? static_cast<LRESULT>(w + 1) : DefWindowProc(h, m, w, l);
}

TEST(Threads, AMessageServingWaitLetsTheAwaitedThreadSendToTheWaiter) {
    // Sign-out's pattern: the window thread waits for a job that still sends to the window.
    RegisterClass(L"Echo", EchoProc);
    HWND h = CreateWindowEx(0, L"Echo", L"", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr);
    std::atomic<LRESULT> got{0};
    ThreadHandle job = CreateThread([&] {
        got = SendMessage(h, WM_USER, 41, 0);
        return 0u;
    });
    // The job's SendMessage blocks until this thread handles it, so a wait that did not serve
    // messages would never return.
    EXPECT_EQ(MsgWaitForThread(job, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(got.load(), 42);
    JoinableThread worker([&] { got = SendMessage(h, WM_USER, 1, 0); });
    // The join must dispatch the worker's send in the same way. Here 1 comes back as 2.
    worker.JoinServingMessages();
    EXPECT_EQ(got.load(), 2);
    DestroyWindow(h);
}

TEST(Threads, AnExceptionEndsOnlyItsThread) {
    ThreadHandle t = CreateThread([]() -> unsigned { throw std::runtime_error("boom"); });
    EXPECT_EQ(WaitForThread(t, INFINITE), WAIT_OBJECT_0);
    // A throwing body ends only its own thread, with exit code 0xFFFFFFFF.
    EXPECT_EQ(GetExitCodeThread(t), 0xFFFFFFFFu);
    std::atomic<bool> ran{false};
    // After that failure, the process can still start and run new threads.
    EXPECT_TRUE(StartThread([&] { ran = true; }));
    while (!ran) platform::Sleep(1);
}

}  // namespace
