/*
 * Each toast is built on its own thread. ShowMsgTip prepares the cut text, the font and the fade
 * state, hands them to a new thread and records that thread in a process-wide list. The thread
 * measures the text, creates a layered, click-through, topmost popup and runs a message loop in
 * which a timer steps the fade and redraws the whole window at one opacity. Destroying the window
 * posts WM_QUIT, which ends the loop and the thread; CloseMsgTip and CloseMsgTips post WM_QUIT to
 * end toasts early, and CloseMsgTips then waits for each recorded thread.
 */
#include "player/msgtip.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/font.h"
#include "platform/gfx/region.h"
#include "platform/gui/input.h"
#include "platform/gui/paint.h"
#include "platform/gui/screen.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

namespace {

using namespace win;

// Owned by the toast's thread; the window procedure reaches it through the window's user data, and
// it outlives the window because the thread destroys the window before its unique_ptr frees it.
struct MsgTipData {
    MsgTipFade fade;
    platform::Font font;
    int textWidth = 0;
    int textHeight = 0;
    std::wstring text;
};

// The toast threads started and not yet seen ended, so that the process can end them before its
// display goes.
struct MsgTipThreads {
    std::mutex lock;
    std::vector<ThreadHandle> started;
};

MsgTipThreads& Threads() {
    static MsgTipThreads* threads = new MsgTipThreads;  // used by detached threads up to exit
    return *threads;
}

// 12 points of the toast's face at the screen's resolution.
platform::Font MsgTipFont() {
    // Points to pixels: 12 × dpi / 72, so 16 pixels at 96 dpi.
    return platform::Font(L"宋体", MulDiv(12, GetDeviceCaps(nullptr, LOGPIXELSY), 72));
}

void MsgTipPaint(HWND hwnd, const MsgTipData& data) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    // A zero-sized window has nothing to draw, and no bitmap is made for it.
    if (width <= 0 || height <= 0) return;
    platform::Bitmap picture(width, height);
    {
        platform::Canvas canvas(picture);
        canvas.Clear(platform::MakeArgb(255, 38, 38, 38));
        RECT textArea{client.left + kMsgTipMargin, client.top + kMsgTipMargin, client.right - kMsgTipMargin,
                      client.bottom - kMsgTipMargin};
        canvas.DrawText(
            data.text, data.font, textArea,
            platform::DT_CENTER | platform::DT_WORDBREAK | platform::DT_EDITCONTROL | platform::DT_NOPREFIX,
            platform::MakeArgb(255, 255, 255, 255));
    }
    SIZE size{width, height};
    POINT source{0, 0};
    BLENDFUNCTION blend;
    blend.BlendOp = AC_SRC_OVER;
    blend.SourceConstantAlpha = static_cast<std::uint8_t>(data.fade.alpha);
    // With alpha format 0 the per-pixel alpha is ignored: the whole box, text included, fades by
    // the one constant opacity.
    blend.AlphaFormat = 0;
    UpdateLayeredWindow(hwnd, nullptr, &size, &picture, &source, 0, &blend, ULW_ALPHA);
}

