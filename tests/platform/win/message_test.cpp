#include "platform/win/message.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/win/messagewait.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "tests/support/waitfor.h"

using namespace win;

namespace {

constexpr UINT WM_RECORD = WM_USER + 1;     // recorded with wParam
constexpr UINT WM_TWICE = WM_USER + 2;      // returns wParam * 2
constexpr UINT WM_SEND_BACK = WM_USER + 3;  // sends WM_TWICE to the window in lParam
constexpr UINT WM_MODAL = WM_USER + 4;      // runs a modal loop until WM_END_MODAL
constexpr UINT WM_END_MODAL = WM_USER + 5;
constexpr UINT WM_QUIT_LOOP = WM_USER + 6;  // PostQuitMessage(3)

struct Log {
    std::mutex mutex;
    std::vector<std::pair<UINT, WPARAM>> seen;
    std::atomic<DWORD> procThread{0};
    bool modalDone = false;
    std::atomic<int> modalDepth{0};
    void Add(UINT m, WPARAM w) {
        std::lock_guard lock(mutex);
        seen.emplace_back(m, w);
    }
};

Log* g_log = nullptr;

LRESULT TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_log->procThread = GetCurrentThreadId();
    switch (msg) {
        case WM_RECORD:
        case WM_TIMER:
        case WM_DESTROY:
        case WM_PAINT:
            g_log->Add(msg, wParam);
            if (msg == WM_DESTROY) PostQuitMessage(0);
            return msg == WM_PAINT ? DefWindowProc(hwnd, msg, wParam, lParam) : 0;
        case WM_TWICE:
            g_log->Add(msg, wParam);
            return static_cast<LRESULT>(wParam * 2);
        case WM_SEND_BACK:
            return SendMessage(reinterpret_cast<HWND>(lParam), WM_TWICE, wParam, 0) + 1;
        case WM_MODAL: {
            g_log->modalDone = false;
            ++g_log->modalDepth;
            LRESULT r = RunModalLoop([] { return g_log->modalDone; }) ? 1 : 2;
            --g_log->modalDepth;
            return r;
        }
        case WM_QUIT_LOOP:
            PostQuitMessage(3);
            return 0;
        case WM_END_MODAL:
            g_log->modalDone = true;
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log_;
        ASSERT_TRUE(RegisterClass(L"TestWnd", TestProc));
        MSG left;  // what an earlier test in this process left on the main thread's queue
        while (PeekMessage(&left, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override {
        platform::ReleaseClock();
        g_log = nullptr;
    }

    static HWND Create() {
        return CreateWindowEx(0, L"TestWnd", L"t", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr);
    }

    // A window thread: creates a window, reports it, runs its loop until WM_QUIT.
    JoinableThread StartWindowThread(std::atomic<HWND>& out) {
        return JoinableThread([&out] {
            HWND h = Create();
            out = h;
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
        });
    }
    static HWND AwaitWindow(std::atomic<HWND>& h) {
        while (!h.load()) platform::Sleep(0);
        return h.load();
    }

    Log log_;
};

// The process id is kept after its first use; the child of a fork is another process and must
// neither speak with its parent's id nor take the parent's windows for its own.
TEST_F(Messages, AForkedChildSpeaksWithItsOwnId) {
    HWND h = Create();
    ASSERT_NE(h, nullptr);
    const DWORD parent = GetCurrentProcessId();
    ASSERT_EQ(parent, static_cast<DWORD>(getpid()));
    ASSERT_EQ(ProcessOfHandle(h), parent);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only what needs no lock that another thread may have held at the fork.
        const DWORD own = GetCurrentProcessId();
        const bool ok = own == static_cast<DWORD>(getpid()) && own != parent && ProcessOfHandle(h) != own;
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_TRUE(testsupport::WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(GetCurrentProcessId(), parent);
}

TEST_F(Messages, SameThreadSendIsADirectCallAndPostsWaitForTheLoop) {
    HWND h = Create();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ProcessOfHandle(h), GetCurrentProcessId());
    EXPECT_EQ(SendMessage(h, WM_TWICE, 21, 0), 42);
    EXPECT_TRUE(PostMessage(h, WM_RECORD, 1, 0));
    EXPECT_TRUE(PostMessage(h, WM_RECORD, 2, 0));
    EXPECT_EQ(log_.seen.size(), 1u);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
    ASSERT_TRUE(PeekMessage(&msg, h, WM_RECORD, WM_RECORD, PM_REMOVE));
    DispatchMessage(&msg);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(log_.seen,
              (std::vector<std::pair<UINT, WPARAM>>{{WM_TWICE, 21}, {WM_RECORD, 1}, {WM_RECORD, 2}}));
    DestroyWindow(h);
}

TEST_F(Messages, PostsKeepTheirOrderAndEachSendIsHandledBeforeItReturns) {
    std::atomic<HWND> hw{nullptr};
    JoinableThread owner = StartWindowThread(hw);
    HWND h = AwaitWindow(hw);
    // Two senders at once: posts from each keep their order; a send returns only once handled, so
    // a post made after it is handled after it.
    auto sender = [h](WPARAM base) {
        for (WPARAM i = 0; i < 200; ++i) {
            if (i % 10 == 9) {
                EXPECT_EQ(SendMessage(h, WM_TWICE, base + i, 0), static_cast<LRESULT>((base + i) * 2));
            } else {
                EXPECT_TRUE(PostMessage(h, WM_RECORD, base + i, 0));
            }
        }
    };
    {
        JoinableThread a([&] { sender(0); });
        JoinableThread b([&] { sender(1000); });
    }
    // Posted, so it comes after every post (a send would overtake them, and the destroyed window's
    // posts would be dropped); DefWindowProc destroys the window, WM_DESTROY quits the loop.
    PostMessage(h, WM_CLOSE, 0, 0);
    owner.Join();
    EXPECT_NE(log_.procThread.load(), GetCurrentThreadId());
    for (WPARAM base : {0u, 1000u}) {
        std::vector<WPARAM> order;  // this sender's messages as the window saw them
        for (auto& [m, w] : log_.seen)
            if ((m == WM_RECORD || m == WM_TWICE) && w >= base && w < base + 1000) order.push_back(w - base);
        ASSERT_EQ(order.size(), 200u);
        WPARAM lastPost = 0, maxSeen = 0;
        bool anyPost = false, any = false;
        for (WPARAM v : order) {
            if (v % 10 == 9) {
                // A send may overtake posts made before it, never one made after it returned.
                EXPECT_TRUE(!any || maxSeen < v) << "send " << v << " after " << maxSeen;
            } else {
                EXPECT_TRUE(!anyPost || v > lastPost) << v << " after post " << lastPost;
                lastPost = v;
                anyPost = true;
            }
            maxSeen = any ? std::max(maxSeen, v) : v;
            any = true;
        }
    }
    EXPECT_EQ(log_.seen.back().first, static_cast<UINT>(WM_DESTROY));
}

// A queue holds kMaxPostedMessages posts; the next one fails, to a window and to the thread alike,
// until the owner takes one. Sent messages are not posts and still go through.
TEST_F(Messages, AFullQueueRefusesPostsUntilTheOwnerTakesOne) {
    std::atomic<HWND> hw{nullptr};
    std::atomic<DWORD> ownerId{0};
    std::atomic<bool> drain{false};
    std::atomic<size_t> taken{0};
    JoinableThread owner([&] {
        HWND h = Create();
        ownerId = GetCurrentThreadId();
        hw = h;
        MSG msg;
        // Serves sends only (a filter no post matches), leaving posts queued, until told to drain.
        while (!drain.load()) {
            PeekMessage(&msg, nullptr, WM_QUIT_LOOP + 1, WM_QUIT_LOOP + 1, PM_NOREMOVE);
            platform::Sleep(1);
        }
        while (GetMessage(&msg, nullptr, 0, 0)) {
            if (msg.message == WM_RECORD) ++taken;
            DispatchMessage(&msg);
        }
    });
    HWND h = AwaitWindow(hw);
    size_t accepted = 0;
    for (size_t i = 0; i < kMaxPostedMessages; ++i) accepted += PostMessage(h, WM_RECORD, i, 0) ? 1 : 0;
    EXPECT_EQ(accepted, kMaxPostedMessages);
    EXPECT_FALSE(PostMessage(h, WM_RECORD, kMaxPostedMessages, 0));
    EXPECT_FALSE(PostThreadMessage(ownerId, WM_RECORD, kMaxPostedMessages, 0));
    EXPECT_EQ(SendMessage(h, WM_TWICE, 4, 0), 8);

    drain = true;
    // Once the owner has taken some, posting works again; WM_QUIT goes last.
    const int64_t deadline = platform::SteadyMs() + 10000;
    while (!PostMessage(h, WM_RECORD, kMaxPostedMessages, 0) && platform::SteadyMs() < deadline)
        platform::Sleep(1);
    while (!PostThreadMessage(ownerId, WM_QUIT, 0, 0) && platform::SteadyMs() < deadline) platform::Sleep(1);
    owner.Join();
    EXPECT_EQ(taken.load(), kMaxPostedMessages + 1);
    std::lock_guard lock(log_.mutex);
    ASSERT_EQ(log_.seen.size(), kMaxPostedMessages + 2);
    EXPECT_EQ(log_.seen.front(), (std::pair<UINT, WPARAM>{WM_TWICE, 4}));
    for (size_t i = 0; i <= kMaxPostedMessages; ++i) ASSERT_EQ(log_.seen[i + 1].second, i);
}

TEST_F(Messages, ASendIsServedWhileTheOwnerIsInAModalLoop) {
    std::atomic<HWND> hw{nullptr};
    JoinableThread owner = StartWindowThread(hw);
    HWND h = AwaitWindow(hw);
    auto enterModal = [&](std::atomic<LRESULT>& result) {
        JoinableThread caller([h, &result] { result = SendMessage(h, WM_MODAL, 0, 0); });
        while (log_.modalDepth.load() == 0) platform::Sleep(0);
        return caller;
    };
    std::atomic<LRESULT> first{0}, second{0};
    {
        JoinableThread caller = enterModal(first);
        // The owner is inside the modal loop now: sends and posts are served there.
        EXPECT_EQ(SendMessage(h, WM_TWICE, 5, 0), 10);
        EXPECT_TRUE(PostMessage(h, WM_RECORD, 6, 0));
        EXPECT_EQ(SendMessage(h, WM_END_MODAL, 0, 0), 0);
    }
    EXPECT_EQ(first.load(), 1);
    {
        // WM_QUIT inside a modal loop ends it and is posted again, so the outer loop ends too.
        JoinableThread caller = enterModal(second);
        EXPECT_EQ(SendMessage(h, WM_TWICE, 7, 0), 14);
        SendMessage(h, WM_QUIT_LOOP, 0, 0);
    }
    EXPECT_EQ(second.load(), 2);
    owner.Join();
    std::vector<WPARAM> values;
    for (auto& [m, w] : log_.seen) values.push_back(w);
    EXPECT_EQ(values, (std::vector<WPARAM>{5, 6, 7}));
}

TEST_F(Messages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    std::atomic<HWND> hw{nullptr};
    JoinableThread owner = StartWindowThread(hw);
    HWND other = AwaitWindow(hw);
    HWND mine = Create();
    // The other thread's procedure sends back to our window while we wait for its reply.
    EXPECT_EQ(SendMessage(other, WM_SEND_BACK, 4, reinterpret_cast<LPARAM>(mine)), 9);
    EXPECT_EQ(log_.procThread.load(), GetCurrentThreadId());  // WM_TWICE ran here, inside our wait
    PostMessage(other, WM_CLOSE, 0, 0);
    owner.Join();
    DestroyWindow(mine);
}

TEST_F(Messages, DestroyedWindowsAndEndedThreadsAnswerAtOnce) {
    HWND h = Create();
    ASSERT_TRUE(PostMessage(h, WM_RECORD, 1, 0));
    ASSERT_TRUE(SetTimer(h, 1, 10));
    EXPECT_TRUE(IsWindow(h));
    {
        JoinableThread t([h] { EXPECT_FALSE(DestroyWindow(h)); });
    }  // only the owner thread may
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(SendMessage(h, WM_TWICE, 1, 0), 0);
    EXPECT_FALSE(PostMessage(h, WM_RECORD, 2, 0));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_RECORD, WM_RECORD, PM_REMOVE));  // its posts went with it
    EXPECT_FALSE(SetTimer(h, 2, 10));
    EXPECT_EQ(log_.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_DESTROY, 0}}));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // the WM_QUIT its WM_DESTROY posted
    EXPECT_EQ(msg.message, WM_QUIT);

    // A window whose thread has ended is gone with it.
    std::atomic<HWND> orphan{nullptr};
    {
        JoinableThread t([&] { orphan = Create(); });
    }
    EXPECT_FALSE(IsWindow(orphan.load()));
    EXPECT_EQ(SendMessage(orphan.load(), WM_TWICE, 1, 0), 0);

    // A send waiting on a thread that ends without serving it gets 0.
    std::atomic<HWND> lazy{nullptr};
    std::atomic<bool> release{false};
    JoinableThread t([&] {
        lazy = Create();
        while (!release) platform::Sleep(1);
    });
    while (!lazy.load()) platform::Sleep(0);
    JoinableThread sender([&] { EXPECT_EQ(SendMessage(lazy.load(), WM_TWICE, 3, 0), 0); });
    platform::Sleep(20);  // not needed for correctness: lets the send be queued before the thread ends
    release = true;
    t.Join();
    sender.Join();
}

