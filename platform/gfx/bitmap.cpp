/*
 * Wraps a QImage as a Bitmap whose formats are named in BGRA terms. ToQt and Format map these onto
 * Qt's 32-bit formats and BGR888, and every image taken in is normalised to one of them. Pixel
 * reads and writes use straight, unpremultiplied ARGB whatever the storage. Copies, conversions,
 * rotations and scalings each return a new Bitmap and leave the source as it is.
 */
#include "platform/gfx/bitmap.h"

#include <QTransform>

namespace platform {

namespace {

QImage::Format ToQt(PixelFormat format) {
    switch (format) {
        case PixelFormat::Bgrx32:
            return QImage::Format_RGB32;
        case PixelFormat::Bgra32:
            return QImage::Format_ARGB32;
        case PixelFormat::PremultipliedBgra32:
            return QImage::Format_ARGB32_Premultiplied;
        case PixelFormat::Bgr24:
            return QImage::Format_BGR888;
    }
    // Reached only for a value outside the enum's cases.
    return QImage::Format_ARGB32_Premultiplied;
}

// Decoders hand out several layouts; everything that is not one of ours becomes straight BGRA
// (or opaque BGRX when it has no alpha), the form the other platform's decoder gives.
QImage Normalised(QImage image) {
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_BGR888:
        // An invalid image is kept as it is, so a null image stays null instead of going through a
        // conversion.
        case QImage::Format_Invalid:
            return image;
        default:
            break;
    }
    // For example, an indexed image with a transparent palette entry becomes ARGB32, while an
    // opaque greyscale one becomes RGB32.
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return image;
}

}  // namespace

Bitmap::Bitmap(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0) return;
    image_ = QImage(width, height, ToQt(format));
    if (!image_.isNull()) {
        // New pixels are cleared: the no-alpha format gets opaque black with its alpha byte set,
        // and the others get fully transparent zero.
        image_.fill(format == PixelFormat::Bgrx32 ? 0xFF000000u : 0u);
    }
}

Bitmap::Bitmap(QImage image) : image_(Normalised(std::move(image))) {}

Bitmap Bitmap::Wrap(std::uint8_t* pixels, int width, int height, int stride, PixelFormat format) {
    if (!pixels || width <= 0 || height <= 0) return {};
    // The QImage uses the caller's buffer without copying, and ToQt yields only formats Normalised
    // passes through, so the buffer stays shared and must outlive the Bitmap.
    return Bitmap(QImage(pixels, width, height, stride, ToQt(format)));
}

Bitmap Bitmap::WrapConst(const std::uint8_t* pixels, int width, int height, int stride, PixelFormat format) {
    if (!pixels || width <= 0 || height <= 0) return {};
    // A QImage over a const buffer copies the pixels on its first write, so SetPixel never changes
    // the caller's memory.
    return Bitmap(QImage(pixels, width, height, stride, ToQt(format)));
}

PixelFormat Bitmap::Format() const {
    switch (image_.format()) {
        case QImage::Format_RGB32:
            return PixelFormat::Bgrx32;
        case QImage::Format_ARGB32:
            return PixelFormat::Bgra32;
        case QImage::Format_BGR888:
            return PixelFormat::Bgr24;
        default:
            // Any other Qt format reads as premultiplied, a null image included, matching ToQt's
            // fallback.
            return PixelFormat::PremultipliedBgra32;
    }
}

bool Bitmap::GetPixel(int x, int y, ARGB& out) const {
    // Coordinates out of range fail and leave out untouched, so PixelAt gives 0 for them.
    if (!image_.valid(x, y)) return false;
    QRgb p = image_.pixel(x, y);
    // Premultiplied storage is unpremultiplied on read; for example, a stored 0x80404040 reads
    // back as about 0x80808080.
    out = image_.format() == QImage::Format_ARGB32_Premultiplied ? qUnpremultiply(p) : p;
    return true;
}

ARGB Bitmap::PixelAt(int x, int y) const {
    ARGB c = 0;
    GetPixel(x, y, c);
    return c;
}

void Bitmap::SetPixel(int x, int y, ARGB color) {
    if (!image_.valid(x, y)) return;
    // A straight colour is premultiplied before storing; for example, 0x80FF0000 is stored as
    // about 0x80800000.
    image_.setPixel(x, y,
                    image_.format() == QImage::Format_ARGB32_Premultiplied ? qPremultiply(color) : color);
}

Bitmap Bitmap::Copy() const {
    Bitmap b;
    b.image_ = image_.copy();
    return b;
}

Bitmap Bitmap::Copy(const RECT& part) const {
    RECT whole{0, 0, Width(), Height()};
    RECT r;
    // The part is clipped to the bitmap first; for example, {-5,-5,10,10} on a 20x20 bitmap copies
    // the 10x10 block at the origin. A part wholly outside gives a null Bitmap.
    if (!IntersectRect(r, whole, part)) return {};
    Bitmap b;
    b.image_ = image_.copy(r.left, r.top, RectWidth(r), RectHeight(r));
    return b;
}

Bitmap Bitmap::Converted(PixelFormat format) const {
    Bitmap b;
    b.image_ = image_.convertToFormat(ToQt(format));
    return b;
}

Bitmap Bitmap::Rotated(QuarterTurn turn) const {
    int degrees = 0;
    switch (turn) {
        case QuarterTurn::None:
            return Copy();
        case QuarterTurn::Cw90:
            degrees = 90;
            break;
        case QuarterTurn::Cw180:
            degrees = 180;
            break;
        case QuarterTurn::Cw270:
            degrees = 270;
            break;
    }
    // Exact quarter turns take Qt's pixel-moving path, not its resampler.
    Bitmap b;
    b.image_ = image_.transformed(QTransform().rotate(degrees));
    return b;
}

Bitmap Bitmap::Scaled(int width, int height) const {
    if (IsNull() || width <= 0 || height <= 0) return {};
    Bitmap b;
    // Aspect ratio is ignored and the result has exactly the size asked for; for example, scaling
    // 100x50 to 50x50 squashes it horizontally.
    b.image_ = image_.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return b;
}

}  // namespace platform
