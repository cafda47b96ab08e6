#include "platform/gfx/canvas.h"

#include <algorithm>

#include <QColor>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainterPath>

namespace platform {

namespace {

QColor ToQColor(ARGB c) {
    return QColor::fromRgba(c);
}
QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, RectWidth(r), RectHeight(r));
}

// Rows of one fill handed to Qt at a time: below the count at which Qt splits a fill over threads.
constexpr int kFillBandRows = 64;

}  // namespace

Canvas::Canvas(Bitmap& target) : target_(&target), painter_(&target.Image()) {}

Canvas::Canvas(QPaintDevice* device) : painter_(device) {}

Canvas::~Canvas() {
    if (painter_.isActive()) painter_.end();
}

int Canvas::Width() const {
    return painter_.device() ? painter_.device()->width() : 0;
}
int Canvas::Height() const {
    return painter_.device() ? painter_.device()->height() : 0;
}

void Canvas::Clear(ARGB color) {
    if (!painter_.isActive()) return;
    painter_.save();
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.fillRect(QRect(0, 0, Width(), Height()), ToQColor(color));
    painter_.restore();
}

void Canvas::FillRect(const RECT& r, ARGB color) {
    if (!painter_.isActive() || IsRectEmpty(r)) return;
    QRect area = ToQRect(r);
    if (painter_.hasClipping()) area &= painter_.clipBoundingRect().toAlignedRect();
    if (area.isEmpty()) return;
    // Qt's raster engine spreads a fill of more than about a hundred rows over its thread pool and
    // waits for it: a window's shadow bands, which run down the whole window and are filled again
    // on every paint (thirty times a second under a video picture), cost more in thread hand-offs
    // than in pixels. Bands of fewer rows are filled on this thread, with the same pixels.
    const QColor fill = ToQColor(color);
    for (int top = area.top(); top <= area.bottom(); top += kFillBandRows)
        painter_.fillRect(
            QRect(area.left(), top, area.width(), std::min(kFillBandRows, area.bottom() + 1 - top)), fill);
}

void Canvas::FrameRect(const RECT& r, ARGB color, int width) {
    if (IsRectEmpty(r) || width <= 0) return;
    if (2 * width >= RectWidth(r) || 2 * width >= RectHeight(r)) {
        FillRect(r, color);
        return;
    }
    FillRect({r.left, r.top, r.right, r.top + width}, color);
    FillRect({r.left, r.bottom - width, r.right, r.bottom}, color);
    FillRect({r.left, r.top + width, r.left + width, r.bottom - width}, color);
    FillRect({r.right - width, r.top + width, r.right, r.bottom - width}, color);
}

void Canvas::DrawLine(POINT from, POINT to, ARGB color, int width) {
    if (!painter_.isActive() || width <= 0) return;
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ToQColor(color));
    pen.setWidth(width);
    pen.setCapStyle(Qt::SquareCap);
    painter_.setPen(pen);
    if (from == to) {
        painter_.drawPoint(from.x, from.y);
    } else {
        painter_.drawLine(from.x, from.y, to.x, to.y);
    }
    painter_.restore();
}

void Canvas::FillRoundRect(const RECT& r, int ellipseWidth, int ellipseHeight, ARGB color) {
    if (!painter_.isActive() || IsRectEmpty(r)) return;
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(ToQColor(color));
    painter_.drawRoundedRect(QRectF(ToQRect(r)), ellipseWidth / 2.0, ellipseHeight / 2.0);
    painter_.restore();
}

void Canvas::FrameRoundRect(const RECT& r, int ellipseWidth, int ellipseHeight, ARGB color, int width) {
    if (!painter_.isActive() || IsRectEmpty(r) || width <= 0) return;
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(ToQColor(color));
    pen.setWidthF(width);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    // The stroke is centred on the path: inset by half a pen so it lies inside r.
    const double h = width / 2.0;
    QRectF inner(r.left + h, r.top + h, RectWidth(r) - width, RectHeight(r) - width);
    painter_.drawRoundedRect(inner, ellipseWidth / 2.0, ellipseHeight / 2.0);
    painter_.restore();
}

