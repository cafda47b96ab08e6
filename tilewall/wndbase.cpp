/*
 * Links each toolkit window to its CWndBase object and turns its messages into virtual calls.
 * CreateToolkitWindow passes the object as the create parameter; StaticWndProc stores it in the
 * window's user data at WM_NCCREATE and reads it back for later messages, so messages with no
 * object stored go to DefWindowProc. HandleMessage first lets a positive borderWidth_ take over
 * cursor, hit test and non-client press for resizing, then maps the rest onto the On* handlers.
 * The size fields are read on each message, so a change takes effect at the next one.
 */
#include "tilewall/wndbase.h"

#include "platform/gfx/geometry.h"
#include "platform/gfx/region.h"
#include "platform/gui/paint.h"
#include "platform/win/borderhit.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

// WM_SYSCOMMAND: move by caption (SC_MOVE with the caption hit code).
constexpr win::WPARAM kMoveByCaption = 0xF012;

}  // namespace

// cursor_ is the arrow, shown by SetResizeCursor whenever the point is not on a border edge.
CWndBase::CWndBase() : cursor_(win::LoadCursor(nullptr, win::IDC_ARROW)) {}

CWndBase::~CWndBase() {
    // A window that outlives its object must not hand messages to it any more.
    if (hwnd_ && win::IsWindow(hwnd_)) win::SetWindowLongPtr(hwnd_, win::GWLP_USERDATA, 0);
}

void CWndBase::Run() {
    win::MSG msg;
    for (;;) {
        // An empty queue is waited on, not polled: the display's events are only taken in a wait.
        if (!win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            win::WaitMessage();
            continue;
        }
        if (msg.message == win::WM_QUIT) return;
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
    }
}

