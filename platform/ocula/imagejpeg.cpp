// JPEG in and out through libjpeg-turbo. Like libpng, the library reports errors by a long jump,
// so the functions that set the jump target hold no C++ object of their own.

#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/ocula/imagecodec.h"

namespace ocula::detail {
namespace {

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}
// Warnings (a file cut short, a stray byte) are not printed; the library goes on as it can.
void JpegMessage(j_common_ptr, int) {}

JpegErrors* Errors(JpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.emit_message = JpegMessage;
    return &errors;
}

// Reads TIFF values; after a read past the end, ok() is false for good.
class TiffReader {
public:
    TiffReader(const uint8_t* data, size_t size) : data_(data), size_(size) {
        little_ = size >= 2 && data[0] == 'I' && data[1] == 'I';
    }
    bool ok() const { return ok_; }
    uint32_t Word(size_t at) {
        if (at + 1 >= size_) return Fail();
        const uint8_t* p = data_ + at;
        return little_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : uint32_t(p[0]) << 8 | uint32_t(p[1]);
    }
    uint32_t Long(size_t at) {
        if (at + 3 >= size_) return Fail();
        const uint8_t* p = data_ + at;
        return little_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    // count fractions (two longs each) at the offset an entry's value gives.
    void Fractions(size_t entry, size_t count) {
        const size_t at = Long(entry + 8);
        for (size_t i = 0; i < count && ok_; ++i) Long(at + 8 * i), Long(at + 8 * i + 4);
    }
    // A text's bytes: in the entry when they fit in 4, else at the offset it gives.
    void Text(size_t entry) {
        const size_t length = Long(entry + 4);
        const size_t at = length > 4 ? Long(entry + 8) : 8;
        if (at > size_ || at + length > size_) Fail();
    }

private:
    uint32_t Fail() {
        ok_ = false;
        return 0;
    }
    const uint8_t* data_;
    size_t size_;
    bool little_ = false;
    bool ok_ = true;
};

}  // namespace

// The TIFF header: the byte order ("II" little-endian, else big-endian), 42, the offset of the
// first directory; the directory: a count (read at offset 8, where it stands when the directory
// follows the header), then 12-byte entries: tag, type, count, value or the value's offset.
// The entries are read in order up to the first that does not lie within the data (for the
// descriptive entries below, their values too): an orientation before that counts, the first
// if there are several, one after it does not. The pictures scripts compare against have always
// been turned by this reading.
int ExifOrientation(const uint8_t* tiff, size_t length) {
    if (tiff == nullptr || length == 0) return 1;
    TiffReader in(tiff, length);
    if (in.Word(2) != 42) return 1;
    size_t entry = size_t{in.Long(4)} + 2;
    const size_t count = in.Word(8);
    int orientation = 1;
    bool found = false;
    for (size_t i = 0; i < count && in.ok(); ++i, entry += 12) {
        switch (in.Word(entry)) {
            case 0x0112: {  // orientation
                const uint32_t value = in.Word(entry + 8);
                if (!found) orientation = static_cast<int>(value);
                found = true;
                break;
            }
            case 0x010E:  // description, make, model, software, date and time, copyright
            case 0x010F:
            case 0x0110:
            case 0x0131:
            case 0x0132:
            case 0x8298:
                in.Text(entry);
                break;
            case 0x011A:  // horizontal and vertical resolution
            case 0x011B:
                in.Fractions(entry, 1);
                break;
            case 0x0128:  // resolution unit, YCbCr positioning
            case 0x0213:
                in.Word(entry + 8);
                break;
            case 0x013E:  // white point
                in.Fractions(entry, 2);
                break;
            case 0x013F:  // primary chromaticities, reference black and white
            case 0x0214:
                in.Fractions(entry, 6);
                break;
            case 0x0211:  // YCbCr coefficients
                in.Fractions(entry, 3);
                break;
            default:
                break;
        }
    }
    return orientation;
}

// The values 2..8 mirror the stored picture, turn it half-way, or transpose it and then mirror.
void Orient(cv::Mat& image, int orientation) {
    switch (orientation) {
        case 2:
            cv::flip(image, image, 1);
            break;
        case 3:
            cv::flip(image, image, -1);
            break;
        case 4:
            cv::flip(image, image, 0);
            break;
        case 5:
            cv::transpose(image, image);
            break;
        case 6:
            cv::transpose(image, image);
            cv::flip(image, image, 1);
            break;
        case 7:
            cv::transpose(image, image);
            cv::flip(image, image, -1);
            break;
        case 8:
            cv::transpose(image, image);
            cv::flip(image, image, 0);
            break;
        default:
            break;
    }
}

namespace {

// CMYK as Adobe writes it, to B, G, R.
void CmykRow(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const int k = cmyk[3];
        bgr[2] = static_cast<uint8_t>(k - ((255 - cmyk[0]) * k >> 8));
        bgr[1] = static_cast<uint8_t>(k - ((255 - cmyk[1]) * k >> 8));
        bgr[0] = static_cast<uint8_t>(k - ((255 - cmyk[2]) * k >> 8));
    }
}

// The file's bytes as the whole input, with no end-of-image made up when they run out: the
// library then stops where it stands, and the rows not yet decoded repeat the last one that was
// (the pictures scripts compare against have always been read so; a file cut inside its
// progressive scans is not read at all).
struct JpegSource {
    jpeg_source_mgr manager{};
};
void JpegNothing(j_decompress_ptr) {}
boolean JpegNoMoreBytes(j_decompress_ptr) {
    return FALSE;
}
void JpegSkip(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    if (count <= 0) return;
    const size_t skip = std::min(static_cast<size_t>(count), source->bytes_in_buffer);
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
}

void RgbRow(const uint8_t* rgb, uint8_t* bgr, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x, rgb += 3, bgr += 3) {
        bgr[0] = rgb[2];
        bgr[1] = rgb[1];
        bgr[2] = rgb[0];
    }
}

