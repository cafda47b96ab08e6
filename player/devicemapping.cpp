/*
 * Maps a window point to fractions of the drawing rectangle, scales them to the frame size, and
 * swaps the axes for a quarter turn.
 */
#include "player/devicemapping.h"

dui::POINT DeviceMapping::Map(int x, int y) const {
    // The empty-rectangle check also keeps the divisions below from dividing by a zero width or
    // height.
    if (dui::IsRectEmpty(rect)) return dui::POINT{-1, -1};
    const float fx = float(x - rect.left) / float(rect.right - rect.left);
    const float fy = float(y - rect.top) / float(rect.bottom - rect.top);
    const float W = float(width), H = float(height);
    switch (rotation) {
        case 90:
            // Example: rectangle 0..200 by 0..100, frame 100 by 200, point (50, 25): fx = fy =
            // 0.25, giving (100 - 25, 0.25 × 200) = (75, 50).
            return dui::POINT{int(W - fy * W), int(fx * H)};
        case 270:
            return dui::POINT{int(fy * W), int(H - fx * H)};
        default:
            return dui::POINT{int(fx * W), int(fy * H)};
    }
}
