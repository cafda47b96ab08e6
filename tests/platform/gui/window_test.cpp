#include <gtest/gtest.h>

#include <pthread.h>
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <thread>

#include "guitest.h"
#include "platform/gfx/canvas.h"
#include "platform/gui/input.h"
#include "platform/gui/paint.h"
#include "platform/gui/testhooks.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "tests/support/displaytool.h"
#include "tests/support/guipump.h"

namespace {

using namespace win;
using testgui::PumpUntil;

std::atomic<int> g_paints{0};

// Paints a picture with parts that are easy to probe: blue background, a red square at
// (20, 20)-(60, 60), a green band along the bottom 10 rows.
LRESULT PictureProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            dc->FillRect(rc, 0xFF0000FF);
            dc->FillRect({20, 20, 60, 60}, 0xFFFF0000);
            dc->FillRect({0, rc.bottom - 10, rc.right, rc.bottom}, 0xFF00FF00);
        }
        EndPaint(hwnd, &ps);
        ++g_paints;
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterPicture() {
    static const bool once = RegisterClass(L"GuiTestPicture", PictureProc);
    (void)once;
}

// The pixel the X server shows at a screen point.
QRgb ScreenPixel(int x, int y) {
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage();
    return shot.isNull() ? 0 : shot.pixel(0, 0);
}

// Fills what it is asked to repaint with the colour of the moment.
std::atomic<uint32_t> g_fill{0xFF0000FF};

LRESULT FillProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) dc->FillRect(ps.rcPaint, g_fill);
        EndPaint(hwnd, &ps);
        ++g_paints;
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterFill() {
    static const bool once = RegisterClass(L"GuiTestFill", FillProc);
    (void)once;
}

// Whether every pixel of the picture is `colour`.
bool AllOf(const platform::Bitmap& picture, uint32_t colour) {
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (picture.PixelAt(x, y) != colour) return false;
    return !picture.IsNull();
}

// Paints of parts of the window, one after the other: each shows what it drew beside what the
// earlier ones drew, whichever areas they were, in the window's picture and on the screen.
TEST(Window, PartialPaintsKeepWhatEarlierPaintsDrew) {
    RegisterFill();
    constexpr int kLeft = 40, kTop = 50, kWidth = 200, kHeight = 120;
    g_fill = 0xFF0000FF;
    HWND hwnd =
        CreateWindowEx(0, L"GuiTestFill", L"fill", WS_POPUP, kLeft, kTop, kWidth, kHeight, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    const int before = g_paints;
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return g_paints > before; }));

    struct Step {
        RECT area;
        uint32_t colour;
    };
    const Step steps[] = {
        {{0, 0, 50, 50}, 0xFFFF0000},      {{100, 60, 150, 110}, 0xFF00FF00},
        {{100, 60, 150, 110}, 0xFFFFFF00},  // the same area again, as a video picture is
        {{40, 40, 120, 80}, 0xFF00FFFF},    // across both earlier areas
        {{160, 0, 200, 30}, 0xFF808080},
    };
    QImage expected(kWidth, kHeight, QImage::Format_ARGB32);
    expected.fill(0xFF0000FF);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.colour);
        g_fill = step.colour;
        InvalidateRect(hwnd, &step.area, false);
        UpdateWindow(hwnd);
        for (int y = step.area.top; y < step.area.bottom; ++y)
            for (int x = step.area.left; x < step.area.right; ++x) expected.setPixel(x, y, step.colour);
        const platform::Bitmap picture = hooks::WindowPicture(hwnd);
        ASSERT_EQ(picture.Width(), kWidth);
        ASSERT_EQ(picture.Height(), kHeight);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) wrong += picture.PixelAt(x, y) != expected.pixel(x, y);
        EXPECT_EQ(wrong, 0);
    }
    // One point of each colour left standing, where the window system shows it.
    const QPoint probes[] = {{5, 5}, {45, 45}, {140, 100}, {180, 10}, {100, 20}};
    ASSERT_TRUE(PumpUntil([&] {
        for (const QPoint& p : probes)
            if (ScreenPixel(kLeft + p.x(), kTop + p.y()) != expected.pixel(p)) return false;
        return true;
    }));
    DestroyWindow(hwnd);
}

