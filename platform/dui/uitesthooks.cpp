#include "platform/dui/uitesthooks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

#include "platform/dui/container.h"
#include "platform/dui/edit.h"
#include "platform/dui/list.h"
#include "platform/dui/option.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/tablayout.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/windowsurface.h"

namespace dui::hooks {

CControlUI* FindControl(HWND hwnd, std::wstring_view name) {
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
    return pm == nullptr ? nullptr : pm->FindControl(name);
}

namespace {

POINT Middle(const RECT& rc) {
    return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// Scrolls every scrolling container above the control until the control's middle lies in what
// the container shows.
void ScrollIntoView(CPaintManagerUI* pm, CControlUI* control) {
    for (CControlUI* p = control->GetParent(); p != nullptr; p = p->GetParent()) {
        auto* box = static_cast<CContainerUI*>(p->GetInterface(L"Container"));
        if (box == nullptr || !box->IsVScrollShown()) continue;
        pm->UpdateLayout();
        const RECT pos = box->GetPos(), inset = box->GetInset();
        const RECT view{pos.left + inset.left, pos.top + inset.top, pos.right - inset.right,
                        pos.bottom - inset.bottom};
        const RECT rc = control->GetPos();
        const POINT middle = Middle(rc);
        if (middle.y >= view.top && middle.y < view.bottom) continue;
        // Its top at the view's top, or as near as the view's height allows.
        int shift = rc.top - view.top;
        if (rc.bottom - rc.top > view.bottom - view.top) shift = middle.y - (view.top + view.bottom) / 2;
        box->SetScrollPos(box->GetScrollPos() + shift);
        pm->UpdateLayout();
    }
}

bool PressControl(HWND hwnd, CPaintManagerUI* pm, CControlUI* control, unsigned down, unsigned up,
                  WPARAM buttons) {
    ScrollIntoView(pm, control);
    pm->UpdateLayout();
    const POINT middle = Middle(control->GetPos());
    LPARAM at = win::MAKELPARAM(static_cast<unsigned>(middle.x), static_cast<unsigned>(middle.y));
    win::SendMessage(hwnd, win::WM_MOUSEMOVE, 0, at);
    win::SendMessage(hwnd, down, buttons, at);
    win::SendMessage(hwnd, up, 0, at);
    return true;
}

bool Press(HWND hwnd, std::wstring_view name, unsigned down, unsigned up, WPARAM buttons) {
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
    if (pm == nullptr) return false;
    pm->UpdateLayout();
    CControlUI* control = pm->FindControl(name);
    if (control == nullptr) return false;
    return PressControl(hwnd, pm, control, down, up, buttons);
}

// A shown, enabled control of the window with the interface, or null.
template <class T>
T* Usable(HWND hwnd, std::wstring_view name, std::wstring_view interfaceName, CPaintManagerUI** pm) {
    *pm = CPaintManagerUI::FromWindow(hwnd);
    if (*pm == nullptr) return nullptr;
    (*pm)->UpdateLayout();
    CControlUI* control = (*pm)->FindControl(name);
    if (control == nullptr || !control->IsVisible() || !control->IsEnabled()) return nullptr;
    return static_cast<T*>(control->GetInterface(interfaceName));
}

// The key a character is typed with: letters, digits and the other printable ASCII characters
// have their own key; other characters come as text alone, as an input method gives them.
int KeyOf(wchar_t c) {
    if (c == L'\n') return Qt::Key_Return;
    if (c == L'\b') return Qt::Key_Backspace;
    if (c >= L'a' && c <= L'z') return Qt::Key_A + (c - L'a');
    if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);  // Qt's keys are the ASCII codes
    return 0;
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

namespace {

bool Type(HWND hwnd, std::wstring_view name, std::wstring_view text, bool over) {
    if (!win::GuiApplication::OnGuiThread()) return false;
    CPaintManagerUI* pm = nullptr;
    auto* edit = Usable<CEditUI>(hwnd, name, L"Edit", &pm);
    if (edit == nullptr) return false;
    auto surface = win::WindowSurface::Of(hwnd);
    QWidget* window = surface ? surface->Widget() : nullptr;
    if (window == nullptr) return false;
    PressControl(hwnd, pm, edit, win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, win::MK_LBUTTON);
    if (pm->GetFocus() != edit) return false;
    // The keyboard's input goes to the window's focus, the edit's editor now.
    QWidget* editor = window->focusWidget();
    if (editor == nullptr || editor == window || !window->isAncestorOf(editor)) return false;
    if (over) {
        // Ctrl+A: the editor selects all it holds, and the first key typed replaces it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(editor, &release);
        // Nothing to type over it: Backspace takes the selection away.
        if (text.empty()) text = L"\b";
    }
    for (wchar_t c : text) {
        const int key = KeyOf(c);
        const char32_t code = static_cast<char32_t>(c);
        const QString typed = c == L'\n' ? QStringLiteral("\r") : QString::fromUcs4(&code, 1);
        // Each key may change what has the focus (a handler of "return"): look again.
        QWidget* target = window->focusWidget();
        if (target == nullptr) return false;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QApplication::sendEvent(target, &release);
    }
    return true;
}

}  // namespace

bool TypeText(HWND hwnd, std::wstring_view name, std::wstring_view text) {
    return Type(hwnd, name, text, false);
}

bool TypeOver(HWND hwnd, std::wstring_view name, std::wstring_view text) {
    return Type(hwnd, name, text, true);
}

bool SelectOption(HWND hwnd, std::wstring_view name) {
    CPaintManagerUI* pm = nullptr;
    auto* option = Usable<COptionUI>(hwnd, name, L"Option", &pm);
    if (option == nullptr) return false;
    if (option->IsSelected()) return true;
    PressControl(hwnd, pm, option, win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, win::MK_LBUTTON);
    // The handlers may have removed it: look it up again.
    option = Usable<COptionUI>(hwnd, name, L"Option", &pm);
    return option != nullptr && option->IsSelected();
}

bool SelectListItem(HWND hwnd, std::wstring_view name) {
    CPaintManagerUI* pm = nullptr;
    auto* item = Usable<IListItemUI>(hwnd, name, L"ListItem", &pm);
    if (item == nullptr) return false;
    PressControl(hwnd, pm, pm->FindControl(name), win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, win::MK_LBUTTON);
    item = Usable<IListItemUI>(hwnd, name, L"ListItem", &pm);
    return item != nullptr && item->IsSelected();
}

bool SelectTab(HWND hwnd, std::wstring_view tabName, std::wstring_view pageName) {
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
    if (pm == nullptr) return false;
    CControlUI* control = pm->FindControl(tabName);
    auto* tab =
        control == nullptr ? nullptr : static_cast<CTabLayoutUI*>(control->GetInterface(L"TabLayout"));
    if (tab == nullptr) return false;
    CControlUI* page = pm->FindSubControlByName(tab, pageName);
    if (page == nullptr || page->GetParent() != tab) return false;
    return tab->SelectItem(page) && tab->GetCurSel() == tab->GetItemIndex(page);
}

}  // namespace dui::hooks