// A send that races the window's destruction (the window found, then destroyed before the send is
// queued) is answered 0 at once: the owner, which may now wait for the sender's thread without
// serving its queue (a window's end waiting for its jobs), never has to serve it.
TEST_F(Messages, ASendRacingTheWindowsDestructionIsAnsweredAtOnce) {
    constexpr UINT WM_ONE = WM_USER + 7;  // DefWindowProc: 0; counts as handled when the window is there
    for (int round = 0; round < 400; ++round) {
        HWND h = Create();
        std::atomic<int> sends{0};
        std::atomic<bool> done{false};
        JoinableThread sender([&] {
            while (IsWindow(h)) {
                SendMessage(h, WM_ONE, 0, 0);
                ++sends;
            }
            done = true;
        });
        // A few sends served, then the window goes while the sender keeps sending.
        MSG msg;
        while (sends < round % 3 + 1) PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ASSERT_TRUE(DestroyWindow(h));
        const bool answered = testsupport::WaitFor([&] { return done.load(); }, std::chrono::seconds(5));
        // Served now, so that a send left waiting ends and the sender can be joined.
        while (!done) PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        sender.Join();
        ASSERT_TRUE(answered) << "a send to the destroyed window waited, round " << round;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }  // the WM_QUIT its WM_DESTROY posted
    }
}

