#pragma once
// The resize border of a window drawn without the system's frame, as WM_NCHITTEST and SC_SIZE
// name its parts. Each window measures its own border (how wide, and against which rectangle);
// what it found is named here once.

#include "platform/win/messages.h"
#include "platform/win/types.h"

namespace win {

// The hit-test code of a point from the edges of the border it lies on: a corner where it lies
// on two, HTNOWHERE where it lies on none.
constexpr LRESULT BorderHit(bool left, bool right, bool top, bool bottom) {
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTNOWHERE;
}

// The edge SC_SIZE takes in its low bits (1 left ... 8 bottom right, in the hit-test codes' own
// order) for a border hit-test code; 0 for any other code.
constexpr WPARAM SizeEdge(LRESULT hit) {
    return hit >= HTLEFT && hit <= HTBOTTOMRIGHT ? static_cast<WPARAM>(hit - HTLEFT + 1) : 0;
}

}  // namespace win
