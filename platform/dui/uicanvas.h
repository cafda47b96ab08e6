#pragma once
// Controls paint into the window's BGRA canvas of platform/gfx.

namespace platform {
class Canvas;
}

namespace dui {
using CCanvas = platform::Canvas;
}
