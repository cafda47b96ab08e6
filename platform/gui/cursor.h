#pragma once
// The mouse cursor: shapes, show and hide (a counter, as on the other platform), position and
// confinement to a rectangle. Callable from any thread.

#include "platform/win/types.h"

namespace win {

struct HCURSOR__;
using HCURSOR = HCURSOR__*;

inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int IDC_CROSS = 32515;
inline constexpr int IDC_SIZENWSE = 32642;
inline constexpr int IDC_SIZENESW = 32643;
inline constexpr int IDC_SIZEWE = 32644;
inline constexpr int IDC_SIZENS = 32645;
inline constexpr int IDC_SIZEALL = 32646;
inline constexpr int IDC_NO = 32648;
inline constexpr int IDC_HAND = 32649;
inline constexpr int IDC_APPSTARTING = 32650;

// The system cursors only (the instance is ignored); null for an unknown id.
HCURSOR LoadCursor(void* instance, int id);
// The cursor over every window of the process; returns the one before (the arrow at start).
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Shown while the count is 0 or more; returns the new count.
int ShowCursor(bool show);
bool SetCursorPos(int x, int y);
bool GetCursorPos(POINT* point);
// Keeps the pointer inside the rectangle (screen coordinates) while it moves over the process's
// windows; null frees it.
bool ClipCursor(const RECT* rect);
bool GetClipCursor(RECT* rect);

namespace detail {
int CursorShapeId();
bool CursorHidden();
void NoteCursorPos(int x, int y);
// Where a pointer at (x, y) must go to stay inside the clip rectangle; false when it is inside.
bool ClampToClip(int& x, int& y);
}  // namespace detail

}  // namespace win
