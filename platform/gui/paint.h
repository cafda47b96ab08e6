#pragma once
// Painting a window: WM_PAINT hands out a canvas (the device context) through BeginPaint, and
// EndPaint shows what was drawn. Layered windows get their whole picture at once with a constant
// opacity (UpdateLayeredWindow), and any window can be shaped by a region.

#include <cstdint>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/region.h"
#include "platform/win/types.h"

namespace win {

// A device context is a canvas: program code draws with platform::Canvas through it.
using HDC = platform::Canvas*;

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    bool fErase = false;
    RECT rcPaint;  // the area to repaint; drawing is clipped to it
};

// Owner thread only. Without a display side (no GUI application, a child window) the canvas is
// null and the window is only marked painted.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// Marks part (null: all) of the client area for the next WM_PAINT.
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
// Paints now (sends WM_PAINT) when part of the window is marked.
bool UpdateWindow(HWND hwnd);

inline constexpr std::uint8_t AC_SRC_OVER = 0x00;
inline constexpr std::uint8_t AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
    std::uint8_t BlendOp = AC_SRC_OVER;
    std::uint8_t BlendFlags = 0;
    std::uint8_t SourceConstantAlpha = 255;
    std::uint8_t AlphaFormat = 0;
};
inline constexpr DWORD ULW_COLORKEY = 0x1;
inline constexpr DWORD ULW_ALPHA = 0x2;
inline constexpr DWORD ULW_OPAQUE = 0x4;
inline constexpr DWORD LWA_COLORKEY = 0x1;
inline constexpr DWORD LWA_ALPHA = 0x2;

// The picture of a WS_EX_LAYERED window: `source` from `sourcePoint` on, `size` pixels (null: the
// whole source), placed at `position` (null: where it is), with the blend's constant alpha.
bool UpdateLayeredWindow(HWND hwnd, const POINT* position, const SIZE* size, const platform::Bitmap* source,
                         const POINT* sourcePoint, COLORREF colorKey, const BLENDFUNCTION* blend,
                         DWORD flags);
bool SetLayeredWindowAttributes(HWND hwnd, COLORREF colorKey, std::uint8_t alpha, DWORD flags);

// The window shows only the region (window coordinates); null shows the whole rectangle.
bool SetWindowRgn(HWND hwnd, const platform::Region* region, bool redraw);
bool SetWindowIcon(HWND hwnd, const platform::Bitmap& icon);

}  // namespace win
