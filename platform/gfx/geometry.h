#pragma once
// Rectangles, points and sizes as the programs use them: a rectangle holds its left/top edge and
// the edge just past its right/bottom, so a 10-pixel-wide rectangle at 0 has right == 10.
// POINT and RECT are the window layer's own; drawing uses the same types.

#include "platform/win/types.h"

namespace win {

struct SIZE {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};

inline bool operator==(const POINT& a, const POINT& b) {
    return a.x == b.x && a.y == b.y;
}
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline int RectWidth(const RECT& r) {
    return r.right - r.left;
}
inline int RectHeight(const RECT& r) {
    return r.bottom - r.top;
}
inline bool IsRectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
inline bool PtInRect(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
inline void SetRect(RECT& r, int left, int top, int right, int bottom) {
    r = RECT{left, top, right, bottom};
}
inline void OffsetRect(RECT& r, int dx, int dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}
inline void InflateRect(RECT& r, int dx, int dy) {
    r.left -= dx;
    r.right += dx;
    r.top -= dy;
    r.bottom += dy;
}
// False (and an all-zero result) when the two do not overlap.
inline bool IntersectRect(RECT& out, const RECT& a, const RECT& b) {
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (IsRectEmpty(r)) {
        out = RECT{};
        return false;
    }
    out = r;
    return true;
}

}  // namespace win

namespace platform {

using win::InflateRect;
using win::IntersectRect;
using win::IsRectEmpty;
using win::OffsetRect;
using win::POINT;
using win::PtInRect;
using win::RECT;
using win::RectHeight;
using win::RectWidth;
using win::SetRect;
using win::SIZE;

}  // namespace platform
