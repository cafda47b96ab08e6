#pragma once
// Test hooks of skinned windows (this process, the window's own thread): find a control of a
// window by name, click it as the mouse would, type into an edit and select options, list items
// and tab pages as a user does, read a control's text. The programs never use them.
//
// Presses go through the window's messages, so the notifications arrive in the order a real
// click gives them: the old focus's "killfocus", "setfocus", then "click" and "selectchanged" (an
// option) or "itemclick" and "itemselect" (a list item). A control scrolled out of its container's
// view is scrolled into it first, as the user would with the wheel ("scroll").

#include <string>
#include <string_view>

#include "platform/dui/control.h"
#include "platform/dui/uiwindow.h"

namespace dui::hooks {

CControlUI* FindControl(HWND hwnd, std::wstring_view name);
// Moves the mouse onto the middle of the control and presses and releases the left button there,
// through the window's messages. False when the window or the control is not there.
bool ClickControl(HWND hwnd, std::wstring_view name);
// Right button, likewise.
bool RightClickControl(HWND hwnd, std::wstring_view name);
// The control's text ("" when there is no such control).
std::wstring ControlText(HWND hwnd, std::wstring_view name);

// Types into the edit as a user does: a click on it gives it the focus, then every character is a
// key pressed and released on the window's keyboard input, which the edit's editor takes ("\n" is
// the Enter key, "\b" the Backspace key, which takes back the character before the caret; the
// caret stays where the last typing or the program's text left it, at the end). The edit raises its own
// notifications: "textchanged" on each change, "return" for Enter in a single-line edit, and "killfocus" once
// the focus moves on. Needs the window to belong to the GUI thread (where the editors live). False when the
// window, or a shown and enabled edit of that name, is not there.
bool TypeText(HWND hwnd, std::wstring_view name, std::wstring_view text);
// As TypeText, but the edit's text is selected first (Ctrl+A), so the first key typed replaces it,
// as a user types over what an edit holds. An empty text empties the edit (Backspace).
bool TypeOver(HWND hwnd, std::wstring_view name, std::wstring_view text);
// Selects the option (a check box too) by a click on it: "click", then "selectchanged". An option
// that is selected already is left alone. False when there is no shown, enabled option of that
// name or it is not selected afterwards.
bool SelectOption(HWND hwnd, std::wstring_view name);
// Selects the list item by a press on it: "itemclick", then the list's "itemselect". False when
// there is no shown, enabled list item of that name or it is not selected afterwards.
bool SelectListItem(HWND hwnd, std::wstring_view name);
// Shows the page of the tab layout, as the program does when the user picks a tab (a tab layout
// has no part the user clicks): "tabselect". False when the tab layout or the page (one of its
// own children) is not there.
bool SelectTab(HWND hwnd, std::wstring_view tabName, std::wstring_view pageName);

}  // namespace dui::hooks