// A window painted by another thread, two pictures at a time, while this thread takes its
// pictures: each picture taken is whole (one colour) and stays as it was taken while the window
// goes on painting.
TEST(Window, PicturesOfAWindowPaintingElsewhereAreWholeAndStayAsTaken) {
    RegisterFill();
    constexpr int kRounds = 60;
    constexpr UINT kPaintTwice = WM_APP + 1;
    std::atomic<HWND> made{nullptr};
    std::atomic<int> painted{0};
    std::atomic<bool> stop{false};
    ThreadHandle worker = CreateThread([&]() -> unsigned {
        HWND h = CreateWindowEx(0, L"GuiTestFill", L"painter", WS_POPUP, 260, 60, 160, 100, nullptr, nullptr);
        ShowWindow(h, SW_SHOW);
        made = h;
        MSG m;
        while (!stop && GetMessage(&m, nullptr, 0, 0)) {
            if (m.message != kPaintTwice) {
                DispatchMessage(&m);
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                const int next = painted + 1;
                g_fill = 0xFF000000u | uint32_t(next);
                InvalidateRect(h, nullptr, false);
                UpdateWindow(h);
                painted = next;
            }
        }
        DestroyWindow(h);
        return 0;
    });
    ASSERT_TRUE(PumpUntil(
        [&] { return made.load() && hooks::WidgetOf(made) && hooks::WidgetOf(made)->isVisible(); }));
    struct Taken {
        platform::Bitmap picture;
        uint32_t colour;
    };
    std::vector<Taken> taken;
    int torn = 0;
    for (int round = 1; round <= kRounds; ++round) {
        PostThreadMessage(worker.Id(), kPaintTwice, 0, 0);
        // Taken while the second picture of the round may be being painted.
        ASSERT_TRUE(PumpUntil([&] { return painted >= 2 * round - 1; }));
        const platform::Bitmap now = hooks::WindowPicture(made);
        ASSERT_FALSE(now.IsNull());
        if (!AllOf(now, now.PixelAt(0, 0))) ++torn;
        taken.push_back({now, now.PixelAt(0, 0)});
    }
    ASSERT_TRUE(PumpUntil([&] { return painted >= 2 * kRounds; }));
    EXPECT_EQ(torn, 0);
    int changed = 0;
    for (const Taken& t : taken) changed += !AllOf(t.picture, t.colour);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(AllOf(hooks::WindowPicture(made), 0xFF000000u | uint32_t(2 * kRounds)));
    stop = true;
    PostThreadMessage(worker.Id(), WM_NULL, 0, 0);
    HWND h = made;
    ASSERT_TRUE(PumpUntil(
        [&] { return WaitForThread(worker, 0) == WAIT_OBJECT_0 && hooks::WidgetOf(h) == nullptr; }));
}

TEST(Window, PaintedPictureReachesTheScreenAndReadsBack) {
    RegisterPicture();
    HWND hwnd =
        CreateWindowEx(0, L"GuiTestPicture", L"picture", WS_POPUP, 40, 50, 200, 120, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    int before = g_paints;
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return g_paints > before; }));

    platform::Bitmap picture = hooks::WindowPicture(hwnd);
    ASSERT_EQ(picture.Width(), 200);
    ASSERT_EQ(picture.Height(), 120);
    EXPECT_EQ(picture.PixelAt(5, 5), 0xFF0000FFu);
    EXPECT_EQ(picture.PixelAt(40, 40), 0xFFFF0000u);
    EXPECT_EQ(picture.PixelAt(100, 115), 0xFF00FF00u);

    // What the window system really shows, at the window's place on the screen.
    ASSERT_TRUE(PumpUntil([&] {
        QWidget* w = hooks::WidgetOf(hwnd);
        return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() &&
               ScreenPixel(40 + 40, 50 + 40) == 0xFFFF0000u && ScreenPixel(40 + 5, 50 + 5) == 0xFF0000FFu &&
               ScreenPixel(40 + 100, 50 + 115) == 0xFF00FF00u;
    }));
    DestroyWindow(hwnd);
}

