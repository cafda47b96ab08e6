#include "platform/dui/uitesthooks.h"

#include "platform/dui/paintmanager.h"

namespace dui::hooks {

CControlUI* FindControl(HWND hwnd, std::wstring_view name) {
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
    return pm == nullptr ? nullptr : pm->FindControl(name);
}

namespace {

bool Press(HWND hwnd, std::wstring_view name, unsigned down, unsigned up, WPARAM buttons) {
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
    if (pm == nullptr) return false;
    pm->UpdateLayout();
    CControlUI* control = pm->FindControl(name);
    if (control == nullptr) return false;
    const RECT& rc = control->GetPos();
    LPARAM at = win::MAKELPARAM(static_cast<unsigned>((rc.left + rc.right) / 2),
                                static_cast<unsigned>((rc.top + rc.bottom) / 2));
    win::SendMessage(hwnd, win::WM_MOUSEMOVE, 0, at);
    win::SendMessage(hwnd, down, buttons, at);
    win::SendMessage(hwnd, up, 0, at);
    return true;
}

}  // namespace

bool ClickControl(HWND hwnd, std::wstring_view name) {
    return Press(hwnd, name, win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, win::MK_LBUTTON);
}

bool RightClickControl(HWND hwnd, std::wstring_view name) {
    return Press(hwnd, name, win::WM_RBUTTONDOWN, win::WM_RBUTTONUP, win::MK_RBUTTON);
}

std::wstring ControlText(HWND hwnd, std::wstring_view name) {
    CControlUI* control = FindControl(hwnd, name);
    return control == nullptr ? std::wstring() : control->GetText();
}

}  // namespace dui::hooks
