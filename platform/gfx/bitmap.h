#pragma once
// A picture in memory: rows top to bottom, 32-bit BGRA pixels (or 24-bit BGR copies for the image
// library). A Bitmap can own its pixels or lie over a caller's buffer without copying it: a
// decoded video frame is wrapped and drawn in place, as the programs draw their frame buffers.
//
// Copies of a Bitmap share their pixels until one of them is written to (Bits(), SetPixel, a
// Canvas): the writer then gets its own copy. A wrapped buffer is written in place only while the
// Bitmap that wraps it is not shared.

#include <QImage>
#include <cstdint>

#include "platform/gfx/color.h"
#include "platform/gfx/geometry.h"

namespace platform {

enum class PixelFormat {
    Bgrx32,               // alpha byte ignored, every pixel opaque (video frames, JPEG, 24-bit BMP)
    Bgra32,               // straight alpha
    PremultipliedBgra32,  // what canvases are made of: fastest to draw on and to blend
    Bgr24,                // three bytes a pixel; rows padded to 4 bytes
};

// Clockwise quarter turns: Cw90 is what the other platform calls Rotate90FlipNone.
enum class QuarterTurn { None, Cw90, Cw180, Cw270 };

class Bitmap {
public:
    Bitmap() = default;
    // New pixels, all zero: transparent black (opaque black for Bgrx32, black for Bgr24).
    Bitmap(int width, int height, PixelFormat format = PixelFormat::PremultipliedBgra32);
    explicit Bitmap(QImage image);

    // Lies over `pixels` (stride bytes a row) without copying. The buffer must outlive every
    // Bitmap that shares it.
    static Bitmap Wrap(std::uint8_t* pixels, int width, int height, int stride, PixelFormat format);
    // Same, for a buffer that must not be written: drawing on it first copies it.
    static Bitmap WrapConst(const std::uint8_t* pixels, int width, int height, int stride,
                            PixelFormat format);

    bool IsNull() const { return image_.isNull(); }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    SIZE Size() const { return {Width(), Height()}; }
    int Stride() const { return int(image_.bytesPerLine()); }
    PixelFormat Format() const;

    const std::uint8_t* Bits() const { return image_.constBits(); }
    std::uint8_t* Bits() { return image_.bits(); }

    // Straight (not premultiplied) ARGB of one pixel; false outside the picture.
    bool GetPixel(int x, int y, ARGB& out) const;
    ARGB PixelAt(int x, int y) const;         // 0 outside
    void SetPixel(int x, int y, ARGB color);  // straight ARGB; nothing outside the picture

    Bitmap Copy() const;                  // pixels of its own
    Bitmap Copy(const RECT& part) const;  // clipped to the picture; null when nothing is left
    Bitmap Converted(PixelFormat format) const;
    Bitmap Rotated(QuarterTurn turn) const;
    // Stretched to the given size with bilinear filtering.
    Bitmap Scaled(int width, int height) const;

    const QImage& Image() const { return image_; }
    QImage& Image() { return image_; }

private:
    QImage image_;
};

}  // namespace platform
