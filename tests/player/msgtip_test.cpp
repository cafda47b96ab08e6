// Toasts: their fade, and real toast windows on the display: place, size, window kind and how
// they end on the program's clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/screen.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "player/msgtip.h"
#include "player/script.h"
#include "tests/player/scripttestfixture.h"
#include "tests/support/guipump.h"
#include "tests/support/waitfor.h"

namespace {

using namespace win;

[[maybe_unused]] ::testing::Environment* const kGui = ::testing::AddGlobalTestEnvironment(
    new testgui::GuiEnvironment("test_msgtip", {}, [] { CloseMsgTips(); }));

// The toast windows of this process, shown or not.
std::vector<HWND> Toasts() {
    std::vector<HWND> out;
    EnumWindows([&](HWND h) {
        if (ProcessOfHandle(h) == GetCurrentProcessId() && GetClassName(h) == kMsgTipClass) out.push_back(h);
        return true;
    });
    return out;
}

// Serves this thread (the display's) until done() holds or the tests' shared limit went by.
bool ServeUntil(const std::function<bool()>& done) {
    return testgui::ServeModalUntil(done, testsupport::kWaitLimit);
}

HWND WaitToast(size_t count) {
    HWND found = nullptr;
    ServeUntil([&] {
        std::vector<HWND> all = Toasts();
        // Shown, and its first picture (with its opacity) given.
        if (all.size() < count || !IsWindowVisible(all.back()) || hooks::WindowOpacity(all.back()) == 255)
            return false;
        found = all.back();
        return true;
    });
    return found;
}

TEST(MsgTipFade, FullyVisibleUntilTheLastHalfSecondThenSixSteps) {
    struct Case {
        int seconds;
        int steadySteps;  // steps at full opacity
    } cases[] = {{1, 4}, {2, 14}, {10, 94}};
    for (const Case& c : cases) {
        MsgTipFade fade{c.seconds * 1000};
        for (int i = 0; i < c.steadySteps; ++i) {
            EXPECT_FALSE(fade.Step()) << c.seconds << " s, step " << i;
            EXPECT_EQ(fade.alpha, 223);
            EXPECT_FALSE(fade.Ended());
        }
        std::vector<int> alphas;
        while (!fade.Ended()) {
            EXPECT_TRUE(fade.Step());
            alphas.push_back(fade.alpha);
        }
        EXPECT_EQ(alphas, (std::vector<int>{179, 135, 91, 47, 3, 0})) << c.seconds << " s";
    }
}

TEST(MsgTipWindow, SitsJustBelowTheCentreAndLetsClicksThrough) {
    hooks::SetScreen({0, 0, 1600, 900}, {0, 0, 1600, 860});
    ShowMsgTip(L"截图已保存.", nullptr, 2);
    HWND toast = WaitToast(1);
    ASSERT_NE(toast, nullptr);
    RECT r{};
    GetWindowRect(toast, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    EXPECT_GT(w, 10);
    EXPECT_LE(w, 250);
    EXPECT_GT(h, 10);
    EXPECT_LT(h, 50) << "one line";
    EXPECT_EQ(r.left, 800 - w / 2);
    EXPECT_EQ(r.top, 450 + 10 - h / 2);
    const DWORD ex = DWORD(GetWindowLongPtr(toast, GWL_EXSTYLE));
    for (DWORD bit : {WS_EX_LAYERED, WS_EX_TRANSPARENT, WS_EX_TOPMOST, WS_EX_TOOLWINDOW})
        EXPECT_TRUE(ex & bit) << std::hex << bit;
    EXPECT_EQ(hooks::WindowOpacity(toast), 223);

    // A long text wraps at 240 pixels; a parent's client area is the reference.
    HWND parent = nullptr;
    RegisterClass(L"MsgTipTestParent", DefWindowProc);
    parent =
        CreateWindowEx(0, L"MsgTipTestParent", L"parent", WS_POPUP, 100, 200, 400, 300, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    ShowMsgTip(std::wstring(60, L'长'), parent, 2);
    HWND wrapped = WaitToast(2);
    ASSERT_NE(wrapped, nullptr);
    ASSERT_NE(wrapped, toast);
    GetWindowRect(wrapped, &r);
    const int ww = r.right - r.left, wh = r.bottom - r.top;
    EXPECT_LE(ww, 250);
    EXPECT_GT(wh, 2 * (h - 10)) << "several lines";
    EXPECT_EQ(r.left, 300 - ww / 2);
    EXPECT_EQ(r.top, 350 + 10 - wh / 2);
    DestroyWindow(parent);
    CloseMsgTips();
    EXPECT_TRUE(Toasts().empty());
    hooks::ResetScreen();
}

// A toast shows a few words: a longer text is cut, with "…" at the end, by its characters or by
// its lines.
TEST(MsgTipText, LongTextsAreCutWithAnEllipsis) {
    const std::wstring lines = [] {
        std::wstring text;
        for (int i = 1; i <= 20; ++i) text += L"line " + std::to_wstring(i) + L"\n";
        return text;
    }();
    struct Case {
        const char* what;
        std::wstring text;
        std::wstring shown;
    } const cases[] = {
        {"short", L"截图已保存.", L"截图已保存."},
        {"at the limit", std::wstring(kMsgTipMaxChars, L'x'), std::wstring(kMsgTipMaxChars, L'x')},
        {"one more", std::wstring(kMsgTipMaxChars + 1, L'x'), std::wstring(kMsgTipMaxChars - 1, L'x') + L"…"},
        {"four megabytes", std::wstring(size_t{1} << 22, L'长'),
         std::wstring(kMsgTipMaxChars - 1, L'长') + L"…"},
        {"twenty lines", lines, lines.substr(0, lines.find(L"\nline 13")) + L"…"},
    };
    for (const Case& c : cases) EXPECT_EQ(MsgTipText(c.text), c.shown) << c.what;
}

// Whatever the text, the toast's window stays small: a long text, a long word, many lines.
TEST(MsgTipWindow, AToastOfAnyTextStaysSmall) {
    const std::wstring texts[] = {std::wstring(size_t{1} << 20, L'x'), std::wstring(size_t{1} << 18, L'长'),
                                  std::wstring(200, L'\n')};
    for (const std::wstring& text : texts) {
        ShowMsgTip(text, nullptr, 2);
        HWND toast = WaitToast(1);
        ASSERT_NE(toast, nullptr);
        RECT r{};
        GetWindowRect(toast, &r);
        EXPECT_LE(r.right - r.left, kMsgTipMaxTextWidth + 2 * kMsgTipMargin);
        EXPECT_LE(r.bottom - r.top, kMsgTipMaxTextHeight + 2 * kMsgTipMargin);
        CloseMsgTips();
        EXPECT_TRUE(Toasts().empty());
    }
}

// Serves this thread (the display's) for a moment, so the toast threads' windows can change.
void Pump() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    ServeUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

// On the program's clock a one-second toast only fades and goes; two at once, from two threads,
// each end on their own.
TEST(MsgTipWindow, FadesOutAndGoesOnTheClock) {
    platform::DriveClock();
    std::thread other([] { ShowMsgTip(L"from another thread", nullptr, 3); });
    other.join();
    HWND longer = WaitToast(1);
    ASSERT_NE(longer, nullptr);
    ShowMsgTip(L"one second", nullptr, 1);
    HWND shorter = WaitToast(2);
    ASSERT_NE(shorter, nullptr);
    ASSERT_NE(shorter, longer);
    EXPECT_EQ(hooks::WindowOpacity(shorter), 223);

    // Each step of the clock is one timer step of a toast at most; the opacities it shows on the
    // way out are those of the fade, in order.
    std::vector<int> seen;
    for (int steps = 0; IsWindow(shorter) && steps < 400; ++steps) {
        const int opacity = hooks::WindowOpacity(shorter);
        if (seen.empty() || seen.back() != opacity) seen.push_back(opacity);
        platform::AdvanceClock(100);
        Pump();
    }
    // The clock is far past the fade by now; a toast thread that was late still gets to end it.
    EXPECT_TRUE(ServeUntil([&] { return !IsWindow(shorter); }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 223);
    const std::vector<int> fade = {223, 179, 135, 91, 47, 3, 0};
    size_t at = 0;
    for (int opacity : seen) {
        while (at < fade.size() && fade[at] != opacity) ++at;
        EXPECT_LT(at, fade.size()) << "opacity " << opacity << " is no step of the fade, in order";
    }
    for (int steps = 0; IsWindow(longer) && steps < 400; ++steps) {
        platform::AdvanceClock(100);
        Pump();
    }
    EXPECT_TRUE(ServeUntil([&] { return !IsWindow(longer); }));
    platform::ReleaseClock();
}

// A script that shows toasts in a loop has at most kMaxScriptToasts on screen: each one more
// closes the oldest first, so neither windows nor toast threads pile up.
using ScriptToasts = scripttest::ScriptTest;
TEST_F(ScriptToasts, AScriptHasAtMostThreeToastsOnScreen) {
    WriteScript("for i = 1, 40 do msgtip('tip ' .. i, 10) end logd('shown')\n");
    CScript::Instance().Start();
    size_t most = 0;
    const bool shown = ServeUntil([&] {
        most = std::max(most, Toasts().size());
        return Log().find("shown\n") != std::string::npos;
    });
    ASSERT_TRUE(shown) << Log();
    // The last three stay for their ten seconds; the first 37 have gone.
    EXPECT_TRUE(ServeUntil([&] {
        most = std::max(most, Toasts().size());
        const std::vector<HWND> all = Toasts();
        return all.size() == kMaxScriptToasts &&
               std::all_of(all.begin(), all.end(), [](HWND h) { return IsWindowVisible(h); });
    })) << Toasts().size();
    EXPECT_LE(most, kMaxScriptToasts);
    EXPECT_GE(most, 1u);
    CScript::Instance().Stop();
    CloseMsgTips();
    EXPECT_TRUE(Toasts().empty());
}

}  // namespace
