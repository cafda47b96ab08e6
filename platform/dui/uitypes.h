#pragma once
// The small value types every part of the toolkit passes around: rectangles, points and sizes in
// window pixels (those of platform/gfx: right and bottom are one past the last pixel), message
// parameters, colours as 0xAARRGGBB.

#include <cstdint>

#include "platform/gfx/geometry.h"

namespace dui {

using platform::POINT;
using platform::RECT;
using platform::SIZE;

using platform::IntersectRect;
using platform::IsRectEmpty;
using platform::PtInRect;
using platform::RectHeight;
using platform::RectWidth;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using DWORD = uint32_t;

// The smallest rectangle holding both; an empty rectangle adds nothing.
RECT UnionRect(const RECT& a, const RECT& b);

}  // namespace dui
