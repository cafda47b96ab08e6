#pragma once
// Reading the simulated device's test picture back from a window's screen shot: the frame number
// from its number strip, then the band colour at rows down the middle, each compared with what
// the device drew for that frame.

#include <algorithm>
#include <cstdlib>

#include "platform/gfx/bitmap.h"
#include "platform/win/types.h"
#include "tests/peers/media/testpicture.h"

namespace testgui {

struct ShownPicture {
    int frame = -1;   // the number the strip shows
    int checked = 0;  // rows compared
    int wrong = 0;    // rows whose colour is off by more than the tolerance
};

// How a picture is read back: the device's picture size, where the rows start below the number
// strip and how far apart they are, how near a band's edge a row may lie (scaling may blend it,
// so such rows are skipped) and how far a colour may be off.
struct PictureCheck {
    int width = 0;
    int height = 0;
    int firstRowBelowStrip = 0;
    int rowStep = 1;
    int edgeMargin = 0;
    int tolerance = 0;
};

// `video` is where the device's picture is shown, scaled.
inline ShownPicture ReadShownPicture(const platform::Bitmap& shot, win::RECT video,
                                     const PictureCheck& check) {
    const int width = check.width, height = check.height, margin = check.edgeMargin;
    const int w = video.right - video.left, h = video.bottom - video.top;
    peers::TestPicture picture(width, height);
    const double sx = w / double(width), sy = h / double(height);
    const int cell = width / peers::TestPicture::kNumberBits;
    ShownPicture out;
    int number = 0;
    for (int bit = 0; bit < peers::TestPicture::kNumberBits; ++bit) {
        platform::ARGB p =
            shot.PixelAt(video.left + int((bit * cell + cell / 2) * sx), video.top + int(cell / 2 * sy));
        number = (number << 1) | (((p >> 8) & 255) > 128 ? 1 : 0);
    }
    out.frame = number;
    const int middle = width / 2;
    for (int row = cell + check.firstRowBelowStrip; row < height; row += check.rowStep) {
        peers::Rgb above = picture.Pixel(number, middle, std::max(cell, row - margin));
        peers::Rgb below = picture.Pixel(number, middle, std::min(height - 1, row + margin));
        peers::Rgb want = picture.Pixel(number, middle, row);
        if (above.r != below.r || above.g != below.g || above.b != below.b) continue;
        platform::ARGB p = shot.PixelAt(video.left + w / 2, video.top + int(row * sy));
        int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        ++out.checked;
        if (std::abs(r - want.r) > check.tolerance || std::abs(g - want.g) > check.tolerance ||
            std::abs(b - want.b) > check.tolerance)
            ++out.wrong;
    }
    return out;
}

}  // namespace testgui
