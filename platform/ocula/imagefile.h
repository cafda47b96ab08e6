#pragma once
// Internal: reading the image files that scripts name (findpic, cmppic). Scripts are passed
// around between users together with their pictures, so the reader expects hostile files:
//   - only a regular file is read, and it is opened without blocking: a FIFO, a terminal or a
//     device named as a picture would keep the caller in one C call that no stop reaches;
//   - the file is read into memory whole, at most kMaxImageFileBytes of it;
//   - only PNG, JPEG and BMP are decoded, and only once their header has given a size within the
//     caller's bounds: a PNG of under 1 MB can claim 30000 x 30000 pixels, 2.7 GB decoded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <opencv2/core.hpp>

#include "platform/ocula/ocula.h"

namespace ocula::detail {

struct ImageBounds {
    int maxWidth = 0;
    int maxHeight = 0;
    int64_t maxPixels = kMaxImagePixels;
};

struct ImageFile {
    ImageFileStatus status = ImageFileStatus::Unreadable;
    // The size the header gives (also when it is too large); 0 when none was read.
    int64_t width = 0;
    int64_t height = 0;
    cv::Mat image;  // 8-bit BGR when status is Read
};

// The width and height a PNG, JPEG or BMP header gives; false for other bytes or a header too
// short or malformed to give them.
bool ReadImageSize(std::span<const uint8_t> bytes, int64_t& width, int64_t& height);

// Decodes a PNG, JPEG or BMP file's bytes whose header's size lies within bounds.
ImageFile DecodeImageFile(std::span<const uint8_t> bytes, const ImageBounds& bounds);

// Reads and decodes the file at path as DecodeImageFile does; never blocks on what it opens.
ImageFile ReadImageFile(const std::string& path, const ImageBounds& bounds);

}  // namespace ocula::detail