// The suites run where no message bus runs. The first window shown makes the toolkit look for the
// session bus (for its accessibility bridge); with no address to find it at, the bus library forks
// this process, threads and all, to start a bus launcher, and under load that child can hang before
// it runs, and the show and the test with it. The suites give the bus an address that fails at once
// (the suites' helper in cmake/ProjectTarget.cmake): showing a window forks nothing. Each case runs in a
// process of its own, so this window is the process's first.
std::atomic<int> g_forks{0};

TEST(Window, ShowingTheFirstWindowForksNoProcess) {
    pthread_atfork([] { ++g_forks; }, nullptr, nullptr);
    HWND hwnd = guitest::CreateRecordingWindow(L"first", 10, 10, 100, 80);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] {
        QWidget* w = hooks::WidgetOf(hwnd);
        return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
    }));
    EXPECT_EQ(g_forks.load(), 0);
    DestroyWindow(hwnd);
}

TEST(Window, BoundsTitleAndVisibilityFollowTheWindowCalls) {
    HWND hwnd = guitest::CreateRecordingWindow(L"first", 10, 10, 100, 80);
    ShowWindow(hwnd, SW_SHOW);
    SetWindowPos(hwnd, nullptr, 30, 40, 160, 90, SWP_NOZORDER);
    SetWindowText(hwnd, L"标题 two");
    ASSERT_TRUE(PumpUntil([&] {
        QWidget* w = hooks::WidgetOf(hwnd);
        return w && w->geometry() == QRect(30, 40, 160, 90) && w->windowTitle() == QStringLiteral("标题 two");
    }));
    bool sized = false;
    for (const auto& s : guitest::SeenBy(hwnd))
        if (s.msg == WM_SIZE && LOWORD(WPARAM(s.lParam)) == 160 && HIWORD(WPARAM(s.lParam)) == 90)
            sized = true;
    EXPECT_TRUE(sized);
    RECT rc;
    ASSERT_TRUE(GetClientRect(hwnd, &rc));
    EXPECT_EQ(rc.right, 160);
    EXPECT_EQ(rc.bottom, 90);
    POINT p{5, 6};
    ClientToScreen(hwnd, &p);
    EXPECT_EQ(p.x, 35);
    EXPECT_EQ(p.y, 46);

    ShowWindow(hwnd, SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return hooks::WidgetOf(hwnd) && !hooks::WidgetOf(hwnd)->isVisible(); }));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    DestroyWindow(hwnd);
    ASSERT_TRUE(PumpUntil([&] { return hooks::WidgetOf(hwnd) == nullptr; }));
}

TEST(Window, ClosingTheQtWindowAsksTheProcedureThenDestroys) {
    HWND hwnd = guitest::CreateRecordingWindow(L"closing", 10, 10, 80, 60);
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return hooks::WidgetOf(hwnd) && hooks::WidgetOf(hwnd)->isVisible(); }));
    hooks::WidgetOf(hwnd)->close();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    std::vector<UINT> order;
    for (const auto& s : guitest::SeenBy(hwnd))
        if (s.msg == WM_SYSCOMMAND || s.msg == WM_CLOSE || s.msg == WM_DESTROY) order.push_back(s.msg);
    EXPECT_EQ(order, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
}

