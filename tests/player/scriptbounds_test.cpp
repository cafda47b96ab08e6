// What a script can make Player do is bounded: its heap, and its posts to the main window.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "player/globalcontext.h"
#include "player/playermessages.h"
#include "player/script.h"
#include "tests/player/scripttestfixture.h"

namespace {

using scripttest::ScriptTest;

constexpr char kHeapLine[] = "[ERROR]   lua 脚本占用内存超过 64 MB, 脚本已停止!\n";
// Filling the heap, or making more than it holds, takes seconds under the sanitizers on a busy
// machine: the log is looked at this many times, 10 ms apart.
constexpr int kFillPolls = 3000;

// Ways a script runs into its heap limit. Each is a case of its own: filling the heap takes
// seconds under the thread checker, which watches every byte written.
struct HeapBomb {
    const char* what;
    const char* script;
    bool callsMain;
};

void PrintTo(const HeapBomb& bomb, std::ostream* out) {
    *out << bomb.what;
}

class HeapLimit : public ScriptTest, public ::testing::WithParamInterface<HeapBomb> {};

TEST_P(HeapLimit, AScriptThatReachesItsHeapLimitEndsWithOneLine) {
    const HeapBomb& bomb = GetParam();
    WriteScript(bomb.script);
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLog([&](const std::string& log) { return Count(log, kHeapLine) == 1; }, kFillPolls))
        << Log();
    CScript::Instance().Stop();
    // The next run starts afresh: nothing of the bomb's globals is left to fill the heap.
    WriteScript("logd('next run ' .. tostring(keep)) ");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("next run nil")) << Log();
    CScript::Instance().Stop();
    const std::string log = Log();
    EXPECT_EQ(Count(log, kHeapLine), 1u) << log;
    // The limit is the only error: no failed call of main on top of it, and main ran at most once.
    EXPECT_EQ(Count(log, "[ERROR]"), 1u) << log;
    EXPECT_EQ(Count(log, "main\n"), bomb.callsMain ? 1u : 0u) << log;
}

// Pieces of a megabyte each: a piece costs one write of its bytes and one copy into its string.
INSTANTIATE_TEST_SUITE_P(
    Bombs, HeapLimit,
    ::testing::Values(
        HeapBomb{"a table of strings at the top level",
                 "local t = {} while true do t[#t + 1] = ('x'):rep(1 << 20) end", false},
        HeapBomb{"a string doubling in main",
                 "function main() logd('main') local s = 'x' while true do s = s .. s end end", true},
        HeapBomb{"one huge string.rep", "function main() logd('main') local s = ('x'):rep(1 << 30) end",
                 true},
        HeapBomb{"a bomb that swallows its memory errors",
                 "function main() logd('main') while true do pcall(function() local t = {} "
                 "while true do t[#t + 1] = ('z'):rep(1 << 20) end end) end end",
                 true},
        HeapBomb{
            "a bomb kept in a global",
            "keep = {} function main() logd('main') while true do keep[#keep + 1] = ('y'):rep(1 << 20) end "
            "end",
            true}),
    [](const ::testing::TestParamInfo<HeapBomb>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

// A script well under the limit keeps its globals across runs, however much garbage it made.
TEST_F(ScriptTest, GarbageDoesNotCountAgainstTheHeapLimit) {
    // The first run makes the garbage; the second finds what the first left in its globals.
    WriteScript(R"(
runs = (runs or 0) + 1
if runs == 1 then
  for i = 1, 48 do local s = ('z'):rep(1 << 20) .. i end  -- 96 MB made, a few MB held at a time
end
logd('run ' .. runs .. ' done')
)");
    const auto done = [&](int run) {
        return WaitForLog(
            [&](const std::string& log) { return Count(log, "run " + std::to_string(run) + " done\n"); },
            kFillPolls);
    };
    CScript::Instance().Start();
    ASSERT_TRUE(done(1)) << Log();
    CScript::Instance().Stop();
    CScript::Instance().Start();
    ASSERT_TRUE(done(2)) << Log();
    CScript::Instance().Stop();
    EXPECT_EQ(Count(Log(), "[ERROR]"), 0u) << Log();
}

std::vector<win::LPARAM>* g_touches = nullptr;

win::LRESULT TouchProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == WM_SCRIPT_TOUCH) {
        // As the main window does: the script may post one more.
        CScript::Instance().PostTaken();
        g_touches->push_back(lParam);
        return 0;
    }
    return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

// 20,000 touches in a tight loop against a window that takes none for a while: the script stays a
// few dozen touches ahead of the window and waits there, also when the rest of the window's queue
// is full; once the window takes them, every touch arrives, in order.
TEST_F(ScriptTest, TouchesWaitForRoomInAFullQueueAndNoneIsLost) {
    constexpr int kTouches = 20000;
    constexpr win::UINT kProbe = win::WM_USER + 77;
    std::vector<win::LPARAM> touches;
    g_touches = &touches;
    ASSERT_TRUE(win::RegisterClass(L"ScriptBoundsWindow", TouchProc));
    const win::HWND window =
        win::CreateWindowEx(0, L"ScriptBoundsWindow", L"main", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    GlobalContext::Instance().mainWindow = window;
    WriteScript("for i = 1, " + std::to_string(kTouches) +
                " do touch(2, i % 1000, i // 1000) end logd('done')\n"
                "function main() end\n");
    CScript::Instance().Start();

    // Nothing is taken: the script's touches wait in the queue, and posts of ours fill the rest.
    const int64_t deadline = platform::SteadyMs() + 30000;
    size_t probes = 0;
    while (win::PostMessage(window, kProbe, 0, 0) && platform::SteadyMs() < deadline) ++probes;
    ASSERT_LT(platform::SteadyMs(), deadline) << "the queue never filled";
    EXPECT_LT(probes, win::kMaxPostedMessages);
    // The window takes one touch: the script's next post finds the queue full and waits for room.
    win::MSG msg;
    if (win::PeekMessage(&msg, window, WM_SCRIPT_TOUCH, WM_SCRIPT_TOUCH, win::PM_REMOVE))
        win::DispatchMessage(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count(Log(), "done"), 0u) << "the script went on past a window that takes nothing";

    // Now the window takes everything until the script is done and the queue is empty.
    bool done = false;
    while (platform::SteadyMs() < deadline) {
        while (win::PeekMessage(&msg, window, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&msg);
        if (done) break;
        done = Log().find("done\n") != std::string::npos;  // then one more pass takes the rest
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done) << Log();
    CScript::Instance().Stop();
    ASSERT_EQ(touches.size(), size_t(kTouches));
    for (int i = 1; i <= kTouches; ++i)
        ASSERT_EQ(touches[i - 1], win::LPARAM((i / 1000) << 16 | (i % 1000))) << i;
    EXPECT_EQ(Count(Log(), "[ERROR]"), 0u) << Log();
    win::DestroyWindow(window);
    g_touches = nullptr;
}

}  // namespace
