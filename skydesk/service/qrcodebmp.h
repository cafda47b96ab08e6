#pragma once
// The QR code of a payment order as a bitmap file the buy page shows.
//
// File layout (little-endian): "BM", file size 54 + 192·w², 0, pixel offset 54; information
// header of 40 bytes: width 8w, height −8w (rows top to bottom), 1 plane, 24 bits, then six zeros
// (no compression, image size, resolutions, colours). Then 8w rows of 8w pixels (blue, green,
// red); a row is 24w bytes, a multiple of 4, so rows need no padding. Each module of the code is
// an 8 × 8 block, black when dark, white otherwise; no quiet zone is added (the page's white
// frame gives it).

#include <cstdint>
#include <string>
#include <vector>

// The bitmap file image of the QR code of `text` (raw bytes, encoded at error-correction level H
// in the smallest version that holds it); empty when the text cannot be encoded (an empty text,
// a text too long for any version).
std::vector<uint8_t> QrCodeBitmapFile(const std::string& text);

// Writes that file to `path` (UTF-8). False when the text cannot be encoded or the file cannot be
// written: the caller then has no picture to show.
bool WriteQrCodeBmp(const std::string& text, const std::string& path);
