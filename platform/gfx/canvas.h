#pragma once
// Drawing on a Bitmap: what the programs do with GDI and GDI+ (fills, frames, lines, round
// rectangles, gradients, pictures stretched with bilinear filtering, alpha blending, text).
// A Canvas lives on one thread at a time; the Bitmap must outlive it. Axis-aligned shapes are
// drawn without antialiasing so that their pixels are exact; round shapes are smoothed.

#include <QPainter>
#include <string_view>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/region.h"
#include "platform/gfx/stretcher.h"
#include "platform/gfx/textlayout.h"

namespace platform {

enum class Interpolation { Nearest, Bilinear };

class Canvas {
public:
    explicit Canvas(Bitmap& target);
    // Draws on any Qt paint device (a window's backing image); used by the platform layer.
    explicit Canvas(QPaintDevice* device);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int Width() const;
    int Height() const;

    // Every pixel inside the clip becomes `color`, alpha included (no blending).
    void Clear(ARGB color);
    // Blended over what is there by the colour's alpha.
    void FillRect(const RECT& r, ARGB color);
    // An outline `width` pixels thick lying inside r.
    void FrameRect(const RECT& r, ARGB color, int width = 1);
    // Both end points are drawn.
    void DrawLine(POINT from, POINT to, ARGB color, int width = 1);
    void FillRoundRect(const RECT& r, int ellipseWidth, int ellipseHeight, ARGB color);
    void FrameRoundRect(const RECT& r, int ellipseWidth, int ellipseHeight, ARGB color, int width = 1);
    // Linear gradient from the first to the last row (vertical) or column.
    void FillGradient(const RECT& r, ARGB from, ARGB to, bool vertical = true);

    // The `source` part of `image` (whole image when null) stretched into `dest`, blended with
    // the image's own alpha times `alpha` / 255.
    void DrawBitmap(const Bitmap& image, const RECT& dest, const RECT* source = nullptr,
                    std::uint8_t alpha = 255, Interpolation mode = Interpolation::Bilinear);

    // `source` (opaque, 32-bit) turned clockwise by `turn` and stretched into `dest` with bilinear
    // filtering by `stretcher`. On a canvas made on a Bitmap, under a clip that is one rectangle,
    // the pixels are written straight into that picture (a video frame is not copied once more on
    // its way to the window); elsewhere they go through the stretcher's scratch picture.
    void DrawStretched(const Bitmap& source, QuarterTurn turn, const RECT& dest, Stretcher& stretcher);

    // The text call of the programs: see textlayout.h for the flags. With DT_CALCRECT nothing is
    // drawn and `rect` is adjusted. Returns the text's height (see TextBlock::result).
    int DrawText(std::wstring_view text, const Font& font, RECT& rect, unsigned format, ARGB color);

    // Drawing is limited to the intersection of the current clip with the given area.
    void IntersectClip(const RECT& r);
    void IntersectClip(const Region& region);
    void ResetClip();

    QPainter& Painter() { return painter_; }

private:
    Bitmap* target_ = nullptr;  // the picture under the canvas, when it was made on one
    QPainter painter_;
};

}  // namespace platform