win::LRESULT CWndBase::StaticWndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam) {
    CWndBase* self = nullptr;
    // HandleMessage has no case for WM_NCCREATE, so it still reaches DefWindowProc, whose answer
    // lets creation go on; hwnd_ is set first so every later handler has it.
    if (message == win::WM_NCCREATE) {
        auto* cs = reinterpret_cast<const win::CREATESTRUCT*>(lParam);
        self = static_cast<CWndBase*>(cs->lpCreateParams);
        if (self) {
            self->hwnd_ = hwnd;
            win::SetWindowLongPtr(hwnd, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(self));
        }
    } else {
        // Zero before WM_NCCREATE stored the object and after ~CWndBase cleared it.
        self = reinterpret_cast<CWndBase*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
    }
    if (!self) return win::DefWindowProc(hwnd, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

win::LRESULT CWndBase::HandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    // With borderWidth_ 0 these three messages fall through the map below to DefWindowProc.
    if (borderWidth_ > 0) {
        switch (message) {
            case win::WM_SETCURSOR:
                return SetResizeCursor(win::LOWORD(static_cast<win::WPARAM>(lParam)));
            case win::WM_NCHITTEST:
                return HitTestBorder(lParam);
            case win::WM_NCLBUTTONDOWN:
                // Returning 0 keeps DefWindowProc from also acting on the non-client press.
                StartResize(wParam, lParam);
                return 0;
        }
    }
    switch (message) {
        case win::WM_CREATE:
            OnCreate();
            OnCreated(wParam, lParam);
            return 0;
        case win::WM_DESTROY:
            OnDestroy();
            OnDestroyed();
            return 0;
        case win::WM_SIZE:
            OnSize(wParam, lParam);
            return 0;
        case win::WM_PAINT:
            OnPaint();
            return 0;
        case win::WM_ACTIVATEAPP:
            OnActivateApp(wParam, lParam);
            return 0;
        case win::WM_KEYDOWN:
            OnKeyDown(wParam, lParam);
            return 0;
        case win::WM_KEYUP:
            OnKeyUp(wParam, lParam);
            return 0;
        case win::WM_CHAR:
            OnChar(wParam, lParam);
            return 0;
        case win::WM_MOUSEMOVE:
            OnMouseMove(wParam, lParam);
            return 0;
        case win::WM_LBUTTONDOWN:
            OnLButtonDown(wParam, lParam);
            return 0;
        case win::WM_LBUTTONUP:
            OnLButtonUp(wParam, lParam);
            return 0;
        case win::WM_SIZING:
            OnSizing(wParam, lParam);
            return 0;
        case win::WM_DROPFILES:
            OnDropFiles(wParam, lParam);
            return 0;
    }
    return win::DefWindowProc(hwnd_, message, wParam, lParam);
}

// BeginPaint and EndPaint validate the update region, so WM_PAINT stops repeating; Render then
// draws outside that pair.
void CWndBase::OnPaint() {
    win::PAINTSTRUCT paint;
    win::BeginPaint(hwnd_, &paint);
    win::EndPaint(hwnd_, &paint);
    Render();
}

// Dragging starts only on a press inside caption_, in the client coordinates lParam carries; the
// system's move loop runs inside SendMessage.
void CWndBase::OnLButtonDown(win::WPARAM, win::LPARAM lParam) {
    const win::POINT point{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
    if (win::PtInRect(caption_, point)) win::SendMessage(hwnd_, win::WM_SYSCOMMAND, kMoveByCaption, 0);
}

void CWndBase::OnSize(win::WPARAM, win::LPARAM) {
    // A rounded region is set only when one corner size is positive and neither is negative: 8 and
    // 0 passes, 0 and 0 or 8 and -1 do not. The rectangle starts at 0,0 because a window region is
    // in window coordinates.
    if ((cornerWidth_ > 0 || cornerHeight_ > 0) && cornerWidth_ >= 0 && cornerHeight_ >= 0) {
        win::RECT window;
        win::GetWindowRect(hwnd_, &window);
        const platform::Region region = platform::Region::RoundRect(
            win::RECT{0, 0, window.right - window.left, window.bottom - window.top}, cornerWidth_,
            cornerHeight_);
        win::SetWindowRgn(hwnd_, &region, true);
    }
}

// A proposed size outside a limit puts back the current edges of that axis instead of clamping to
// the limit; a limit of 0 means none. With minWidth_ 400, dragging to width 380 keeps the current
// left and right.
void CWndBase::OnSizing(win::WPARAM edge, win::LPARAM lParam) {
    auto* proposed = reinterpret_cast<win::RECT*>(lParam);
    if (!proposed) return;
    win::RECT current;
    win::GetWindowRect(hwnd_, &current);
    // A corner drag changes both axes, so corners count for width and for height.
    const bool width = edge == WMSZ_LEFT || edge == WMSZ_RIGHT || edge == WMSZ_TOPLEFT ||
                       edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    const bool height = edge == WMSZ_TOP || edge == WMSZ_BOTTOM || edge == WMSZ_TOPLEFT ||
                        edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    const int w = proposed->right - proposed->left, h = proposed->bottom - proposed->top;
    if (width && ((maxWidth_ > 0 && w > maxWidth_) || (minWidth_ > 0 && w < minWidth_))) {
        proposed->left = current.left;
        proposed->right = current.right;
    }
    if (height && ((maxHeight_ > 0 && h > maxHeight_) || (minHeight_ > 0 && h < minHeight_))) {
        proposed->top = current.top;
        proposed->bottom = current.bottom;
    }
    if (layered_) win::PostMessage(hwnd_, win::WM_PAINT, 0, 0);
}

// A 0 from win::SizeEdge sends nothing; otherwise SC_SIZE ORed with the edge starts the system
// sizing loop on that edge.
win::LRESULT CWndBase::StartResize(win::WPARAM hitTest, win::LPARAM lParam) {
    if (win::WPARAM edge = win::SizeEdge(win::LRESULT(hitTest)); edge != 0)
        win::SendMessage(hwnd_, win::WM_SYSCOMMAND, win::SC_SIZE | edge, lParam);
    return 0;
}

// lParam and GetWindowRect are both in screen coordinates; a point within b of an edge, inclusive,
// is on it, and two edges make a corner. With left 100, right 500 and b 4, x 103 is left and x 497
// is right.
win::LRESULT CWndBase::HitTestBorder(win::LPARAM lParam) {
    win::RECT r;
    win::GetWindowRect(hwnd_, &r);
    const int x = win::GET_X_LPARAM(lParam), y = win::GET_Y_LPARAM(lParam), b = borderWidth_;
    const bool left = x <= r.left + b, right = x >= r.right - b;
    const bool top = y <= r.top + b, bottom = y >= r.bottom - b;
    // Off every border, the default hit test decides the area.
    if (win::LRESULT hit = win::BorderHit(left, right, top, bottom); hit != win::HTNOWHERE) return hit;
    return win::DefWindowProc(hwnd_, win::WM_NCHITTEST, 0, lParam);
}

// Returning 1 keeps the system from setting its own cursor afterwards.
win::LRESULT CWndBase::SetResizeCursor(win::WPARAM hitTest) {
    int shape = 0;
    switch (win::LRESULT(hitTest)) {
        case win::HTLEFT:
        case win::HTRIGHT:
            shape = win::IDC_SIZEWE;
            break;
        case win::HTTOP:
        case win::HTBOTTOM:
            shape = win::IDC_SIZENS;
            break;
        case win::HTTOPLEFT:
        case win::HTBOTTOMRIGHT:
            shape = win::IDC_SIZENWSE;
            break;
        case win::HTTOPRIGHT:
        case win::HTBOTTOMLEFT:
            shape = win::IDC_SIZENESW;
            break;
    }
    win::SetCursor(shape ? win::LoadCursor(nullptr, shape) : cursor_);
    return 1;
}

win::HWND CWndBase::CreateToolkitWindow(const std::wstring& title, win::DWORD style, int x, int y, int width,
                                        int height) {
    if (!win::RegisterClass(GetWindowClassName(), &CWndBase::StaticWndProc)) return nullptr;
    // layered_ follows exStyle_ as it is at creation; a later change of exStyle_ does not update
    // it.
    layered_ = (win::DWORD(exStyle_) & win::WS_EX_LAYERED) != 0;
    // The object goes in as the create parameter that StaticWndProc reads at WM_NCCREATE.
    return win::CreateWindowEx(win::DWORD(exStyle_), GetWindowClassName(), title, style, x, y, width, height,
                               nullptr, this);
}
