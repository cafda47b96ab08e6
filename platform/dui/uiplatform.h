#pragma once
// What the toolkit asks of the display for its window: keyboard focus, mouse capture, the cursor
// shape, the state of the modifier keys, and a canvas over the window for WM_PAINT.

#include <functional>
#include <string>

#include "platform/dui/control.h"
#include "platform/dui/uicanvas.h"
#include "platform/dui/uiimage.h"
#include "platform/dui/uitypes.h"
#include "platform/dui/uiwindow.h"

namespace dui {

void WindowSetFocus(HWND hwnd);
void WindowSetCapture(HWND hwnd);
void WindowReleaseCapture(HWND hwnd);
void WindowSetCursor(HWND hwnd, Cursor cursor);
// MK_* bits of the buttons and modifier keys held now.
uint16_t KeyStateNow();
// Marks the client rectangle for the next WM_PAINT, whose canvas is clipped to what was marked.
void WindowInvalidate(HWND hwnd, const RECT& rc);
// Answers WM_PAINT: calls paint with a canvas over the window and the rectangle to repaint.
void WindowPaint(HWND hwnd, const std::function<void(CCanvas&, const RECT&)>& paint);
// Shows a tooltip near a client point of the window; an empty text hides it.
void WindowShowToolTip(HWND hwnd, const std::wstring& text, POINT client);
// The tooltip shown now ("" when none): for tests.
std::wstring WindowToolTipText();
// Answers WM_PAINT of a see-through window: the whole picture at once, with its alpha. False when
// the window was not made layered (WS_EX_LAYERED): it is then painted as any other.
bool WindowShowLayered(HWND hwnd, const UiBitmap& picture);

}  // namespace dui
