#pragma once
// Pictures for the image-function suites, made at run time and written and read with the image
// library's own codecs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ocula/cmat.h"
#include "platform/ocula/imagecodec.h"
#include "platform/ocula/imagefile.h"

namespace ocula_test {

// Coloured noise: every place in it looks different, so a template cut from it has one true match.
inline cv::Mat Noise(int width, int height, uint64_t seed) {
    cv::Mat image(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

inline ocula::CMat ToCMat(const cv::Mat& bgr) {
    cv::Mat packed = bgr.isContinuous() ? bgr : bgr.clone();
    return ocula::CMat(packed.data, static_cast<int>(packed.step), packed.cols, packed.rows);
}

inline cv::Mat FromCMat(const ocula::CMat& mat) {
    return cv::Mat(mat.Height(), mat.Width(), CV_8UC3, const_cast<unsigned char*>(mat.Data()),
                   static_cast<size_t>(mat.Stride()))
        .clone();
}

inline bool SameImage(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

// An 8-bit BGR picture as a PNG file; false when it could not be written.
inline bool WritePng(const std::string& path, const cv::Mat& bgr) {
    std::vector<uint8_t> bytes;
    if (!ocula::detail::EncodePng(bgr, bytes)) return false;
    return WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// The picture in a file as the image functions see it (8-bit BGR); empty when unreadable.
inline cv::Mat ReadImage(const std::string& path) {
    const ocula::detail::ImageBounds any{1 << 15, 1 << 15, ocula::kMaxImagePixels};
    return ocula::detail::ReadImageFile(path, any).image;
}

// A 24-bit BMP of an 8-bit BGR picture, bottom row first, rows padded to 4 bytes.
inline std::string Bmp24(const cv::Mat& bgr) {
    const auto le32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    const uint32_t pitch = (static_cast<uint32_t>(bgr.cols) * 3 + 3) & ~3u;
    std::string pixels;
    for (int y = bgr.rows - 1; y >= 0; --y) {
        std::string row(reinterpret_cast<const char*>(bgr.ptr(y)), static_cast<size_t>(bgr.cols) * 3);
        row.resize(pitch, '\0');
        pixels += row;
    }
    const std::string info = le32(40) + le32(static_cast<uint32_t>(bgr.cols)) +
                             le32(static_cast<uint32_t>(bgr.rows)) + std::string("\x01\x00\x18\x00", 4) +
                             le32(0) + le32(static_cast<uint32_t>(pixels.size())) + le32(0) + le32(0) +
                             le32(0) + le32(0);
    return "BM" + le32(static_cast<uint32_t>(14 + info.size() + pixels.size())) + le32(0) +
           le32(static_cast<uint32_t>(14 + info.size())) + info + pixels;
}

// A fresh folder per test, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ocula-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// An image bomb: a PNG of width x height black pixels (1-bit grey) whose data is one deflate
// stream of zeros written by hand (a literal, then matches of 258 bytes one back), so that a
// 30000 x 30000 bomb is a file of some 700 KB that decodes to 2.7 GB of 24-bit pixels.
inline std::string PngBomb(uint32_t width, uint32_t height) {
    struct Bits {
        std::string out;
        uint32_t pending = 0;
        int count = 0;
        void Put(uint32_t value, int n) {  // least significant bit first
            for (int i = 0; i < n; ++i) {
                pending |= ((value >> i) & 1u) << count;
                if (++count == 8) {
                    out += static_cast<char>(pending);
                    pending = 0;
                    count = 0;
                }
            }
        }
        void Code(uint32_t code, int n) {  // Huffman codes go most significant bit first
            for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
        }
    } bits;
    const uint64_t raw = uint64_t{height} * (1 + (width + 7) / 8);  // a filter byte per row
    bits.Put(1, 1);                                                 // the last block
    bits.Put(1, 2);                                                 // fixed codes
    bits.Code(0x30, 8);                                             // literal 0
    uint64_t left = raw - 1;
    for (; left >= 258; left -= 258) {
        bits.Code(0xC5, 8);  // length 258
        bits.Code(0, 5);     // distance 1
    }
    for (; left > 0; --left) bits.Code(0x30, 8);
    bits.Code(0, 7);  // end of block
    if (bits.count > 0) bits.out += static_cast<char>(bits.pending);
    const auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const auto crc32 = [](const std::string& bytes) {
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : bytes) {
            crc ^= c;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
    };
    // zlib: header, the deflate stream, the Adler-32 of the zeros (a stays 1, b counts them).
    const uint32_t adler = static_cast<uint32_t>((raw % 65521) << 16 | 1);
    const std::string zlib = std::string("\x78\x01", 2) + bits.out + be32(adler);
    const std::string header = be32(width) + be32(height) + std::string("\x01\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
           chunk("IEND", "");
}

}  // namespace ocula_test