TEST_F(Messages, TimersFollowTheDrivenClock) {
    platform::DriveClock();
    HWND h = Create();
    ASSERT_EQ(SetTimer(h, 7, 100), 7u);
    MSG msg;
    platform::AdvanceClock(99);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    platform::AdvanceClock(1);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, h);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // Late by many intervals: still one WM_TIMER, then due again one interval later.
    platform::AdvanceClock(1000);
    EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    platform::AdvanceClock(100);
    EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // Resetting with the same id restarts the interval; KillTimer ends it.
    ASSERT_EQ(SetTimer(h, 7, 50), 7u);
    platform::AdvanceClock(49);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_TRUE(KillTimer(h, 7));
    EXPECT_FALSE(KillTimer(h, 7));
    platform::AdvanceClock(1000);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    DestroyWindow(h);
}

// A window's timers take turns: one whose handling outlasts its interval is due again as soon as
// it is handled, and must not keep the others from ever coming (a row of spinners, each with its
// own timer, where a paint takes longer than a frame).
TEST_F(Messages, ATimerDueAgainAtOnceLetsTheOtherTimersTakeTheirTurn) {
    platform::DriveClock();
    HWND h = Create();
    ASSERT_EQ(SetTimer(h, 1, 10), 1u);
    ASSERT_EQ(SetTimer(h, 2, 10), 2u);
    ASSERT_EQ(SetTimer(h, 3, 30), 3u);
    platform::AdvanceClock(30);
    std::vector<WPARAM> fired;
    for (int i = 0; i < 9; ++i) {
        MSG msg;
        ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << "message " << i;
        fired.push_back(msg.wParam);
        platform::AdvanceClock(15);  // handling it takes longer than any timer's interval
    }
    for (WPARAM id : {1u, 2u, 3u}) EXPECT_EQ(std::count(fired.begin(), fired.end(), id), 3) << "timer " << id;
    KillTimer(h, 1);
    KillTimer(h, 2);
    KillTimer(h, 3);
    DestroyWindow(h);
}

