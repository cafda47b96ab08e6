#pragma once
// Internal: the picture files the image functions read and write, decoded and encoded here with
// libpng and libjpeg-turbo (and BMP by hand), so that nothing of a general image-I/O layer, with
// its dozens of format libraries, is loaded by the programs that only match and save pictures.
//
// A decoded picture is always 8-bit BGR, whatever the file holds: alpha is dropped (not blended
// onto a background), grey and palette pictures are spread to three channels, 16-bit samples keep
// their high byte, and the EXIF orientation a JPEG or PNG carries is applied. The image functions' scores
// depend on these pixels, so they must stay what they are.
//
// Damaged data gives an empty picture (but a baseline JPEG cut short is read up to the cut, the
// rows after it repeating the last one decoded), never a crash; the library errors are caught
// where the C libraries raise them and never cross into C++ frames.

#include <cstdint>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

namespace ocula::detail {

// The picture in a PNG, JPEG or BMP file's bytes, 8-bit BGR; empty when the bytes are no picture
// of those kinds or are damaged. The caller bounds the size from the header beforehand.
cv::Mat DecodePng(std::span<const uint8_t> bytes);
cv::Mat DecodeJpeg(std::span<const uint8_t> bytes);
cv::Mat DecodeBmp(std::span<const uint8_t> bytes);
cv::Mat DecodeImage(std::span<const uint8_t> bytes);

// The orientation (1..8, 1 upright) that EXIF data gives, from its TIFF header on; 1 when the
// data gives none. Orient turns a decoded picture upright by it.
int ExifOrientation(const uint8_t* tiff, size_t length);
void Orient(cv::Mat& image, int orientation);

// Encodes an 8-bit BGR picture; false (and out empty) when it cannot.
bool EncodePng(const cv::Mat& bgr, std::vector<uint8_t>& out);
bool EncodeJpeg(const cv::Mat& bgr, int quality, std::vector<uint8_t>& out);

}  // namespace ocula::detail
