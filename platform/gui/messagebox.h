#pragma once
// Message boxes, callable from any thread: the caller waits in a modal loop (serving its own
// messages) until the user answers; the box itself lives on the GUI thread, which keeps serving
// sent messages and its other windows meanwhile.

#include <string>

#include "platform/win/types.h"

namespace win {

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONHAND = MB_ICONERROR;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Returns the button pressed (closing the box counts as Cancel, or OK for an OK-only box); 0 when
// there is no GUI application or the caller's loop got WM_QUIT.
int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

}  // namespace win
