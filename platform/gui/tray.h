#pragma once
// The notification-area (tray) icon: tip, balloon and a callback message to the owner window
// (lParam = WM_LBUTTONUP, WM_LBUTTONDBLCLK or WM_RBUTTONUP). On a desktop without a tray the call
// fails, so the program knows the icon is not there.

#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/win/types.h"

namespace win {

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x01;
inline constexpr UINT NIF_ICON = 0x02;
inline constexpr UINT NIF_TIP = 0x04;
inline constexpr UINT NIF_INFO = 0x10;
inline constexpr DWORD NIIF_NONE = 0;
inline constexpr DWORD NIIF_INFO = 1;
inline constexpr DWORD NIIF_WARNING = 2;
inline constexpr DWORD NIIF_ERROR = 3;

struct NOTIFYICONDATA {
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    platform::Bitmap hIcon;
    std::wstring szTip;
    std::wstring szInfo;
    std::wstring szInfoTitle;
    DWORD dwInfoFlags = NIIF_NONE;
    UINT uTimeout = 0;  // balloon time in ms
};

// False when there is no tray (or no such icon to modify or delete).
bool Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data);

}  // namespace win
