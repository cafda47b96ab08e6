// PNG in and out through libpng. libpng reports errors by a long jump back to the call that set
// it up, so the functions that make the jump target hold no C++ object of their own: the picture
// and the row table belong to their callers, which survive the jump and free what was made.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>

#include "platform/ocula/imagecodec.h"

namespace ocula::detail {
namespace {

struct PngSource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->at) png_error(png, "truncated");
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

// No exception may leave a libpng callback: a failed allocation becomes a libpng error.
void WritePngBytes(png_structp png, png_bytep data, size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        out->insert(out->end(), data, data + count);
    } catch (const std::exception&) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void FlushPng(png_structp) {}

// Damaged files are common among pictures passed around with scripts: nothing is printed.
void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

bool ReadPng(png_structp png, png_infop info, cv::Mat& image, std::vector<png_bytep>& rows,
             int& orientation) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    // EXIF data before the pixels (an eXIf chunk) turns the picture as it turns a JPEG.
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (png_get_valid(png, info, PNG_INFO_eXIf)) png_get_eXIf_1(png, info, &exifLength, &exif);
    if (exif != nullptr && exifLength > 0) orientation = ExifOrientation(exif, exifLength);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    // Whatever the file holds comes out as 8-bit B, G, R: the high byte of 16-bit samples,
    // the palette looked up, grey spread to three channels, alpha (and a transparent colour)
    // dropped.
    if (depth == 16) png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (type & PNG_COLOR_MASK_COLOR) {
        png_set_bgr(png);
    } else {
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{width} * 3) return false;
    image.create(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.ptr(static_cast<int>(y));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

bool WritePng(png_structp png, png_infop info, const cv::Mat& image, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Screenshots are saved while the user waits: the fastest compression, with the filter and
    // strategy that suit pictures of flat areas and sharp edges.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, 3);  // Z_RLE
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols), static_cast<png_uint_32>(image.rows), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    rows.resize(static_cast<size_t>(image.rows));
    for (int y = 0; y < image.rows; ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(image.ptr(y));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}

}  // namespace

cv::Mat DecodePng(std::span<const uint8_t> bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr) return {};
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    PngSource source{bytes.data(), bytes.size(), 0};
    png_set_read_fn(png, &source, ReadPngBytes);
    cv::Mat image;
    std::vector<png_bytep> rows;
    int orientation = 1;
    bool read = false;
    try {
        read = ReadPng(png, info, image, rows, orientation);
    } catch (const std::exception&) {
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) return {};
    Orient(image, orientation);
    return image;
}

bool EncodePng(const cv::Mat& bgr, std::vector<uint8_t>& out) {
    out.clear();
    if (bgr.empty() || bgr.type() != CV_8UC3) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // The output vector is given as the I/O pointer before the jump target is set.
    png_set_write_fn(png, &out, WritePngBytes, FlushPng);
    std::vector<png_bytep> rows;
    bool written = false;
    try {
        written = WritePng(png, info, bgr, rows);
    } catch (const std::exception&) {
    }
    png_destroy_write_struct(&png, &info);
    if (!written) out.clear();
    return written;
}

}  // namespace ocula::detail
