#include "tilewall/dxuibase.h"

#include <algorithm>
#include <vector>

#include "platform/base/clock.h"
#include "platform/win/message.h"
#include "platform/win/messagewait.h"
#include "platform/win/window.h"

CDxuiBase::CDxuiBase() = default;

CDxuiBase::~CDxuiBase() {
    // Controls that outlive the window must not point back into it.
    while (!controls_.empty()) controls_.front()->Detach();
}

void CDxuiBase::Run() {
    bool quit = false;
    while (!quit) {
        win::MSG msg;
        if (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            if (msg.message == win::WM_QUIT) {
                quit = true;
            } else {
                TakeNewestMove(&msg);
                win::TranslateMessage(&msg);
                win::DispatchMessage(&msg);
            }
        }
        const int64_t period = 1000 / std::max(1, fps_);
        const int64_t now = platform::SteadyMs();
        if (now - lastFrame_ < period) {
            // Until the next message or the frame's deadline, whichever comes first: a click is
            // handled when it arrives, not when the next frame is drawn.
            if (!quit) win::WaitMessageUntil(lastFrame_ + period);
            continue;
        }
        lastFrame_ = now;
        PollInput();
        OnFrame();
        Render();
    }
}

void CDxuiBase::TakeNewestMove(win::MSG* msg) {
    // The platform queues every motion of the pointer, where Windows keeps only the newest one.
    // A pass takes one message, so a moving mouse would outrun the loop: the backlog would grow
    // with every second of motion and a click, a close or the quit behind it would wait for it.
    // Moves next to each other, to the same window with the same buttons, are one move.
    while (msg->message == win::WM_MOUSEMOVE) {
        win::MSG next;
        if (!win::PeekMessage(&next, nullptr, 0, 0, win::PM_NOREMOVE)) return;
        if (next.message != win::WM_MOUSEMOVE || next.hwnd != msg->hwnd || next.wParam != msg->wParam) return;
        if (!win::PeekMessage(&next, msg->hwnd, win::WM_MOUSEMOVE, win::WM_MOUSEMOVE, win::PM_REMOVE)) return;
        *msg = next;
    }
}

void CDxuiBase::HandleQueuedInput() {
    // The display's input reaches the queue only when the thread looks for it, which a loop that
    // is drawing does here. It is taken ahead of the posts queued before it: the loop handles one
    // message a pass, and behind a backlog of device reports a click would wait for every one of
    // them, a frame each.
    win::TakeDisplayInput();
    win::MSG msg;
    while (win::PeekInputMessage(&msg)) {
        // Moves next to each other in the input, to the same window with the same buttons, are one
        // move, as in the loop's own passes.
        win::MSG next;
        while (msg.message == win::WM_MOUSEMOVE && win::PeekInputMessage(&next, false) &&
               next.message == win::WM_MOUSEMOVE && next.hwnd == msg.hwnd && next.wParam == msg.wParam &&
               win::PeekInputMessage(&next))
            msg = next;
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
    }
}

win::LRESULT CDxuiBase::HandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    // The second press of a double click is a press like any other: a double tap on a device's
    // picture must reach the device as two taps.
    if (message == win::WM_LBUTTONDBLCLK) message = win::WM_LBUTTONDOWN;
    // Every press starts afresh and every release ends it, whoever handles them.
    if (message == win::WM_LBUTTONDOWN) pressed_ = nullptr;
    const win::LRESULT result = Dispatch(message, wParam, lParam);
    if (message == win::WM_LBUTTONUP) pressed_ = nullptr;
    return result;
}

win::LRESULT CDxuiBase::Dispatch(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    if (PreHandleMessage(message, wParam, lParam) == 0) return 0;
    // A control's handler may detach or destroy controls: walk a copy, and skip what has left.
    const std::vector<CControlUI*> controls(controls_.begin(), controls_.end());
    const uint64_t removals = removals_;
    for (CControlUI* control : controls) {
        if (!Listed(control, removals) || !control->IsVisible()) continue;
        if (control->HandleMessage(message, wParam, lParam) == 0) {
            if (message == win::WM_LBUTTONDOWN && Listed(control, removals)) pressed_ = control;
            return 0;
        }
    }
    return CWndBase::HandleMessage(message, wParam, lParam);
}

void CDxuiBase::OnCreate() {
    Init(hwnd_);
    win::GetClientRect(hwnd_, &clientRect_);
    CreateDevice();
    RegisterDefaultFont();
}

void CDxuiBase::OnDestroy() {
    while (!controls_.empty()) controls_.front()->Detach();
    ReleaseInput();
    CDirectBase::OnDestroy();
}

void CDxuiBase::OnActivateApp(win::WPARAM wParam, win::LPARAM) {
    if (wParam == 1) {
        Acquire();
    } else {
        Unacquire();
    }
}

void CDxuiBase::DrawControls() {
    // Input that came while the background was drawn, then after each control drawn: a handler
    // may change or remove controls, so each is looked up again before it is drawn. A hidden
    // control draws nothing and takes no time (a wall of many devices hides most of its tiles).
    HandleQueuedInput();
    const std::vector<CControlUI*> controls(controls_.begin(), controls_.end());
    const uint64_t removals = removals_;
    for (CControlUI* control : controls) {
        if (!Listed(control, removals)) continue;
        const bool shown = control->IsVisible();
        control->Draw();
        if (shown) HandleQueuedInput();
    }
}

void CDxuiBase::AddControl(CControlUI* control) {
    control->SetEventHandler([this](EventType event, CControlUI* source) { OnControlEvent(event, source); });
    controls_.push_back(control);
}

void CDxuiBase::RemoveControl(CControlUI* control) {
    controls_.remove(control);
    ++removals_;
    if (pressed_ == control) pressed_ = nullptr;
}

bool CDxuiBase::Listed(const CControlUI* control, uint64_t removals) const {
    // Nothing has left since the copy was taken: every control in it is still listed. Looking each
    // up would cost a walk of the whole list per control, of hundreds with a hundred devices.
    if (removals == removals_) return true;
    return std::find(controls_.begin(), controls_.end(), control) != controls_.end();
}
