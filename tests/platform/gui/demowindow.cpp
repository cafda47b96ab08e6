// A small window written against the platform calls only, as the programs are: a caption band
// with a title, a close button, a picture turned and stretched into a framed area, wrapped
// Chinese text and a toast-like box. It prints its window handle once it has painted, then runs
// its message loop until it is closed.
//
// Probe points a test may rely on (client coordinates, window 360 × 240):
//   (5, 5)      caption band, near #F5F5F5          (5, 28)     caption band, near #E2E2E2
//   (340, 15)   close button, #E04343               (20, 60)    frame, red
//   (60, 100)   picture, blue left half after the turn (top)    (60, 160)  picture, yellow
//   (130, 216)  toast box, #262626                  (5, 235)    background, white

#include <cstdio>

#include "platform/gfx/canvas.h"
#include "platform/gfx/font.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/paint.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

using namespace win;

bool g_announced = false;

void Paint(platform::Canvas& c, const RECT& client) {
    c.FillRect(client, 0xFFFFFFFF);
    c.FillGradient({0, 0, client.right, 30}, 0xFFF5F5F5, 0xFFE2E2E2);
    RECT title{0, 0, client.right, 30};
    c.DrawText(L"设备编号 Demo", platform::Font::FromPoints(L"微软雅黑", 10), title,
               platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE, 0xFF3E3E3E);
    c.FillRoundRect({325, 5, 355, 25}, 6, 6, 0xFFE04343);
    RECT x{325, 5, 355, 25};
    c.DrawText(L"×", platform::Font(L"微软雅黑", 14), x,
               platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE, 0xFFFFFFFF);

    // A landscape picture (blue left, yellow right) turned a quarter clockwise for a portrait area:
    // blue ends up on top.
    platform::Bitmap frame(8, 4, platform::PixelFormat::Bgrx32);
    platform::Canvas(frame).FillRect({0, 0, 4, 4}, 0xFF2060E0);
    platform::Canvas(frame).FillRect({4, 0, 8, 4}, 0xFFF0D020);
    platform::Bitmap turned = frame.Rotated(platform::QuarterTurn::Cw90);
    c.DrawBitmap(turned, {21, 61, 101, 191});
    c.FrameRect({20, 60, 102, 192}, 0xFFFF0000, 1);

    RECT body{120, 50, 350, 180};
    c.DrawText(L"云手机画面已连接。文本已复制到云手机剪贴板，截图已保存到 capture 文件夹。",
               platform::Font(L"宋体", 14), body, platform::DT_WORDBREAK | platform::DT_NOPREFIX, 0xFF202020);

    c.FillRoundRect({120, 200, 340, 232}, 5, 5, 0xFF262626);
    RECT toast{125, 205, 335, 227};
    c.DrawText(L"截图已保存.", platform::Font::FromPoints(L"宋体", 12), toast,
               platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE, 0xFFFFFFFF);
}

LRESULT DemoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            if (dc) Paint(*dc, client);
            EndPaint(hwnd, &ps);
            if (!g_announced) {
                g_announced = true;
                std::printf("hwnd %llu\n", static_cast<unsigned long long>(HandleValue(hwnd)));
                std::fflush(stdout);
            }
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

int main(int argc, char** argv) {
    GuiApplication gui(argc, argv);
    RegisterClass(L"SkyDemo", DemoProc);
    HWND hwnd =
        CreateWindowEx(0, L"SkyDemo", L"Skydesk 演示", WS_POPUP, 120, 120, 360, 240, nullptr, nullptr);
    if (!hwnd) return 1;
    ShowWindow(hwnd, SW_SHOW);
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return 0;
}