LRESULT MsgTipWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until the thread stores the pointer after CreateWindowEx returns, so messages sent
    // during creation go straight to DefWindowProc.
    auto* data = reinterpret_cast<MsgTipData*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (data) {
        if (message == WM_PAINT) {
            PAINTSTRUCT paint;
            // Beginning and ending the paint validates the update region so WM_PAINT stops coming;
            // what the layered window shows comes only from UpdateLayeredWindow.
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            MsgTipPaint(hwnd, *data);
            return 0;
        }
        if (message == WM_TIMER && wParam == TIMER_MSGTIP) {
            if (data->fade.Step()) MsgTipPaint(hwnd, *data);
            // The window is destroyed on the step that brings the time to zero; WM_DESTROY then
            // posts WM_QUIT, which ends this thread's loop.
            if (data->fade.Ended()) {
                KillTimer(hwnd, TIMER_MSGTIP);
                DestroyWindow(hwnd);
            }
            return 0;
        }
        if (message == WM_DESTROY) PostQuitMessage(0);
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void MsgTipThread(std::unique_ptr<MsgTipData> data, HWND parent) {
    RegisterClass(kMsgTipClass, MsgTipWndProc);

    // Measuring starts at the wrap width with zero height; DT_CALCRECT widens right and bottom to
    // fit the wrapped text, which is then capped at 480 by 320.
    RECT measured{0, 0, kMsgTipWrapWidth, 0};
    {
        platform::Bitmap scratch(1, 1);
        platform::Canvas canvas(scratch);
        canvas.DrawText(
            data->text, data->font, measured,
            platform::DT_CALCRECT | platform::DT_WORDBREAK | platform::DT_EDITCONTROL | platform::DT_NOPREFIX,
            0);
    }
    data->textWidth = std::min(measured.right, kMsgTipMaxTextWidth);
    data->textHeight = std::min(measured.bottom, kMsgTipMaxTextHeight);

    // The screen's centre unless the parent's client area can be read; the parent's centre is then
    // turned into screen coordinates.
    POINT centre{GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
    RECT parentClient{};
    if (parent && GetClientRect(parent, &parentClient)) {
        centre = {(parentClient.left + parentClient.right) / 2, (parentClient.top + parentClient.bottom) / 2};
        ClientToScreen(parent, &centre);
    }
    const int width = data->textWidth + 2 * kMsgTipMargin, height = data->textHeight + 2 * kMsgTipMargin;
    HWND hwnd = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST,
                               kMsgTipClass, L"", WS_POPUP, centre.x - width / 2, centre.y + 10 - height / 2,
                               width, height, nullptr, data.get());
    // When no window can be made, the thread ends and frees the data with nothing shown.
    if (!hwnd) return;
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data.get()));
    platform::Region round = platform::Region::RoundRect({0, 0, width, height}, 5, 5);
    SetWindowRgn(hwnd, &round, false);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    // Example with 3 seconds: the first 24 steps only count down; from 500 ms left the opacity
    // drops to 179, 135, 91, 47, 3 and 0, and the window goes on that last step.
    SetTimer(hwnd, TIMER_MSGTIP, kMsgTipStepMs);
    MsgTipPaint(hwnd, *data);

    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // A WM_QUIT posted from outside ends the loop with the window still up, so it is destroyed
    // here, before the data is freed.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
}

}  // namespace

std::wstring MsgTipText(const std::wstring& text) {
    size_t cut = std::min(text.size(), kMsgTipMaxChars);
    size_t lines = 1;
    for (size_t i = 0; i < cut; ++i) {
        // Cutting at the newline that would start the thirteenth line keeps twelve lines; the loop
        // then stops, as i has reached the new cut.
        if (text[i] == L'\n' && ++lines > kMsgTipMaxLines) cut = i;
    }
    if (cut == text.size()) return text;
    // Room for the ellipsis within the limit.
    if (cut == kMsgTipMaxChars) --cut;
    return text.substr(0, cut) + L"…";
}

bool MsgTipFade::Step() {
    remainingMs -= int(kMsgTipStepMs);
    // Before the last half second a step only counts down; alpha keeps its starting value and the
    // toast is not redrawn.
    if (remainingMs > kMsgTipFadeMs) return false;
    alpha = std::max(0, alpha - kMsgTipFadeStep);
    return true;
}

ThreadHandle ShowMsgTip(const std::wstring& text, HWND parent, int seconds) {
    auto data = std::make_unique<MsgTipData>();
    data->fade.remainingMs = seconds * 1000;
    data->font = MsgTipFont();
    data->text = MsgTipText(text);
    // The data crosses to the thread as a raw pointer that the thread takes back into a
    // unique_ptr; when no thread starts, it is deleted here instead.
    MsgTipData* handed = data.release();
    ThreadHandle thread = CreateThread([handed, parent] {
        MsgTipThread(std::unique_ptr<MsgTipData>(handed), parent);
        return 0u;
    });
    if (!thread.Valid()) {
        delete handed;
        return {};
    }
    MsgTipThreads& threads = Threads();
    std::lock_guard lock(threads.lock);
    // Threads that have ended are dropped on each new toast, so the list holds only those that may
    // still be running.
    std::erase_if(threads.started,
                  [](const ThreadHandle& t) { return GetExitCodeThread(t) != STILL_ACTIVE; });
    threads.started.push_back(thread);
    return thread;
}

void CloseMsgTip(const ThreadHandle& toast) {
    // The toast's loop ends on WM_QUIT and destroys its window; a thread that has ended has no
    // queue, and the post fails harmlessly.
    if (toast.Valid() && GetExitCodeThread(toast) == STILL_ACTIVE)
        PostThreadMessage(toast.Id(), WM_QUIT, 0, 0);
}

void CloseMsgTips() {
    std::vector<ThreadHandle> started;
    {
        MsgTipThreads& threads = Threads();
        std::lock_guard lock(threads.lock);
        // The list is taken out and emptied under the lock, so posting and waiting happen without
        // the lock and toasts shown meanwhile go into a fresh list.
        started.swap(threads.started);
    }
    // A toast's window lives on the display's thread, which may be this one: wait serving it.
    for (const ThreadHandle& thread : started) PostThreadMessage(thread.Id(), WM_QUIT, 0, 0);
    for (const ThreadHandle& thread : started) MsgWaitForThread(thread, INFINITE);
}
