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
#include "tests/support/displaytool.h"
#include "tests/support/guipump.h"
#include "platform/gfx/canvas.h"
#include "platform/gui/input.h"
#include "platform/gui/paint.h"
#include "platform/gui/testhooks.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"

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
    EXPECT_TRUE(testgui::PumpUntil([&] { return GetForegroundWindow() == a; }, std::chrono::seconds(10)));
    DestroyWindow(a);
    DestroyWindow(b);
}

}  // namespace
