#pragma once
// Popup menus: built item by item, shown at a point with the other platform's alignment flags,
// answered with WM_COMMAND to the owner window (or returned with TPM_RETURNCMD). A menu belongs
// to the thread that builds it; showing it runs a modal loop on that thread.

#include <string>

#include "platform/win/types.h"

namespace win {

struct HMENU__;
using HMENU = HMENU__*;

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreatePopupMenu();
bool DestroyMenu(HMENU menu);  // with its submenus
// MF_POPUP: `item` is the submenu (an HMENU), which the menu then owns.
bool AppendMenu(HMENU menu, UINT flags, UINT_PTR item, const std::wstring& text);
// The previous check state (MF_CHECKED or MF_UNCHECKED), or -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// The previous state (MF_GRAYED …), or -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);

// Shows the menu with its corner at (x, y) in screen coordinates, placed by the alignment flags.
// With TPM_RETURNCMD returns the chosen command id (0 when dismissed); otherwise posts WM_COMMAND
// with the id to the owner and returns nonzero when the menu was shown. A menu closes with its
// owner window (nothing chosen), and one asked for an owner already gone is not shown (0).
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);

}  // namespace win
