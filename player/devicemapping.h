#pragma once
// How a point of the window maps to a point of the device's screen at one moment: the rectangle
// the picture is drawn into, the frame's size and the quarter turn the picture was given. Touches
// carry device points; the overlays keep window points, so each keeps the mapping its points were
// computed for and maps through that, never through a newer rectangle its points do not match.

#include "platform/dui/uitypes.h"

struct DeviceMapping {
    dui::RECT rect;
    int width = 0;  // frame size, as decoded (unturned)
    int height = 0;
    int rotation = 0;  // 0, 90 (landscape window, portrait frame) or 270 (the other way)

    friend bool operator==(const DeviceMapping&, const DeviceMapping&) = default;

    // Window point -> device point, truncated toward zero. Not clamped: a point outside the
    // rectangle maps outside the device. (-1, -1) while there is no rectangle.
    dui::POINT Map(int x, int y) const;
    dui::POINT Map(dui::POINT p) const { return Map(p.x, p.y); }
};
