#pragma once
// Image files in and out: PNG, JPEG, BMP and (in only) GIF, from memory or from a file.
// Decoded pictures keep the decoder's own 32-bit buffer when it already is one (no copy).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"

namespace platform {

enum class ImageType { Png, Jpeg, Bmp };

struct ImageFrame {
    Bitmap image;
    int delayMs = 0;  // how long the frame stays before the next one; 0 for a still picture
};

// The first (or only) picture; null when the bytes are no image this build can read.
Bitmap DecodeImage(std::span<const std::uint8_t> bytes);
// Every frame of an animated GIF, each a full picture ready to show; one frame for any other
// picture; empty when nothing could be read.
std::vector<ImageFrame> DecodeImageFrames(std::span<const std::uint8_t> bytes);
// The file name is UTF-8.
Bitmap LoadImageFile(const std::string& path);

// quality 0..100 applies to JPEG; -1 takes the encoder's default. False when encoding fails.
bool EncodeImage(const Bitmap& image, ImageType type, std::vector<std::uint8_t>& out, int quality = -1);
// The type comes from the extension (.png, .jpg, .jpeg, .bmp, any case); another extension is
// refused, so that a file never holds a format its name denies.
bool SaveImageFile(const Bitmap& image, const std::string& path, int quality = -1);

}  // namespace platform
