/*
 * Carries the toolkit's window requests to the window layer: focus, mouse capture, cursor, key
 * state, invalidation and painting through the win:: calls, and tooltips through Qt's QToolTip. A
 * file-local string remembers the last tooltip text, which WindowShowToolTip sets and clears and
 * WindowToolTipText reads back.
 */
#include "platform/dui/uiplatform.h"

#include <QApplication>
#include <QToolTip>
#include <QWindow>

#include "platform/gui/cursor.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/paint.h"

namespace dui {

void WindowSetFocus(HWND hwnd) {
    // Focus is set only when it is elsewhere, so a window that already has it sees no second focus
    // change.
    if (win::GetFocus() != hwnd) win::SetFocus(hwnd);
}

void WindowSetCapture(HWND hwnd) {
    win::SetCapture(hwnd);
}

void WindowReleaseCapture(HWND hwnd) {
    // Capture is released only when this window holds it, so another window's capture survives.
    if (win::GetCapture() == hwnd) win::ReleaseCapture();
}

void WindowSetCursor(HWND, Cursor cursor) {
    // Arrow is also the answer for any cursor value not listed below.
    int id = win::IDC_ARROW;
    switch (cursor) {
        case Cursor::Arrow:
            id = win::IDC_ARROW;
            break;
        case Cursor::Hand:
            id = win::IDC_HAND;
            break;
        case Cursor::IBeam:
            id = win::IDC_IBEAM;
            break;
        case Cursor::Wait:
            id = win::IDC_WAIT;
            break;
        case Cursor::SizeWE:
            id = win::IDC_SIZEWE;
            break;
        case Cursor::SizeNS:
            id = win::IDC_SIZENS;
            break;
        case Cursor::SizeAll:
            id = win::IDC_SIZEALL;
            break;
    }
    win::SetCursor(win::LoadCursor(nullptr, id));
}

uint16_t KeyStateNow() {
    uint16_t state = 0;
    // GetKeyState is negative while the key or button is held down.
    if (win::GetKeyState(win::VK_LBUTTON) < 0) state |= MK_LBUTTON;
    if (win::GetKeyState(win::VK_RBUTTON) < 0) state |= MK_RBUTTON;
    if (win::GetKeyState(win::VK_MBUTTON) < 0) state |= MK_MBUTTON;
    if (win::GetKeyState(win::VK_SHIFT) < 0) state |= MK_SHIFT;
    if (win::GetKeyState(win::VK_CONTROL) < 0) state |= MK_CONTROL;
    if (win::GetKeyState(win::VK_MENU) < 0) state |= MK_ALT;
    return state;
}

void WindowInvalidate(HWND hwnd, const RECT& rc) {
    win::RECT r{rc.left, rc.top, rc.right, rc.bottom};
    // false asks for no background erase before the repaint.
    win::InvalidateRect(hwnd, &r, false);
}

void WindowPaint(HWND hwnd, const std::function<void(CCanvas&, const RECT&)>& paint) {
    win::PAINTSTRUCT ps;
    win::HDC dc = win::BeginPaint(hwnd, &ps);
    // paint is skipped when BeginPaint gives no device context, but EndPaint runs either way.
    if (dc != nullptr) paint(*dc, RECT{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
    win::EndPaint(hwnd, &ps);
}

namespace {
// What the toolkit last asked to show; Qt fades a hidden tip out for a moment after.
std::wstring& ShownToolTip() {
    // Function-local static, made on first use.
    static std::wstring text;
    return text;
}
}  // namespace

void WindowShowToolTip(HWND hwnd, const std::wstring& text, POINT client) {
    // Calls from other threads do nothing, since Qt widgets may only be touched on the GUI thread.
    if (!win::GuiApplication::OnGuiThread()) return;
    if (text.empty()) {
        // Qt is asked to hide only a tip that the toolkit showed itself.
        if (!ShownToolTip().empty()) QToolTip::hideText();
        ShownToolTip().clear();
        return;
    }
    win::POINT pt{client.x, client.y + 20};  // below the pointer, as tooltips sit
    win::ClientToScreen(hwnd, &pt);
    QToolTip::showText(QPoint(pt.x, pt.y), QString::fromStdWString(text));
    // A tip only tells: it lies over the next control (the buttons of a tool bar sit side by side)
    // and must not take the click meant for it.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // QTipLabel is Qt's tooltip window; only top-level windows of that class are made
        // see-through for input.
        if (!widget->inherits("QTipLabel") || !widget->windowHandle()) continue;
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->windowHandle()->setFlag(Qt::WindowTransparentForInput, true);
    }
    // Remembered after showing so WindowToolTipText can report it.
    ShownToolTip() = text;
}

std::wstring WindowToolTipText() {
    // Qt may hide the tip on its own, so the stored text counts only while a tip is visible.
    if (!win::GuiApplication::OnGuiThread() || !QToolTip::isVisible()) return std::wstring();
    return ShownToolTip();
}

bool WindowShowLayered(HWND hwnd, const UiBitmap& picture) {
    win::BLENDFUNCTION blend;
    blend.AlphaFormat = win::AC_SRC_ALPHA;
    // ULW_ALPHA with a source-alpha blend uses the bitmap's per-pixel alpha for the window's shape
    // and translucency.
    if (!win::UpdateLayeredWindow(hwnd, nullptr, nullptr, &picture, nullptr, 0, &blend, win::ULW_ALPHA))
        return false;
    // The picture covers the whole window, so the pending paint is marked done.
    win::ValidateWindow(hwnd);
    return true;
}

}  // namespace dui
