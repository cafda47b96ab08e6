#pragma once
// Test hooks of skinned windows (this process, the window's own thread): find a control of a
// window by name, click it as the mouse would, read its text. The programs never use them.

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

}  // namespace dui::hooks