void Canvas::FillGradient(const RECT& r, ARGB from, ARGB to, bool vertical) {
    if (!painter_.isActive() || IsRectEmpty(r)) return;
    // Stops sit on the centres of the first and last row (column), so those take the end
    // colours exactly.
    QPointF start = vertical ? QPointF(r.left, r.top + 0.5) : QPointF(r.left + 0.5, r.top);
    QPointF stop = vertical ? QPointF(r.left, r.bottom - 0.5) : QPointF(r.right - 0.5, r.top);
    QLinearGradient gradient(start, stop);
    gradient.setColorAt(0, ToQColor(from));
    gradient.setColorAt(1, ToQColor(to));
    painter_.fillRect(ToQRect(r), gradient);
}

void Canvas::DrawBitmap(const Bitmap& image, const RECT& dest, const RECT* source, std::uint8_t alpha,
                        Interpolation mode) {
    if (!painter_.isActive() || image.IsNull() || IsRectEmpty(dest) || alpha == 0) return;
    QRect src = source ? ToQRect(*source) : QRect(0, 0, image.Width(), image.Height());
    if (src.isEmpty()) return;
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, mode == Interpolation::Bilinear);
    painter_.setOpacity(alpha / 255.0);
    painter_.drawImage(QRectF(ToQRect(dest)), image.Image(), QRectF(src));
    painter_.restore();
}

void Canvas::DrawStretched(const Bitmap& source, QuarterTurn turn, const RECT& dest, Stretcher& stretcher) {
    if (!painter_.isActive() || source.IsNull() || IsRectEmpty(dest)) return;
    // Straight into the pixels only where nothing of the painter's state would change them: no
    // transform, full opacity, a blend that leaves opaque pixels as they are, and a target that
    // shares its pixels with no other picture (writing would detach it from the painter).
    bool direct = target_ != nullptr && target_->Image().isDetached() && painter_.transform().isIdentity() &&
                  painter_.opacity() == 1.0 &&
                  (painter_.compositionMode() == QPainter::CompositionMode_SourceOver ||
                   painter_.compositionMode() == QPainter::CompositionMode_Source);
    QRect visible(0, 0, Width(), Height());
    if (direct && painter_.hasClipping()) {
        const QRegion clip = painter_.clipRegion();
        if (clip.rectCount() > 1) {
            direct = false;
        } else {
            visible &= clip.boundingRect();
        }
    }
    if (direct) {
        if (visible.isEmpty()) return;
        const RECT part{visible.left(), visible.top(), visible.right() + 1, visible.bottom() + 1};
        if (stretcher.Draw(source, turn, *target_, dest, part)) return;
    }
    Bitmap& scratch = stretcher.Scratch(RectWidth(dest), RectHeight(dest));
    if (stretcher.Draw(source, turn, scratch))
        DrawBitmap(scratch, dest, nullptr, 255, Interpolation::Nearest);
}

int Canvas::DrawText(std::wstring_view text, const Font& font, RECT& rect, unsigned format, ARGB color) {
    if (format & DT_CALCRECT) return MeasureText(text, font, rect, format);
    TextBlock block = LayoutText(text, font, rect, format);
    if (!painter_.isActive() || block.lines.empty()) return block.result;
    painter_.save();
    if (!(format & DT_NOCLIP)) painter_.setClipRect(ToQRect(rect), Qt::IntersectClip);
    painter_.setFont(font.Get());
    painter_.setPen(ToQColor(color));
    const int ascent = QFontMetrics(font.Get()).ascent();
    for (const TextLine& line : block.lines) {
        if (!line.text.isEmpty()) painter_.drawText(QPoint(line.x, line.y + ascent), line.text);
    }
    painter_.restore();
    return block.result;
}

void Canvas::IntersectClip(const RECT& r) {
    if (painter_.isActive()) painter_.setClipRect(ToQRect(r), Qt::IntersectClip);
}

void Canvas::IntersectClip(const Region& region) {
    if (painter_.isActive()) painter_.setClipRegion(region.Get(), Qt::IntersectClip);
}

void Canvas::ResetClip() {
    if (painter_.isActive()) painter_.setClipping(false);
}

}  // namespace platform