TEST_F(Messages, AWaitingLoopWakesForATimerWhenTheClockIsAdvanced) {
    platform::DriveClock();
    std::atomic<HWND> hw{nullptr};
    std::atomic<int> timers{0};
    JoinableThread owner([&] {
        HWND h = Create();
        SetTimer(h, 1, 1000);
        hw = h;
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0)) {
            if (msg.message == WM_TIMER && ++timers == 2) DestroyWindow(h);
            DispatchMessage(&msg);
        }
    });
    AwaitWindow(hw);
    // Real time alone would take no timer out: the thread waits for the driven clock.
    platform::AdvanceClock(1000);
    while (timers.load() < 1) platform::Sleep(0);
    platform::AdvanceClock(1000);
    owner.Join();
    EXPECT_EQ(timers.load(), 2);
}

// A paced loop's wait: it ends when a message comes (posted or sent) or the deadline passes,
// whichever is first. The clock is driven, so "at once" means without the clock moving.
TEST_F(Messages, AWaitForAMessageOrADeadlineEndsAtWhicheverComesFirst) {
    platform::DriveClock();
    const int64_t start = platform::SteadyMs();
    std::atomic<HWND> hw{nullptr};
    std::atomic<int> step{0};      // which wait the owner is in (1 to 4), 5 when done
    std::atomic<int> ended{0};     // how many waits have ended
    std::vector<int64_t> endedAt;  // the driven time at the end of each wait (owner only)
    std::vector<UINT> taken;       // what each ended wait left in the queue (owner only)
    JoinableThread owner([&] {
        HWND h = Create();
        hw = h;
        for (int i = 1; i <= 4; ++i) {
            // Waits 1 to 3 end by 50 ms after the start at the latest; wait 4's deadline has passed
            // already.
            const int64_t deadline = i == 4 ? start : start + 50;
            step = i;
            WaitMessageUntil(deadline);
            endedAt.push_back(platform::SteadyMs());
            MSG msg;
            taken.push_back(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) ? msg.message : 0);
            ++ended;
        }
        step = 5;
        DestroyWindow(h);
    });
    // Should a check below fail, the owner may be left in a wait that only the driven clock could
    // end: the real clock ends it before the owner is joined.
    struct RealClockOnExit {
        ~RealClockOnExit() { platform::ReleaseClock(); }
    } realClockOnExit;
    const HWND h = AwaitWindow(hw);
    // 1: a posted message, with the clock standing.
    ASSERT_TRUE(testsupport::WaitFor([&] { return step.load() == 1; }));
    PostMessage(h, WM_RECORD, 7, 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ended.load() == 1; }));
    // 2: a message sent from this thread, served inside the wait.
    ASSERT_TRUE(testsupport::WaitFor([&] { return step.load() == 2; }));
    EXPECT_EQ(SendMessage(h, WM_TWICE, 8, 0), 16);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ended.load() == 2; }));
    // 3: nothing comes; the deadline does.
    ASSERT_TRUE(testsupport::WaitFor([&] { return step.load() == 3; }));
    platform::AdvanceClock(49);
    EXPECT_FALSE(testsupport::WaitFor([&] { return ended.load() == 3; }, std::chrono::milliseconds(100)))
        << "ended before its deadline";
    platform::AdvanceClock(1);
    // 4 follows 3 without a pause: its deadline has passed already, so the count may be 4 when
    // it is first looked at.
    ASSERT_TRUE(testsupport::WaitFor([&] { return ended.load() >= 3; }));
    // 4: a deadline already past ends the wait at once (the clock stands from here on).
    ASSERT_TRUE(testsupport::WaitFor([&] { return ended.load() == 4; }));
    owner.Join();
    EXPECT_EQ(endedAt, (std::vector<int64_t>{start, start, start + 50, start + 50}));
    EXPECT_EQ(taken, (std::vector<UINT>{WM_RECORD, 0, 0, 0}));
}