// A window made by a worker thread is made and shown by the GUI thread on its behalf, and
// painted by the worker in its own message loop.
TEST(Window, WindowsOfOtherThreadsAreShownForThem) {
    RegisterPicture();
    std::atomic<HWND> made{nullptr};
    std::atomic<bool> stop{false};
    int before = g_paints;
    ThreadHandle worker = CreateThread([&]() -> unsigned {
        HWND h =
            CreateWindowEx(0, L"GuiTestPicture", L"worker", WS_POPUP, 300, 60, 120, 90, nullptr, nullptr);
        ShowWindow(h, SW_SHOW);
        made = h;
        MSG m;
        while (!stop && GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
        DestroyWindow(h);
        return 0;
    });
    ASSERT_TRUE(PumpUntil([&] {
        HWND h = made;
        return h && g_paints > before && hooks::WidgetOf(h) && hooks::WidgetOf(h)->isVisible();
    }));
    HWND h = made;
    EXPECT_EQ(hooks::WindowPicture(h).PixelAt(30, 30), 0xFFFF0000u);
    EXPECT_EQ(hooks::WidgetOf(h)->geometry(), QRect(300, 60, 120, 90));
    stop = true;
    PostThreadMessage(worker.Id(), WM_NULL, 0, 0);
    ASSERT_TRUE(PumpUntil(
        [&] { return WaitForThread(worker, 0) == WAIT_OBJECT_0 && hooks::WidgetOf(h) == nullptr; }));
}

}  // namespace

namespace {

using namespace win;

TEST(Window, ActivationBringsFocusMessagesAndTheForegroundWindow) {
    HWND a = guitest::CreateRecordingWindow(L"first", 600, 600, 120, 80);
    HWND b = guitest::CreateRecordingWindow(L"second", 760, 600, 120, 80);
    ShowWindow(a, SW_SHOW);
    ShowWindow(b, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(testgui::PumpUntil([&] { return GetForegroundWindow() == a; }));
    SetForegroundWindow(b);
    ASSERT_TRUE(testgui::PumpUntil([&] { return GetForegroundWindow() == b; }));
    auto has = [](HWND h, UINT msg, WPARAM w) {
        for (const auto& s : guitest::SeenBy(h))
            if (s.msg == msg && s.wParam == w) return true;
        return false;
    };
    ASSERT_TRUE(testgui::PumpUntil([&] { return has(a, WM_KILLFOCUS, 0) && has(b, WM_SETFOCUS, 0); }));
    EXPECT_TRUE(has(a, WM_ACTIVATE, WA_ACTIVE));
    EXPECT_TRUE(has(a, WM_ACTIVATE, WA_INACTIVE));
    EXPECT_TRUE(has(b, WM_ACTIVATE, WA_ACTIVE));
    // The answer is the same from any thread (the key-poll thread asks it).
    HWND seen = nullptr;
    std::thread([&] { seen = GetForegroundWindow(); }).join();
    EXPECT_EQ(seen, b);
    DestroyWindow(a);
    DestroyWindow(b);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

// Another program (here the display's own tool) gave the focus away after this process last heard
// from the display: the window still comes to the front when asked, as it does on the first ask.
TEST(Window, ComesToTheFrontAfterAnotherProgramMovedTheFocus) {
    HWND a = guitest::CreateRecordingWindow(L"first", 600, 600, 120, 80);
    HWND b = guitest::CreateRecordingWindow(L"second", 760, 600, 120, 80);
    ShowWindow(a, SW_SHOW);
    ShowWindow(b, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(testgui::PumpUntil([&] { return GetForegroundWindow() == a; }));
    const QWidget* second = hooks::WidgetOf(b);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(testgui::RunDisplayTool({"xdotool", "windowfocus", std::to_string(second->winId())}));
    ASSERT_TRUE(testgui::PumpUntil([&] { return GetForegroundWindow() == b; }));
    SetForegroundWindow(a);
    EXPECT_TRUE(testgui::PumpUntil([&] { return GetForegroundWindow() == a; }));
    DestroyWindow(a);
    DestroyWindow(b);
}

}  // namespace
