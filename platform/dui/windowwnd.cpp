/*
 * Binds a C++ object to a native window. Create registers the class and passes the object as the
 * creation parameter. WndProc stores the object in the window's user data at WM_NCCREATE and looks
 * it up for every later message. At WM_NCDESTROY it unhooks the object before calling
 * OnFinalMessage. The other methods wrap native calls; most do nothing when no window is attached,
 * while SendMessage and PostMessage pass m_hWnd on as it is.
 */
#include "platform/dui/windowwnd.h"

#include "platform/dui/paintmanager.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"

namespace dui {

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    // A window still open when its object goes must not call back into it.
    if (m_hWnd != HWND{} && win::IsWindow(m_hWnd)) {
        // Clearing the user data first makes WndProc find no object, so the destroy messages go
        // only to the default procedure.
        win::SetWindowLongPtr(m_hWnd, win::GWLP_USERDATA, 0);
        win::DestroyWindow(m_hWnd);
    }
}

HWND CWindowWnd::Create(HWND hwndParent, const std::wstring& name, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy) {
    std::wstring className = GetWindowClassName();
    // If class registration fails, the result is a null handle and no window is made.
    if (!win::RegisterClass(className, &CWindowWnd::WndProc)) return HWND{};
    // The object travels as the creation parameter, so messages sent before CreateWindowEx
    // returns, WM_CREATE included, already reach HandleMessage.
    HWND hwnd = win::CreateWindowEx(dwExStyle, className, name, dwStyle, x, y, cx, cy, hwndParent, this);
    return hwnd;
}

HWND CWindowWnd::Create(HWND hwndParent, const std::wstring& name, DWORD dwStyle, DWORD dwExStyle,
                        const RECT& rc) {
    // For example, {10,20,110,220} gives x 10, y 20, width 100 and height 200.
    return Create(hwndParent, name, dwStyle, dwExStyle, rc.left, rc.top, RectWidth(rc), RectHeight(rc));
}

LRESULT CWindowWnd::WndProc(HWND hWnd, unsigned uMsg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* self = nullptr;
    // WM_NCCREATE carries the creation parameter. Messages that arrive before it find no user data
    // and go to the default procedure.
    if (uMsg == win::WM_NCCREATE) {
        auto* cs = reinterpret_cast<win::CREATESTRUCT*>(lParam);
        self = static_cast<CWindowWnd*>(cs->lpCreateParams);
        if (self != nullptr) {
            self->m_hWnd = hWnd;
            win::SetWindowLongPtr(hWnd, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(self));
        }
    } else {
        self = reinterpret_cast<CWindowWnd*>(win::GetWindowLongPtr(hWnd, win::GWLP_USERDATA));
        if (uMsg == win::WM_NCDESTROY && self != nullptr) {
            // The default handling runs while the object is still attached. Then the link is cut
            // and OnFinalMessage may delete the object, so nothing after that call touches self.
            LRESULT lRes = win::DefWindowProc(hWnd, uMsg, wParam, lParam);
            win::SetWindowLongPtr(hWnd, win::GWLP_USERDATA, 0);
            self->m_hWnd = HWND{};
            self->OnFinalMessage(hWnd);
            return lRes;
        }
    }
    if (self == nullptr) return win::DefWindowProc(hWnd, uMsg, wParam, lParam);
    return self->HandleMessage(uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam) {
    return win::DefWindowProc(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (m_hWnd == HWND{}) return;
    win::ShowWindow(m_hWnd,
                    bShow ? (bTakeFocus ? win::SW_SHOWNORMAL : win::SW_SHOWNOACTIVATE) : win::SW_HIDE);
}

unsigned CWindowWnd::ShowModal() {
    if (m_hWnd == HWND{}) return 0;
    unsigned result = 0;
    HWND self = m_hWnd;
    win::ShowWindow(self, win::SW_SHOWNORMAL);
    WinMsg msg;
    bool quit = false;
    // The loop watches the window itself and ends once it is destroyed, however that happens.
    while (win::IsWindow(self)) {
        if (win::GetMessage(&msg, HWND{}, 0, 0) == 0) {
            quit = true;
            break;
        }
        // The code is taken from a posted WM_CLOSE as it passes. A window destroyed without one
        // returns 0.
        if (msg.message == win::WM_CLOSE && msg.hwnd == self) result = static_cast<unsigned>(msg.wParam);
        // Messages the paint manager consumes skip the native translate and dispatch.
        if (!CPaintManagerUI::TranslateMessage(msg)) {
            win::TranslateMessage(&msg);
            win::DispatchMessage(&msg);
        }
    }
    if (quit) {
        // msg.wParam still holds the quit code from the last GetMessage.
        win::PostQuitMessage(static_cast<int>(msg.wParam));
        return 0;
    }
    return result;
}

void CWindowWnd::Close(unsigned nRet) {
    if (m_hWnd == HWND{}) return;
    win::PostMessage(m_hWnd, win::WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow() {
    if (m_hWnd == HWND{}) return;
    win::RECT window;
    win::GetWindowRect(m_hWnd, &window);
    win::RECT area;
    HWND owner = win::GetParent(m_hWnd);
    // The work area is used when the window has no parent or the parent's rectangle cannot be
    // read.
    if (owner == HWND{} || !win::GetWindowRect(owner, &area)) {
        win::SystemParametersInfo(win::SPI_GETWORKAREA, 0, &area, 0);
    }
    int w = window.right - window.left;
    int h = window.bottom - window.top;
    // For example, a 300-wide window over a 1000-wide area starting at 0 lands at x 350.
    int x = area.left + ((area.right - area.left) - w) / 2;
    int y = area.top + ((area.bottom - area.top) - h) / 2;
    win::SetWindowPos(m_hWnd, HWND{}, x, y, -1, -1,
                      win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    if (m_hWnd == HWND{}) return;
    win::RECT rc;
    win::GetClientRect(m_hWnd, &rc);
    // A negative side, the default, keeps that side's current client size; for example,
    // ResizeClient(500) keeps the height.
    if (cx < 0) cx = rc.right - rc.left;
    if (cy < 0) cy = rc.bottom - rc.top;
    win::SetWindowPos(m_hWnd, HWND{}, 0, 0, cx, cy,
                      win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam) {
    return win::SendMessage(m_hWnd, uMsg, wParam, lParam);
}

bool CWindowWnd::PostMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam) {
    return win::PostMessage(m_hWnd, uMsg, wParam, lParam);
}

}  // namespace dui
