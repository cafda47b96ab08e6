#pragma once
// Pictures and fonts as the toolkit keeps them: the BGRA bitmaps and text faces of platform/gfx.

#include <span>
#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/font.h"
#include "platform/gfx/imagecodec.h"

namespace dui {

using UiBitmap = platform::Bitmap;
using UiFont = platform::Font;

struct TImageInfo {
    UiBitmap bitmap;
    int nX = 0;
    int nY = 0;
    // Where it came from: a skin member, a file, or "memory".
    std::wstring sResource;
};

inline UiBitmap DecodeBitmap(std::span<const unsigned char> bytes) {
    return platform::DecodeImage(bytes);
}

}  // namespace dui
