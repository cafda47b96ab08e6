/*
 * Builds QRegion-backed regions from a RECT or a rounded RECT and turns the bounding box back into
 * a RECT whose right and bottom edges are exclusive.
 */
#include "platform/gfx/region.h"

#include <QPainterPath>
#include <QPolygonF>

namespace platform {

Region Region::FromRect(const RECT& r) {
    Region out;
    if (!IsRectEmpty(r)) out.region_ = QRegion(r.left, r.top, RectWidth(r), RectHeight(r));
    return out;
}

Region Region::RoundRect(const RECT& r, int ellipseWidth, int ellipseHeight) {
    if (IsRectEmpty(r)) return {};
    // A corner ellipse one pixel or less in either direction rounds nothing, so the plain
    // rectangle is returned.
    if (ellipseWidth <= 1 || ellipseHeight <= 1) return FromRect(r);
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left, r.top, RectWidth(r), RectHeight(r)), ellipseWidth / 2.0,
                        ellipseHeight / 2.0);
    Region out;
    out.region_ = QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
    return out;
}

RECT Region::Bounds() const {
    QRect b = region_.boundingRect();
    if (b.isEmpty()) return {};
    return RECT{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
}

}  // namespace platform
