#pragma once
// CWndShadow: the drop shadow of a skinned window, drawn simply as a band along the window's edge
// that fades inwards (the window's paint manager draws it). Create it for the window after the
// skin is built; the shadow goes with the window.

#include "platform/dui/uitypes.h"
#include "platform/dui/uiwindow.h"

namespace dui {

class CWndShadow {
public:
    // False when the window is no skinned window of this process.
    bool Create(HWND hParentWnd);
    bool SetSize(int nSize);
    // Only (0, 0) is drawn: the band lies along all four edges.
    bool SetPosition(int nXOffset, int nYOffset);
    // 0 (none) to 255 (the full colour).
    bool SetDarkness(unsigned nDarkness);
    bool SetColor(DWORD color);

private:
    HWND m_hWnd{};
};

}  // namespace dui
