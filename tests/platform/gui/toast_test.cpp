/*
 * Drives a toast built the way the viewer builds one through its whole life on a thread of its
 * own, and checks what the window layer made of it. ToastThread measures the text, creates and
 * shows a layered, rounded, topmost popup, starts a 100 ms timer and runs a message loop.
 * ToastProc reaches the toast through g_toast, repaints the picture and, on each tick, counts
 * down, fades and posts kStepped to the test thread. The test advances the clock ten times,
 * waiting for one step each time, then checks the recorded opacities and that the window and its
 * thread are gone.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <atomic>
#include <mutex>
#include <vector>

#include "guitest.h"
#include "platform/base/clock.h"
#include "platform/gfx/canvas.h"
#include "platform/gui/paint.h"
#include "platform/gui/testhooks.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"

namespace {

using namespace win;
using testgui::PumpUntil;

// A toast as the viewer makes one: its own thread, a layered rounded window with a constant
// opacity, a 100 ms timer that fades it during its last half second.
constexpr UINT_PTR kTimer = 10080;
// Posted to the test thread once when the toast is shown and again on every timer step, so
// PumpUntil wakes as soon as there is something new to check.
constexpr UINT kStepped = WM_USER + 77;

struct Toast {
    std::wstring text;
    // Milliseconds left to show; each timer tick takes 100 off, and the fade starts at 500.
    int remaining = 0;
    // Constant opacity passed to UpdateLayeredWindow, 223 of 255 (about 0.875) until the fade.
    int alpha = 223;
    // Measured text size; the window and its picture are each 10 pixels larger, leaving a 5-pixel
    // margin on every side.
    int w = 0, h = 0;
    DWORD notify = 0;  // the test's thread, told of every step
    // Guards alphas, which the toast thread writes and the test reads once the window is gone.
    std::mutex mutex;
    std::vector<int> alphas;
    // Stored only after the first paint, so a non-null value also makes w and h visible to the
    // test thread.
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<int> steps{0};
};

// ToastProc has no per-window data, so it reaches the toast through this; it must be set before
// the thread creates the window and stay valid until the thread ends.
Toast* g_toast = nullptr;

void PaintToast(HWND hwnd, Toast& t) {
    platform::Bitmap picture(t.w + 10, t.h + 10);
    platform::Canvas c(picture);
    // RGB(38, 38, 38) is the 0xFF262626 the test reads in the left margin.
    c.FillRect({0, 0, t.w + 10, t.h + 10}, platform::ArgbFromColorref(RGB(38, 38, 38)));
    RECT inner{5, 5, t.w + 5, t.h + 5};
    c.DrawText(
        t.text, platform::Font::FromPoints(L"宋体", 12), inner,
        platform::DT_CENTER | platform::DT_WORDBREAK | platform::DT_EDITCONTROL | platform::DT_NOPREFIX,
        0xFFFFFFFF);
    SIZE size{t.w + 10, t.h + 10};
    POINT zero{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, std::uint8_t(t.alpha), 0};
    UpdateLayeredWindow(hwnd, nullptr, &size, &picture, &zero, 0, &blend, ULW_ALPHA);
}

LRESULT ToastProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Toast& t = *g_toast;
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint only validate the update region so WM_PAINT stops arriving;
            // the layered picture is then pushed again in full.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            PaintToast(hwnd, t);
            return 0;
        }
        case WM_TIMER:
            if (wParam == kTimer) {
                t.remaining -= 100;
                // From 1000, ticks leave 900, 800, 700 and 600 unfaded; 500 down to 100 give 179,
                // 135, 91, 47 and 3; and at 0, max(0, 3 - 44) = 0. These are the six values the
                // test expects.
                if (t.remaining <= 500) {
                    t.alpha = std::max(0, t.alpha - 44);
                    {
                        std::lock_guard lock(t.mutex);
                        t.alphas.push_back(t.alpha);
                    }
                    PaintToast(hwnd, t);
                }
                // The last tick destroys the window; WM_DESTROY posts the quit that ends the
                // thread's GetMessage loop.
                if (t.remaining <= 0) {
                    KillTimer(hwnd, kTimer);
                    DestroyWindow(hwnd);
                }
                // Counted after the fade and the destroy, so once the test sees a step, that
                // step's effects are already done.
                ++t.steps;
                PostThreadMessage(t.notify, kStepped, 0, 0);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

unsigned ToastThread(Toast& t) {
    RegisterClass(L"MsgTip", ToastProc);
    // DT_CALCRECT wraps the text at 240 pixels and writes its extent back into right and bottom.
    RECT r{0, 0, 240, 0};
    platform::MeasureText(
        t.text, platform::Font::FromPoints(L"宋体", 12), r,
        platform::DT_CALCRECT | platform::DT_WORDBREAK | platform::DT_EDITCONTROL | platform::DT_NOPREFIX);
    t.w = r.right;
    t.h = r.bottom;
    const int cx = 700, cy = 400;
    // Centred horizontally on x 700 and vertically on y 410.
    HWND hwnd = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST,
                               L"MsgTip", L"", WS_POPUP, cx - (t.w + 10) / 2, cy + 10 - (t.h + 10) / 2,
                               t.w + 10, t.h + 10, nullptr, nullptr);
    // Corners of radius 5 are cut from the window's region, so the test finds (0, 0) outside the
    // mask and the centre inside it.
    platform::Region round = platform::Region::RoundRect({0, 0, t.w + 10, t.h + 10}, 5, 5);
    SetWindowRgn(hwnd, &round, true);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    SetTimer(hwnd, kTimer, 100);
    PaintToast(hwnd, t);
    // Set after the window is shown and painted, so the test's wait never sees a half-built toast.
    t.hwnd = hwnd;
    PostThreadMessage(t.notify, kStepped, 0, 0);
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
    return 0;
}

TEST(Toast, LayeredWindowShowsAndFadesOnItsOwnThread) {
    Toast toast;
    toast.text = L"文本已复制到云手机剪贴板.";
    toast.remaining = 1000;
    toast.notify = GetCurrentThreadId();
    g_toast = &toast;
    platform::DriveClock();
    ThreadHandle thread = CreateThread([&] { return ToastThread(toast); });

    // Waits until the widget is visible, holds a picture, has a mask and has taken an opacity
    // below 0.99.
    ASSERT_TRUE(PumpUntil([&] {
        HWND h = toast.hwnd;
        QWidget* w = h ? hooks::WidgetOf(h) : nullptr;
        return w && w->isVisible() && !hooks::WindowPicture(h).IsNull() && !w->mask().isEmpty() &&
               w->windowOpacity() < 0.99;
    }));
    HWND hwnd = toast.hwnd;
    QWidget* widget = hooks::WidgetOf(hwnd);
    EXPECT_EQ(hooks::WindowOpacity(hwnd), 223);
    EXPECT_NEAR(widget->windowOpacity(), 223 / 255.0, 0.01);
    EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(widget->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_EQ(widget->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(widget->width(), toast.w + 10);
    EXPECT_EQ(widget->height(), toast.h + 10);
    EXPECT_FALSE(widget->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(widget->mask().contains(QPoint(widget->width() / 2, widget->height() / 2)));
    // Centred on the reference point, 10 pixels below it.
    EXPECT_EQ(widget->x(), 700 - (toast.w + 10) / 2);

    platform::Bitmap picture = hooks::WindowPicture(hwnd);
    EXPECT_EQ(picture.PixelAt(2, picture.Height() / 2), 0xFF262626u);
    int light = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) light += platform::RedOf(picture.PixelAt(x, y)) > 200;
    EXPECT_GT(light, 20);  // the white text

    // Each 100 ms advance is awaited as one step, so the ten steps take remaining from 1000 down
    // to 0.
    for (int step = 1; step <= 10; ++step) {
        platform::AdvanceClock(100);
        ASSERT_TRUE(PumpUntil([&] { return toast.steps.load() >= step; })) << step;
    }
    platform::ReleaseClock();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd) && hooks::WidgetOf(hwnd) == nullptr; }));
    {
        std::lock_guard lock(toast.mutex);
        EXPECT_EQ(toast.alphas, (std::vector<int>{179, 135, 91, 47, 3, 0}));
    }
    // The quit posted on WM_DESTROY lets the thread return; g_toast is cleared only after that.
    EXPECT_EQ(WaitForThread(thread, 5000), WAIT_OBJECT_0);
    g_toast = nullptr;
}

}  // namespace
