// The image files a script names (findpic, cmppic): any bytes as a file's contents, read as the
// image functions read them, within the bounds of a phone's picture. Whatever the header claims,
// what is decoded must lie within those bounds: a picture beyond them is a bomb that got through.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ocula/imagefile.h"

namespace {
// A phone's picture as findpic sees it; the pixel cap is the library's own.
constexpr ocula::detail::ImageBounds kBounds{720, 1280, ocula::kMaxImagePixels};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ocula::detail::ImageFile file = ocula::detail::DecodeImageFile({data, size}, kBounds);
    if (file.status != ocula::ImageFileStatus::Read) return 0;
    const bool within = (file.image.cols <= kBounds.maxWidth && file.image.rows <= kBounds.maxHeight) ||
                        (file.image.rows <= kBounds.maxWidth && file.image.cols <= kBounds.maxHeight);
    if (!within || file.image.type() != CV_8UC3) std::abort();
    return 0;
}
