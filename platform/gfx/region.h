#pragma once
// An area of pixels: what shapes a window (the toast's round rectangle) or limits drawing.

#include <QRegion>

#include "platform/gfx/geometry.h"

namespace platform {

class Region {
public:
    Region() = default;  // empty
    static Region FromRect(const RECT& r);
    // A rectangle with corners rounded by an ellipse of ellipseWidth × ellipseHeight, as the
    // other platform's round-rectangle region makes it (right and bottom edges excluded).
    static Region RoundRect(const RECT& r, int ellipseWidth, int ellipseHeight);

    bool IsEmpty() const { return region_.isEmpty(); }
    bool Contains(POINT p) const { return region_.contains(QPoint(p.x, p.y)); }
    RECT Bounds() const;
    void Offset(int dx, int dy) { region_.translate(dx, dy); }

    const QRegion& Get() const { return region_; }

private:
    QRegion region_;
};

}  // namespace platform
