#pragma once
// A modal drag with a drag image, as the programs drag things out of a tool bar: the picture
// follows the pointer, centred on it, until the left button is released, and the caller then
// drops whatever was dragged where the button went up. The window that starts the drag holds the
// mouse capture meanwhile, so every move and the release come to it, wherever the pointer is.
//
// The loop serves the thread's other messages (sent ones included) while it runs; only the mouse
// messages of the dragging window are its own.

#include "platform/gfx/bitmap.h"
#include "platform/win/types.h"

namespace win {

// Runs the drag for `hwnd` (owner thread). Returns true with the release point in the window's
// client coordinates; false when the loop ended by WM_QUIT (posted again for the outer loop), the
// window went away or lost the mouse capture (a box came up over it, a handler released it).
bool DoDragLoop(HWND hwnd, const platform::Bitmap& image, POINT* releasedAt);

}  // namespace win