TEST_F(Messages, QuitComesAfterThePostedMessagesAndThreadTimersGoToTheThread) {
    HWND h = Create();
    PostMessage(h, WM_RECORD, 1, 0);
    PostQuitMessage(5);
    PostMessage(h, WM_RECORD, 2, 0);
    MSG msg;
    std::vector<UINT> got;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        got.push_back(msg.message);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(got, (std::vector<UINT>{WM_RECORD, WM_RECORD}));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
    // A thread message (null window) and a thread timer.
    EXPECT_TRUE(PostMessage(nullptr, WM_USER + 50, 1, 2));
    EXPECT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER + 51, 3, 4));
    ASSERT_TRUE(PeekMessage(&msg, HWND_MESSAGE, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 50);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 51);
    EXPECT_EQ(msg.lParam, 4);
    platform::DriveClock();
    UINT_PTR id = SetTimer(nullptr, 0, 10);
    EXPECT_NE(id, 0u);
    platform::AdvanceClock(10);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, id);
    EXPECT_TRUE(KillTimer(nullptr, id));
    DestroyWindow(h);
}

TEST_F(Messages, PaintComesAfterPostsUntilValidated) {
    HWND h = Create();
    InvalidateWindow(h);
    PostMessage(h, WM_RECORD, 1, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_RECORD);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    DispatchMessage(&msg);  // DefWindowProc validates
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(h);
}