// complete is set once every row has been asked for: what goes wrong after that, at the end of
// the file, costs the picture nothing.
bool ReadJpeg(jpeg_decompress_struct& info, JpegErrors& errors, JpegSource& source,
              std::span<const uint8_t> bytes, cv::Mat& image, std::vector<uint8_t>& scratch, int& orientation,
              bool& complete) {
    if (setjmp(errors.jump)) return false;
    source.manager.next_input_byte = bytes.data();
    source.manager.bytes_in_buffer = bytes.size();
    source.manager.init_source = JpegNothing;
    source.manager.fill_input_buffer = JpegNoMoreBytes;
    source.manager.skip_input_data = JpegSkip;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = JpegNothing;
    info.src = &source.manager;
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // The EXIF data is the first APP1 segment: "Exif", two zero bytes, then the TIFF data.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        if (marker->data_length > 6) orientation = ExifOrientation(marker->data + 6, marker->data_length - 6);
        break;
    }
    const bool cmyk = info.num_components == 4;
    // Decoded as R, G, B into a row of its own and turned around here, not straight into B, G, R:
    // when the file ends early the library leaves a half-done row behind differently for each.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    image.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width), CV_8UC3);
    scratch.assign(size_t{info.output_width} * 4, 0);
    for (int y = 0; y < image.rows; ++y) {
        JSAMPROW target = scratch.data();
        jpeg_read_scanlines(&info, &target, 1);
        if (cmyk) {
            CmykRow(scratch.data(), image.ptr(y), info.output_width);
        } else {
            RgbRow(scratch.data(), image.ptr(y), info.output_width);
        }
    }
    complete = true;
    jpeg_finish_decompress(&info);
    return true;
}

bool WriteJpeg(jpeg_compress_struct& info, JpegErrors& errors, const cv::Mat& image, int quality,
               unsigned char** buffer, unsigned long* size) {
    if (setjmp(errors.jump)) return false;
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(image.cols);
    info.image_height = static_cast<JDIMENSION>(image.rows);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(image.ptr(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

cv::Mat DecodeJpeg(std::span<const uint8_t> bytes) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = &Errors(errors)->manager;
    jpeg_create_decompress(&info);
    JpegSource source;
    cv::Mat image;
    std::vector<uint8_t> scratch;
    int orientation = 1;
    bool complete = false;
    try {
        ReadJpeg(info, errors, source, bytes, image, scratch, orientation, complete);
    } catch (const std::exception&) {
        complete = false;
    }
    jpeg_destroy_decompress(&info);
    if (!complete) return {};
    Orient(image, orientation);
    return image;
}

bool EncodeJpeg(const cv::Mat& bgr, int quality, std::vector<uint8_t>& out) {
    out.clear();
    if (bgr.empty() || bgr.type() != CV_8UC3) return false;
    jpeg_compress_struct info{};
    JpegErrors errors;
    info.err = &Errors(errors)->manager;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool written = false;
    try {
        written = WriteJpeg(info, errors, bgr, quality, &buffer, &size);
    } catch (const std::exception&) {
    }
    jpeg_destroy_compress(&info);
    if (written && buffer != nullptr) {
        try {
            out.assign(buffer, buffer + size);
        } catch (const std::exception&) {
            written = false;
        }
    }
    std::free(buffer);
    return written && !out.empty();
}

}  // namespace ocula::detail
