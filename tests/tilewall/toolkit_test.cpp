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
#include "platform/gfx/geometry.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "tests/support/displaytool.h"
#include "tests/support/guipump.h"
#include "tilewall/buttonui.h"
#include "tilewall/controlui.h"
#include "tilewall/dxfontmanage.h"
#include "tilewall/dxuibase.h"
#include "tilewall/resources.h"

namespace {

using win::LPARAM;
using win::UINT;
using win::WPARAM;

[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_toolkit"));

using testgui::PumpUntil;

constexpr UINT kWork = win::WM_USER + 1;
constexpr UINT kQuit = win::WM_USER + 2;
constexpr UINT kSent = win::WM_USER + 3;

class TestWindow : public CDxuiBase {
public:
    ~TestWindow() override {
        if (hwnd_ && win::IsWindow(hwnd_)) win::DestroyWindow(hwnd_);
    }
    bool Create(int width = 300, int height = 200) {
        return CreateToolkitWindow(L"toolkit", win::WS_POPUP, 30, 30, width, height) != nullptr;
    }
    void OnFrame() override {
        frameHandled.push_back(handled.load());
        ++frames;
    }
    int PreHandleMessage(UINT message, WPARAM, LPARAM) override {
        if (message == kWork) {
            ++handled;
            log.push_back(-1);
            return 0;
        }
        if (message == kQuit) {
            win::PostQuitMessage(0);
            return 0;
        }
        if (message == kSent) {
            ++sent;
            return 0;
        }
        return 1;
    }
    void OnMouseMove(WPARAM, LPARAM lParam) override {
        ++moves;
        log.push_back(win::GET_X_LPARAM(lParam));
    }
    void SetBorder(int width) { borderWidth_ = width; }
    void OnControlEvent(EventType event, CControlUI* control) override {
        if (event == EVENT_CLICK) clicks.push_back(control->GetName());
    }

    std::atomic<int> frames{0}, handled{0}, sent{0};
    std::vector<int> frameHandled;  // loop thread only, read after it ended
    int moves = 0;
    std::vector<int> log;  // x of each move handled, -1 for each kWork
    std::vector<std::wstring> clicks;
};

LPARAM At(int x, int y) {
    return win::MAKELPARAM(unsigned(x), unsigned(y));
}

// The render target's pixel as 0xFFRRGGBB.
uint32_t Pixel(CDirectBase& window, int x, int y) {
    platform::Bitmap& pixels = window.RenderTarget()->Pixels();
    return pixels.PixelAt(x, y) | 0xFF000000;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Box BoxOf(CDirectBase& window, const std::function<bool(uint32_t)>& take) {
    Box box;
    const platform::Bitmap& pixels = window.RenderTarget()->Pixels();
    for (int y = 0; y < pixels.Height(); ++y)
        for (int x = 0; x < pixels.Width(); ++x)
            if (take(pixels.PixelAt(x, y) | 0xFF000000)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

TEST(Button, StateTable) {
    struct Step {
        UINT message;
        int x, y;
        int state;   // after the step
        int clicks;  // in total after the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const UINT down = win::WM_LBUTTONDOWN, up = win::WM_LBUTTONUP, move = win::WM_MOUSEMOVE;
    const std::vector<Case> cases = {
        {"press and release on it", {{move, 20, 20, 1, 0}, {down, 20, 20, 2, 0}, {up, 20, 20, 1, 1}}},
        {"press, move off, release off",
         {{down, 20, 20, 2, 0}, {move, 200, 150, 0, 0}, {up, 200, 150, 0, 0}}},
        {"press, move off and back, release",
         {{down, 20, 20, 2, 0}, {move, 200, 150, 0, 0}, {move, 30, 30, 1, 0}, {up, 30, 30, 1, 1}}},
        {"moving on a pressed button keeps it pressed", {{down, 20, 20, 2, 0}, {move, 60, 30, 2, 0}}},
        {"release without press on it", {{up, 20, 20, 1, 1}}},
        {"release without press elsewhere", {{up, 200, 150, 0, 0}}},
        {"press elsewhere, release on it", {{down, 200, 150, 0, 0}, {up, 20, 20, 1, 1}}},
        {"hover and leave", {{move, 20, 20, 1, 0}, {move, 5, 5, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow window;
        ASSERT_TRUE(window.Create());
        CButtonUI button(&window);
        button.SetRect(win::RECT{10, 10, 90, 40});
        button.SetName(L"b");
        int movesBefore = window.moves;
        int moveSteps = 0;
        for (const Step& s : c.steps) {
            window.HandleMessage(s.message, 0, At(s.x, s.y));
            if (s.message == move) ++moveSteps;
            EXPECT_EQ(button.GetState(), s.state) << s.message << " at " << s.x << "," << s.y;
            EXPECT_EQ(int(window.clicks.size()), s.clicks);
        }
        // Moves go on to the window whether or not they are over the button.
        EXPECT_EQ(window.moves - movesBefore, moveSteps);
        for (const std::wstring& name : window.clicks) EXPECT_EQ(name, L"b");
    }
}

TEST(Button, AButtonThatNeedsThePressClicksOnlyAfterAPressOnIt) {
    const UINT down = win::WM_LBUTTONDOWN, up = win::WM_LBUTTONUP, move = win::WM_MOUSEMOVE;
    struct Step {
        UINT message;
        int x, y;
        win::LRESULT passed;  // what the window's other handlers saw: 1 = the release went on
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int clicks;
    };
    const std::vector<Case> cases = {
        {"press and release on it", {{down, 20, 20, 0}, {up, 20, 20, 0}}, 1},
        {"press elsewhere, release on it", {{down, 200, 150, 1}, {up, 20, 20, 1}}, 0},
        {"release without any press", {{up, 20, 20, 1}}, 0},
        {"press on it, release elsewhere, release on it",
         {{down, 20, 20, 0}, {up, 200, 150, 1}, {up, 20, 20, 1}},
         0},
        {"press on it, off and back", {{down, 20, 20, 0}, {move, 200, 150, 1}, {up, 30, 30, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow window;
        ASSERT_TRUE(window.Create());
        CButtonUI button(&window);
        button.SetRect(win::RECT{10, 10, 90, 40});
        button.SetName(L"close");
        button.SetClickNeedsPress(true);
        struct After : CControlUI {
            using CControlUI::CControlUI;
            int seen = 0;
            int HandleMessage(UINT message, WPARAM, LPARAM) override {
                if (message == win::WM_LBUTTONUP || message == win::WM_LBUTTONDOWN) ++seen;
                return 1;
            }
        } after(&window);
        for (const Step& s : c.steps) {
            if (s.message == move) {
                window.HandleMessage(s.message, 0, At(s.x, s.y));
                continue;
            }
            const int before = after.seen;
            window.HandleMessage(s.message, 0, At(s.x, s.y));
            EXPECT_EQ(after.seen - before, int(s.passed)) << s.message << " at " << s.x << "," << s.y;
        }
        EXPECT_EQ(int(window.clicks.size()), c.clicks);
    }
}

// "min" before "close" in the list, as in the group window, and a control that takes presses
// (like a tile's picture): whichever control handled a press or a release, "close" clicks only
// for a release whose press began on it.
TEST(Button, APressOnTheCloseButtonArmsItOnlyUntilTheNextRelease) {
    const UINT down = win::WM_LBUTTONDOWN, up = win::WM_LBUTTONUP;
    struct Step {
        UINT message;
        int x, y;
    };
    // Rectangles are half-open: x = 40 is close's first column, x = 70 no button's.
    const Step onMin{0, 20, 20}, onClose{0, 50, 20}, onTaker{0, 150, 100}, nowhere{0, 250, 20};
    const Step sharedEdge{0, 40, 39}, closeRightEdge{0, 70, 20}, minLast{0, 39, 10};
    auto at = [](UINT message, Step where) { return Step{message, where.x, where.y}; };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::wstring> clicks;
    };
    const std::vector<Case> cases = {
        {"press on close, release on it", {at(down, onClose), at(up, onClose)}, {L"close"}},
        {"press on close, release on min, press on min, release on close",
         {at(down, onClose), at(up, onMin), at(down, onMin), at(up, onClose)},
         {L"min"}},
        {"press on close, release on min, release on close",
         {at(down, onClose), at(up, onMin), at(up, onClose)},
         {L"min"}},
        {"press on close, release on a control that takes it, release on close",
         {at(down, onClose), at(up, onTaker), at(up, onClose)},
         {}},
        {"press on close, press on a control that takes it, release on close",
         {at(down, onClose), at(down, onTaker), at(up, onClose)},
         {}},
        {"press on close, release nowhere, press nowhere, release on close",
         {at(down, onClose), at(up, nowhere), at(down, nowhere), at(up, onClose)},
         {}},
        {"the edge min and close share is close's", {at(down, sharedEdge), at(up, sharedEdge)}, {L"close"}},
        {"min's last pixel is min's", {at(down, minLast), at(up, minLast)}, {L"min"}},
        {"close's right edge is outside it", {at(down, closeRightEdge), at(up, closeRightEdge)}, {}},
        {"press on min, release on close, press and release on close",
         {at(down, onMin), at(up, onClose), at(down, onClose), at(up, onClose)},
         {L"close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow window;
        ASSERT_TRUE(window.Create());
        CButtonUI min(&window);
        min.SetRect(win::RECT{10, 10, 40, 40});
        min.SetName(L"min");
        CButtonUI close(&window);
        close.SetRect(win::RECT{40, 10, 70, 40});
        close.SetName(L"close");
        close.SetClickNeedsPress(true);
        struct Taker : CControlUI {
            using CControlUI::CControlUI;
            int HandleMessage(UINT message, WPARAM, LPARAM lParam) override {
                const win::POINT p{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
                if (message == win::WM_MOUSEMOVE || !win::PtInRect(rect_, p)) return 1;
                return 0;
            }
        } taker(&window);
        taker.SetRect(win::RECT{100, 50, 200, 150});
        for (const Step& s : c.steps) window.HandleMessage(s.message, 0, At(s.x, s.y));
        EXPECT_EQ(window.clicks, c.clicks);
        EXPECT_EQ(window.PressedControl(), nullptr);
    }
}

TEST(Button, InvisibleButtonsGetNoMessagesAndDetachedOnesLeaveTheList) {
    TestWindow window;
    ASSERT_TRUE(window.Create());
    CButtonUI button(&window);
    button.SetRect(win::RECT{10, 10, 90, 40});
    button.SetVisible(false);
    window.HandleMessage(win::WM_LBUTTONDOWN, 0, At(20, 20));
    window.HandleMessage(win::WM_LBUTTONUP, 0, At(20, 20));
    EXPECT_EQ(button.GetState(), 0);
    EXPECT_TRUE(window.clicks.empty());

    {
        CButtonUI second(&window);
        EXPECT_EQ(window.Controls().size(), 2u);
    }
    EXPECT_EQ(window.Controls().size(), 1u);
    button.Detach();
    EXPECT_TRUE(window.Controls().empty());
    EXPECT_EQ(button.Owner(), nullptr);
}

TEST(Button, AHandlerMayDestroyControlsWhileAMessageIsOffered) {
    struct Closing : TestWindow {
        std::unique_ptr<CButtonUI> other;
        void OnControlEvent(EventType, CControlUI*) override { other.reset(); }
    } window;
    ASSERT_TRUE(window.Create());
    CButtonUI first(&window);
    first.SetRect(win::RECT{10, 10, 90, 40});
    window.other = std::make_unique<CButtonUI>(&window);
    window.other->SetRect(win::RECT{0, 0, 300, 200});
    window.HandleMessage(win::WM_LBUTTONUP, 0, At(20, 20));
    EXPECT_FALSE(window.other);
    EXPECT_EQ(window.Controls().size(), 1u);
}

TEST(FontCache, OneIdPerFaceAndSize) {
    TestWindow window;
    ASSERT_TRUE(window.Create());
    CDxFontManage& fonts = CDxFontManage::Instance();
    const int a = fonts.GetFont(&window, L"微软雅黑", 10);
    EXPECT_EQ(fonts.GetFont(&window, L"微软雅黑", 10), a);
    EXPECT_EQ(fonts.GetFont(nullptr, L"微软雅黑", 10), a);  // the owner is not compared
    const int b = fonts.GetFont(&window, L"微软雅黑", 12);
    const int c = fonts.GetFont(&window, L"宋体", 10);
    EXPECT_NE(b, a);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    ASSERT_NE(fonts.Find(a), nullptr);
    EXPECT_TRUE(fonts.Find(a)->font);
    EXPECT_EQ(fonts.Find(a)->owner, &window);

    // The window's end releases them; ids are never given out twice.
    win::DestroyWindow(window.GetHWND());
    EXPECT_EQ(fonts.Find(a), nullptr);
    const int d = fonts.GetFont(nullptr, L"微软雅黑", 10);
    EXPECT_GT(d, std::max({a, b, c}));
    EXPECT_FALSE(fonts.Find(d)->font);  // no window, no device
    fonts.ReleaseAll();
}

TEST(Texture, LoadsProgramImagesAndAFailureHasNoSize) {
    TestWindow window;
    ASSERT_TRUE(window.Create());
    struct Image {
        int id, width, height;
    };
    const Image images[] = {{101, 32, 30},   {106, 32, 30}, {107, 80, 30}, {109, 82, 24}, {112, 1000, 720},
                            {113, 288, 533}, {114, 28, 15}, {118, 30, 15}, {119, 17, 8},  {121, 150, 250}};
    DxTexture texture(&window);
    for (const Image& image : images) {
        texture.Load(TilewallModule(), image.id);
        EXPECT_EQ(texture.Width(), image.width) << image.id;
        EXPECT_EQ(texture.Height(), image.height) << image.id;
        EXPECT_NE(texture.Texture(), nullptr);
    }
    texture.Load(TilewallModule(), 999);
    EXPECT_EQ(texture.Texture(), nullptr);
    EXPECT_EQ(texture.Width(), 0);
    EXPECT_EQ(texture.Height(), 0);

    DxTexture orphan;
    orphan.Load(TilewallModule(), 101);
    EXPECT_EQ(orphan.Texture(), nullptr);
    EXPECT_EQ(orphan.Width(), 0);
}

TEST(Render, BackgroundImagesFillTheirRectanglesAndReachTheWindow) {
    TestWindow window;
    ASSERT_TRUE(window.Create());
    win::ShowWindow(window.GetHWND(), win::SW_SHOW);
    window.SetClearColor(0xFF000000);
    CControlUI tile(&window);
    tile.Background().Load(TilewallModule(), 121);  // opaque, 150 × 250
    tile.SetRect(win::RECT{10, 20, 85, 145});       // half its size
    window.Render();
    ASSERT_TRUE(window.RenderTarget());
    const Box box = BoxOf(window, [](uint32_t p) { return p != 0xFF000000; });
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 20);
    EXPECT_EQ(box.right, 85);
    EXPECT_EQ(box.bottom, 145);

    const platform::Bitmap shown = win::hooks::WindowPicture(window.GetHWND());
    ASSERT_EQ(shown.Width(), 300);
    EXPECT_EQ(shown.PixelAt(47, 82), Pixel(window, 47, 82));
    EXPECT_EQ(shown.PixelAt(200, 100), 0xFF000000u);

    // Hidden, it is drawn no more.
    tile.SetVisible(false);
    window.Render();
    EXPECT_EQ(Pixel(window, 47, 82), 0xFF000000u);
}

TEST(Render, TextColourIsSwappedIntoArgbAndTextIsCentred) {
    EXPECT_EQ(TextColorOf(0x000000FF), 0xFFFF0000u);
    EXPECT_EQ(TextColorOf(0xFF000000), 0xFF000000u);
    EXPECT_EQ(TextColorOf(win::RGB(1, 2, 3)), 0xFF010203u);

    TestWindow window;
    ASSERT_TRUE(window.Create());
    window.SetClearColor(0xFF000000);
    CControlUI label(&window);
    label.SetRect(win::RECT{50, 60, 250, 100});
    label.SetText(L"中中");
    label.SetTextColor(0x000000FF);
    label.SetFont(CDxFontManage::Instance().GetFont(&window, L"微软雅黑", 10));
    window.Render();
    const Box red = BoxOf(window, [](uint32_t p) {
        return ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90;
    });
    ASSERT_GE(red.right, 0) << "no red text";
    EXPECT_EQ(BoxOf(window, [](uint32_t p) { return (p & 0xFF) > 160; }).right, -1)
        << "blue where red belongs";
    EXPECT_NEAR((red.left + red.right) / 2.0, 150.0, 1.0);
    EXPECT_NEAR((red.top + red.bottom) / 2.0, 80.0, 2.0);

    // No text, or a font never issued: nothing is written.
    for (auto change : std::vector<std::function<void()>>{[&] { label.SetText(L""); },
                                                          [&] {
                                                              label.SetText(L"中中");
                                                              label.SetFont(123456);
                                                          }}) {
        change();
        window.Render();
        EXPECT_EQ(BoxOf(window, [](uint32_t p) { return p != 0xFF000000; }).right, -1);
    }
}

TEST(Window, ResizeBorderHitTestsOnlyWhenItHasWidth) {
    TestWindow window;
    ASSERT_TRUE(window.Create());
    win::RECT r;
    ASSERT_TRUE(win::GetWindowRect(window.GetHWND(), &r));
    const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    struct Probe {
        int x, y;
        win::LRESULT code;
    };
    const Probe probes[] = {
        {r.left + 1, r.top + 1, win::HTTOPLEFT},
        {r.right - 1, r.top + 1, win::HTTOPRIGHT},
        {r.left + 1, r.bottom - 1, win::HTBOTTOMLEFT},
        {r.right - 1, r.bottom - 1, win::HTBOTTOMRIGHT},
        {r.left + 4, midY, win::HTLEFT},
        {r.right - 4, midY, win::HTRIGHT},
        {midX, r.top + 4, win::HTTOP},
        {midX, r.bottom - 4, win::HTBOTTOM},
        {midX, midY, win::HTCLIENT},
    };
    window.SetBorder(4);
    for (const Probe& p : probes)
        EXPECT_EQ(window.HandleMessage(win::WM_NCHITTEST, 0, At(p.x, p.y)), p.code) << p.x << "," << p.y;
    // Without a border the default procedure answers.
    window.SetBorder(0);
    EXPECT_EQ(window.HandleMessage(win::WM_NCHITTEST, 0, At(r.left + 1, r.top + 1)), win::HTCLIENT);
}

TEST(Window, ActivationAcquiresInputAndAFailedReadAcquiresAgain) {
    TestWindow window;
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(window.Keyboard() && window.Mouse());
    EXPECT_TRUE(window.Keyboard()->Acquired());
    window.HandleMessage(win::WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(window.Keyboard()->Acquired());
    EXPECT_FALSE(window.Mouse()->Acquired());
    win::detail::SetKeyDown('A', true);
    window.PollInput();
    win::detail::ResetKeyStates();
    EXPECT_TRUE(window.Keyboard()->Acquired());
    EXPECT_TRUE(window.Mouse()->Acquired());
    EXPECT_EQ(window.KeyboardState()[d3d::DIK_A], 0x80);
    window.HandleMessage(win::WM_ACTIVATEAPP, 0, 0);
    window.HandleMessage(win::WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(window.Keyboard()->Acquired());
    EXPECT_TRUE(window.Mouse()->Acquired());
}

// Sets the clock free again whatever the test's end.
struct DrivenClock {
    DrivenClock() { platform::DriveClock(); }
    ~DrivenClock() { platform::ReleaseClock(); }
};

TEST(PacedLoop, FramesFollowTheClockAndMessagesAreHandledBetweenFrames) {
    DrivenClock clock;
    std::atomic<TestWindow*> shared{nullptr};
    std::atomic<bool> ended{false};
    std::atomic<win::HWND> loopWindow{nullptr};
    TestWindow* window = nullptr;
    std::vector<int> frameHandled;
    win::JoinableThread loop([&] {
        TestWindow w;
        if (!w.Create()) {
            ended = true;
            return;
        }
        w.SetFramesPerSecond(20);
        // A burst before the loop starts.
        for (int i = 0; i < 6; ++i) win::PostMessage(w.GetHWND(), kWork, 0, 0);
        loopWindow = w.GetHWND();
        shared = &w;
        w.Run();
        frameHandled = w.frameHandled;
        shared = nullptr;
        win::DestroyWindow(w.GetHWND());
        ended = true;
    });
    // Whatever ends the test, the loop is told to quit and given time, so that it can be joined.
    struct Stopper {
        std::atomic<win::HWND>& hwnd;
        std::atomic<bool>& ended;
        ~Stopper() {
            for (int i = 0; i < 100 && !ended; ++i) {
                if (win::HWND h = hwnd.load()) win::PostMessage(h, kQuit, 0, 0);
                platform::AdvanceClock(1000);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    } stopper{loopWindow, ended};
    ASSERT_TRUE(PumpUntil([&] { return shared.load() != nullptr && shared.load()->frames.load() == 1; }));
    window = shared.load();
    const win::HWND hwnd = window->GetHWND();

    // The burst is worked off as it waits, with the clock standing: no message waits for a frame.
    EXPECT_TRUE(PumpUntil([&] { return window->handled.load() == 6; }));
    // So is a message posted mid-period, as input comes from the display.
    win::PostMessage(hwnd, kWork, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return window->handled.load() == 7; }));
    EXPECT_EQ(window->frames.load(), 1) << "a frame without time passing";

    // Mid-period a message sent from another thread is served at once, with the clock standing.
    std::atomic<bool> served{false};
    std::thread sender([&] {
        win::SendMessage(hwnd, kSent, 0, 0);
        served = true;
    });
    const bool servedInTime = PumpUntil([&] { return served.load(); });
    if (!servedInTime) platform::AdvanceClock(50);  // lets a sleeping loop take it, so the test ends
    sender.join();
    EXPECT_TRUE(servedInTime);
    EXPECT_EQ(window->frames.load(), 1) << "a frame without time passing";

    // 49 ms are not a period; 1 more are.
    platform::AdvanceClock(49);
    std::atomic<bool> synced{false};
    std::thread syncer([&] {
        win::SendMessage(hwnd, kSent, 0, 0);
        synced = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return synced.load(); }));
    syncer.join();
    EXPECT_EQ(window->frames.load(), 1);
    platform::AdvanceClock(1);
    EXPECT_TRUE(PumpUntil([&] { return window->frames.load() == 2; }));

    // Each further period gives exactly one frame, however long the loop had.
    for (int k = 3; k <= 6; ++k) {
        platform::AdvanceClock(50);
        EXPECT_TRUE(PumpUntil([&] { return window->frames.load() == k; })) << k;
        EXPECT_EQ(window->frames.load(), k);
    }
    EXPECT_EQ(window->handled.load(), 7);

    // The loop ends with the pass that takes WM_QUIT, whatever the clock.
    win::PostMessage(hwnd, kQuit, 0, 0);
    const bool endedAtOnce = PumpUntil([&] { return ended.load(); });
    for (int i = 0; i < 50 && !ended; ++i) {  // a loop that waits for its frame, so that it ends
        platform::AdvanceClock(50);
        PumpUntil([&] { return ended.load(); }, std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(endedAtOnce);
    loop.Join();

    // The first pass took one message before its frame; everything else was handled before the
    // second frame, none held back to a frame of its own.
    ASSERT_GE(frameHandled.size(), 6u);
    EXPECT_LE(frameHandled[0], 1);
    EXPECT_EQ(frameHandled[1], 7);
}

// A run of queued pointer moves is one move, the newest, so a moving mouse never builds a backlog
// in front of what follows it; moves with other buttons or behind another message stay apart.
TEST(PacedLoop, ARunOfPointerMovesIsHandledAsItsNewestMove) {
    TestWindow window;
    ASSERT_TRUE(window.Create());
    const win::HWND hwnd = window.GetHWND();
    auto move = [&](int x, WPARAM buttons) { win::PostMessage(hwnd, win::WM_MOUSEMOVE, buttons, At(x, 5)); };
    move(1, 0);
    move(2, 0);
    move(3, 0);
    win::PostMessage(hwnd, kWork, 0, 0);
    move(4, win::MK_LBUTTON);
    move(5, win::MK_LBUTTON);
    for (int x = 100; x < 400; ++x) move(x, 0);
    win::PostMessage(hwnd, kQuit, 0, 0);
    window.Run();
    // The first pass takes the first run of moves; the frame drawn after it takes the moves queued
    // behind the other message ahead of it.
    EXPECT_EQ(window.log, (std::vector<int>{3, 5, 399, -1}));
    // One pass a message: the four above, the quit message and WM_QUIT, each with a frame at most.
    EXPECT_LE(window.frames.load(), 6);
}

// A control that makes something "arrive" while a frame is drawn, at its first draw.
struct Arrival : CControlUI {
    using CControlUI::CControlUI;
    std::function<void()> onDraw;
    void Draw() override {
        if (auto arrive = std::move(onDraw)) arrive();
    }
};

// Input that comes while a frame is drawn is handled between two controls' draws, before the frame
// ends, in the order it came, and ahead of a message of another kind queued before it, which waits
// for the loop (the loop takes one message a pass: behind a backlog of device reports the user's
// input would wait a frame for each). A handler that removes a control not drawn yet leaves it
// undrawn.
TEST(PacedLoop, InputThatComesWhileAFrameIsDrawnIsHandledBeforeTheFrameEnds) {
    // The first frame is due at once; with the clock standing no second one comes, so whatever
    // the loop takes after it is taken outside a frame, however slow the machine.
    DrivenClock clock;
    struct Drawn : CControlUI {
        using CControlUI::CControlUI;
        int* draws = nullptr;
        void Draw() override { ++*draws; }
    };
    struct Drawing : TestWindow {
        bool inRender = false;
        std::vector<std::pair<UINT, bool>> seen;  // each handled message, and whether mid-frame
        std::unique_ptr<Drawn> later;             // removed by the click
        void Render() override {
            inRender = true;
            TestWindow::Render();
            inRender = false;
        }
        win::LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == win::WM_MOUSEMOVE || message == win::WM_LBUTTONDOWN ||
                message == win::WM_LBUTTONUP || message == win::WM_KEYDOWN || message == kWork)
                seen.emplace_back(message, inRender);
            return TestWindow::HandleMessage(message, wParam, lParam);
        }
        void OnControlEvent(EventType event, CControlUI* control) override {
            TestWindow::OnControlEvent(event, control);
            later.reset();
        }
    } window;
    ASSERT_TRUE(window.Create());
    const win::HWND hwnd = window.GetHWND();
    Arrival arrival(&window);
    CButtonUI button(&window);
    button.SetRect(win::RECT{10, 10, 90, 40});
    button.SetName(L"button");
    int laterDraws = 0;
    window.later = std::make_unique<Drawn>(&window);
    window.later->draws = &laterDraws;
    arrival.onDraw = [&] {
        win::PostMessage(hwnd, win::WM_MOUSEMOVE, 0, At(7, 5));
        win::PostMessage(hwnd, win::WM_LBUTTONDOWN, win::MK_LBUTTON, At(20, 20));
        win::PostMessage(hwnd, win::WM_LBUTTONUP, 0, At(20, 20));
        win::PostMessage(hwnd, win::WM_KEYDOWN, 0x41, 0);
        win::PostMessage(hwnd, kWork, 0, 0);
        win::PostMessage(hwnd, win::WM_MOUSEMOVE, 0, At(8, 5));
        win::PostMessage(hwnd, kQuit, 0, 0);
    };
    window.Run();

    const std::vector<std::pair<UINT, bool>> expected{{win::WM_MOUSEMOVE, true}, {win::WM_LBUTTONDOWN, true},
                                                      {win::WM_LBUTTONUP, true}, {win::WM_KEYDOWN, true},
                                                      {win::WM_MOUSEMOVE, true}, {kWork, false}};
    EXPECT_EQ(window.frames.load(), 1);
    EXPECT_EQ(window.seen, expected);
    EXPECT_EQ(window.log, (std::vector<int>{7, 8, -1}));
    EXPECT_EQ(window.clicks, (std::vector<std::wstring>{L"button"}));
    EXPECT_FALSE(window.later);
    EXPECT_EQ(laterDraws, 0) << "a control removed mid-frame was drawn";
}

// A press and release that the user makes at the display while a frame is drawn are read from the
// display and handled between two controls' draws, before the frame ends: the display is not read
// only while the loop waits.
TEST(PacedLoop, APressAtTheDisplayDuringAFrameIsHandledBeforeTheFrameEnds) {
    // One frame, at once; with the clock standing whatever comes after it comes outside a frame.
    DrivenClock clock;
    // The rest of a frame that takes a while: each of these draws for a moment unless the press
    // and release have been handled (they reach the process at once, and the window's queue when
    // the display is next read).
    struct Slow : CControlUI {
        using CControlUI::CControlUI;
        const std::vector<std::pair<UINT, bool>>* seen = nullptr;
        void Draw() override {
            if (seen->size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    struct Drawing : TestWindow {
        bool inRender = false;
        std::vector<std::pair<UINT, bool>> seen;  // each press and release, and whether mid-frame
        void Render() override {
            inRender = true;
            TestWindow::Render();
            inRender = false;
        }
        win::LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == win::WM_LBUTTONDOWN || message == win::WM_LBUTTONUP)
                seen.emplace_back(message, inRender);
            return TestWindow::HandleMessage(message, wParam, lParam);
        }
        void OnControlEvent(EventType event, CControlUI* control) override {
            TestWindow::OnControlEvent(event, control);
            win::PostMessage(GetHWND(), kQuit, 0, 0);
        }
    } window;
    ASSERT_TRUE(window.Create());
    const win::HWND hwnd = window.GetHWND();
    win::ShowWindow(hwnd, win::SW_SHOW);
    Arrival arrival(&window);
    CButtonUI button(&window);
    button.SetRect(win::RECT{10, 10, 90, 40});
    button.SetName(L"button");
    // The window is on the display, active (what its activation queued is handled), and the
    // pointer is over the button before the frame starts.
    win::POINT target{50, 25};
    win::ClientToScreen(hwnd, &target);
    ASSERT_TRUE(testgui::RunDisplayTool(
        {"xdotool", "mousemove", "--sync", std::to_string(target.x), std::to_string(target.y)}));
    ASSERT_TRUE(PumpUntil([&] {
        win::MSG pending;
        return win::GetActiveWindow() == hwnd && !win::PeekMessage(&pending, nullptr, 0, 0, win::PM_NOREMOVE);
    }));
    std::vector<std::unique_ptr<Slow>> rest;
    for (int i = 0; i < 2500; ++i) {  // at most 5 s
        rest.push_back(std::make_unique<Slow>(&window));
        rest.back()->seen = &window.seen;
    }
    std::atomic<bool> ended{false};
    arrival.onDraw = [&] {
        EXPECT_TRUE(testgui::RunDisplayTool({"xdotool", "mousedown", "1", "mouseup", "1"}));
    };
    // Should the click never come, the loop still ends.
    std::thread guard([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended) win::PostMessage(hwnd, kQuit, 0, 0);
    });
    window.Run();
    ended = true;
    guard.join();

    EXPECT_EQ(window.frames.load(), 1);
    const std::vector<std::pair<UINT, bool>> midFrame{{win::WM_LBUTTONDOWN, true}, {win::WM_LBUTTONUP, true}};
    EXPECT_EQ(window.seen, midFrame);
    EXPECT_EQ(window.clicks, (std::vector<std::wstring>{L"button"}));
}

}  // namespace