// A thread that posts without pause keeps its window's queue full; the window's loop still takes
// the display's input, paints and runs its timers every little while (a script tapping in a tight
// loop must not leave the user unable to reach the window, nor freeze its picture).
TEST_F(Messages, PostsWithoutPauseStillLetTheDisplayPaintsAndTimersIn) {
    std::atomic<HWND> hw{nullptr};
    std::atomic<int> looks{0};  // the display looked at without a wait
    JoinableThread owner([&] {
        auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        auto flag = std::make_shared<bool>(false);
        SetThreadWaitHook(
            [&, gate, flag](int timeout) {
                if (timeout == 0) {
                    ++looks;
                    return;
                }
                std::unique_lock lock(gate->first);
                gate->second.wait_for(lock, std::chrono::milliseconds(timeout < 0 ? 1000 : timeout),
                                      [&] { return *flag; });
                *flag = false;
            },
            [gate, flag] {
                std::lock_guard lock(gate->first);
                *flag = true;
                gate->second.notify_all();
            });
        HWND h = Create();
        SetTimer(h, 7, 10);
        hw = h;
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0)) {
            DispatchMessage(&msg);
            // Each post takes the window a moment, as a script's tap does.
            if (msg.message == WM_RECORD) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        SetThreadWaitHook(nullptr, nullptr);
    });
    HWND h = AwaitWindow(hw);
    std::atomic<bool> posting{true};
    JoinableThread poster([&] {
        while (posting) {
            if (!PostMessage(h, WM_RECORD, 0, 0)) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const auto count = [&](UINT message) {
        std::lock_guard lock(log_.mutex);
        return std::count_if(log_.seen.begin(), log_.seen.end(),
                             [&](const auto& m) { return m.first == message; });
    };
    // From the moment the queue is full it stays so: the poster fills what the window takes.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !PostMessage(h, WM_RECORD, 0, 0); }));
    const auto timers = count(WM_TIMER);
    const int looked = looks.load();
    InvalidateWindow(h);
    EXPECT_TRUE(testsupport::WaitFor([&] {
        return count(WM_PAINT) >= 1 && count(WM_TIMER) >= timers + 3 && looks.load() >= looked + 3;
    })) << count(WM_PAINT)
        << " paints, " << count(WM_TIMER) - timers << " timers, " << looks.load() - looked
        << " looks at the display";
    posting = false;
    poster.Join();
    EXPECT_TRUE(testsupport::WaitFor([&] { return PostMessage(h, WM_CLOSE, 0, 0); }));
    owner.Join();
}

TEST_F(Messages, AWaitHookMakesTheQueueWaitInTheDisplayLoop) {
    std::atomic<int> waits{0};
    std::atomic<int> wakes{0};
    std::atomic<HWND> hw{nullptr};
    JoinableThread owner([&] {
        // Stands in for Qt: wait() blocks on its own primitive, wake() releases it.
        auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        auto flag = std::make_shared<bool>(false);
        SetThreadWaitHook(
            [&, gate, flag](int) {
                ++waits;
                std::unique_lock lock(gate->first);
                gate->second.wait(lock, [&] { return *flag; });
                *flag = false;
            },
            [&, gate, flag] {
                ++wakes;
                std::lock_guard lock(gate->first);
                *flag = true;
                gate->second.notify_all();
            });
        hw = Create();
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
        SetThreadWaitHook(nullptr, nullptr);
    });
    HWND h = AwaitWindow(hw);
    // Its queue is empty, so its loop waits through the hook; the messages below come after that
    // (on a busy machine they could all be queued before the loop first looked).
    EXPECT_TRUE(testsupport::WaitFor([&] { return waits.load() > 0; }));
    EXPECT_EQ(SendMessage(h, WM_TWICE, 2, 0), 4);
    PostMessage(h, WM_RECORD, 3, 0);
    PostMessage(h, WM_RECORD, 4, 0);
    PostMessage(h, WM_CLOSE, 0, 0);
    owner.Join();
    EXPECT_GT(wakes.load(), 0);
    std::vector<WPARAM> values;
    for (auto& [m, w] : log_.seen)
        if (m != WM_DESTROY) values.push_back(w);
    EXPECT_EQ(values, (std::vector<WPARAM>{2, 3, 4}));
}

}  // namespace
