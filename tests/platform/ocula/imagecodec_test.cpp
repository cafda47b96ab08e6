// What the image functions see of a file: whatever a PNG, JPEG or BMP holds, 8-bit B, G, R,
// upright as its EXIF orientation says. Scores are computed on these pixels, so every kind of
// file is pinned here pixel by pixel, and damaged files come out empty.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ocula/imagecodec.h"
#include "tests/platform/ocula/testimages.h"

namespace {

using Pixels = std::vector<cv::Vec3b>;  // B, G, R; rows top to bottom

std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
std::string Le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}
std::string Le16(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string Chunk(const std::string& type, const std::string& data) {
    return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A PNG of the given rows (each with its filter byte), stored uncompressed in one deflate block.
std::string Png(uint32_t width, uint32_t height, int type, int depth, const std::string& rows,
                const std::string& chunks = {}, bool interlaced = false) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : rows) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const std::string zlib = Bytes({0x78, 0x01, 0x01}) + Le16(static_cast<uint32_t>(rows.size())) +
                             Le16(~static_cast<uint32_t>(rows.size())) + rows + Be32(b << 16 | a);
    const std::string header = Be32(width) + Be32(height) + Bytes({depth, type, 0, 0, interlaced ? 1 : 0});
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + chunks + Chunk("IDAT", zlib) +
           Chunk("IEND", "");
}

// A BMP with a 40-byte header (or the 12-byte core header), then masks or palette, then pixels.
std::string Bmp(int32_t width, int32_t height, int bits, uint32_t compression, const std::string& palette,
                const std::string& pixels, uint32_t colours = 0, bool core = false) {
    std::string info;
    if (core) {
        info = Le32(12) + Le16(static_cast<uint32_t>(width)) + Le16(static_cast<uint32_t>(height)) + Le16(1) +
               Le16(static_cast<uint32_t>(bits));
    } else {
        info = Le32(40) + Le32(static_cast<uint32_t>(width)) + Le32(static_cast<uint32_t>(height)) + Le16(1) +
               Le16(static_cast<uint32_t>(bits)) + Le32(compression) +
               Le32(static_cast<uint32_t>(pixels.size())) + Le32(0) + Le32(0) + Le32(colours) + Le32(0);
    }
    const uint32_t offset = static_cast<uint32_t>(14 + info.size() + palette.size());
    return "BM" + Le32(static_cast<uint32_t>(offset + pixels.size())) + Le32(0) + Le32(offset) + info +
           palette + pixels;
}

cv::Mat Decode(const std::string& bytes) {
    return ocula::detail::DecodeImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

void ExpectPixels(const cv::Mat& image, int width, int height, const Pixels& expected) {
    ASSERT_EQ(image.type(), CV_8UC3);
    ASSERT_EQ(image.cols, width);
    ASSERT_EQ(image.rows, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(image.at<cv::Vec3b>(y, x), expected[static_cast<size_t>(y * width + x)])
                << "at " << x << "," << y;
        }
    }
}

struct Case {
    const char* what;
    std::string bytes;
    int width, height;
    Pixels expected;
};

// Grey is spread to three channels, 16-bit samples keep their high byte (not rounded: 0x12FF is
// 0x12), alpha and a transparent colour are dropped, not blended onto black, a palette is
// looked up, and interlaced rows come out in place.
TEST(ImageCodec, EveryKindOfPngBecomesBgr) {
    const std::string palette = Chunk("PLTE", Bytes({1, 2, 3, 250, 128, 7}));
    const cv::Vec3b first(3, 2, 1), second(7, 128, 250);
    const Case cases[] = {
        {"grey 8-bit",
         Png(2, 1, 0, 8, Bytes({0, 0x10, 0xF0})),
         2,
         1,
         {{0x10, 0x10, 0x10}, {0xF0, 0xF0, 0xF0}}},
        {"grey 1-bit", Png(2, 1, 0, 1, Bytes({0, 0x40})), 2, 1, {{0, 0, 0}, {255, 255, 255}}},
        {"grey 16-bit",
         Png(2, 1, 0, 16, Bytes({0, 0x12, 0xFF, 0xAB, 0x01})),
         2,
         1,
         {{0x12, 0x12, 0x12}, {0xAB, 0xAB, 0xAB}}},
        {"grey with a transparent grey",
         Png(2, 1, 0, 8, Bytes({0, 0x10, 0xF0}), Chunk("tRNS", Bytes({0, 0x10}))),
         2,
         1,
         {{0x10, 0x10, 0x10}, {0xF0, 0xF0, 0xF0}}},
        {"grey and alpha",
         Png(2, 1, 4, 8, Bytes({0, 0x40, 0x00, 0x80, 0x7F})),
         2,
         1,
         {{0x40, 0x40, 0x40}, {0x80, 0x80, 0x80}}},
        {"RGB 8-bit",
         Png(2, 1, 2, 8, Bytes({0, 1, 2, 3, 0xFE, 0x80, 0x00})),
         2,
         1,
         {{3, 2, 1}, {0x00, 0x80, 0xFE}}},
        {"RGB 16-bit",
         Png(1, 1, 2, 16, Bytes({0, 0x12, 0x80, 0x34, 0xFF, 0x56, 0x00})),
         1,
         1,
         {{0x56, 0x34, 0x12}}},
        {"RGB with a transparent colour",
         Png(2, 1, 2, 8, Bytes({0, 1, 2, 3, 0xFE, 0x80, 0x00}), Chunk("tRNS", Bytes({0, 1, 0, 2, 0, 3}))),
         2,
         1,
         {{3, 2, 1}, {0x00, 0x80, 0xFE}}},
        {"RGBA 8-bit",
         Png(2, 1, 6, 8, Bytes({0, 10, 20, 30, 0, 200, 100, 50, 128})),
         2,
         1,
         {{30, 20, 10}, {50, 100, 200}}},
        {"RGBA 16-bit",
         Png(1, 1, 6, 16, Bytes({0, 0xC8, 0xFF, 0x64, 0x00, 0x32, 0x80, 0x00, 0x10})),
         1,
         1,
         {{0x32, 0x64, 0xC8}}},
        {"palette 8-bit", Png(2, 1, 3, 8, Bytes({0, 1, 0}), palette), 2, 1, {second, first}},
        {"palette 4-bit with transparent entries",
         Png(2, 1, 3, 4, Bytes({0, 0x01}), palette + Chunk("tRNS", Bytes({0, 0x80}))),
         2,
         1,
         {first, second}},
        {"interlaced",
         Png(2, 1, 2, 8, Bytes({0, 1, 2, 3, 0, 0xFE, 0x80, 0x00}), {}, true),
         2,
         1,
         {{3, 2, 1}, {0x00, 0x80, 0xFE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPixels(Decode(c.bytes), c.width, c.height, c.expected);
    }
}

// Every BMP variant Windows writes, 2 x 2 (4 x 2 when run-length coded); in the file the bottom
// row comes first unless the height is negative.
TEST(ImageCodec, EveryKindOfBmpBecomesBgr) {
    const cv::Vec3b a(1, 2, 3), b(4, 5, 6), c(7, 8, 9), d(250, 251, 252), black(0, 0, 0);
    const std::string palette = Bytes({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 250, 251, 252, 0});
    const std::string corePalette = Bytes({1, 2, 3, 4, 5, 6});
    const std::string pad2 = Bytes({0, 0});
    const Case cases[] = {
        {"24-bit",
         Bmp(2, 2, 24, 0, {}, Bytes({7, 8, 9, 250, 251, 252, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0})),
         2,
         2,
         {a, b, c, d}},
        {"24-bit stored top row first",
         Bmp(2, -2, 24, 0, {}, Bytes({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 250, 251, 252, 0, 0})),
         2,
         2,
         {a, b, c, d}},
        {"32-bit, the fourth byte unused",
         Bmp(2, 2, 32, 0, {}, Bytes({7, 8, 9, 0, 250, 251, 252, 9, 1, 2, 3, 0, 4, 5, 6, 255})),
         2,
         2,
         {a, b, c, d}},
        {"16-bit 5-5-5",
         Bmp(2, 2, 16, 0, {}, Le16(0x7C00) + Le16(0x03E0) + Le16(0x001F) + Le16(0x7FFF)),
         2,
         2,
         {{0xF8, 0, 0}, {0xF8, 0xF8, 0xF8}, {0, 0, 0xF8}, {0, 0xF8, 0}}},
        {"16-bit 5-6-5 by its masks",
         Bmp(2, 2, 16, 3, Le32(0xF800) + Le32(0x07E0) + Le32(0x001F),
             Le16(0xF800) + Le16(0x07E0) + Le16(0x001F) + Le16(0xFFFF)),
         2,
         2,
         {{0xF8, 0, 0}, {0xF8, 0xFC, 0xF8}, {0, 0, 0xF8}, {0, 0xFC, 0}}},
        {"8-bit palette, an index past it black",
         Bmp(2, 2, 8, 0, palette.substr(0, 12), Bytes({2, 9, 0, 0, 0, 1, 0, 0}), 3),
         2,
         2,
         {a, b, c, black}},
        {"4-bit palette",
         Bmp(2, 2, 4, 0, palette, Bytes({0x23, 0, 0, 0, 0x01, 0, 0, 0}), 4),
         2,
         2,
         {a, b, c, d}},
        {"1-bit palette",
         Bmp(2, 2, 1, 0, palette.substr(0, 8), Bytes({0x40, 0, 0, 0, 0x80, 0, 0, 0})),
         2,
         2,
         {b, a, a, b}},
        {"core header, 3-byte palette",
         Bmp(2, 2, 1, 0, corePalette, Bytes({0x40, 0, 0, 0, 0x80, 0, 0, 0}), 0, true),
         2,
         2,
         {b, a, a, b}},
        // Bottom row: a run that fills it, then a row end, which is none after a run that ended
        // the row. Middle row: three as they are (padded to a word), a move one right (the pixel
        // passed over in the first colour). Top row: a run of one, the end of the picture (the
        // rest in the first colour).
        {"8-bit run-length coded",
         Bmp(4, 3, 8, 1, palette,
             Bytes({4, 1, 0, 0}) + Bytes({0, 3, 2, 1, 2, 0, 0, 2, 1, 0}) + Bytes({1, 3, 0, 1}), 4),
         4,
         3,
         {d, a, a, a, c, b, c, a, b, b, b, b}},
        // Bottom row: a run alternating two colours, the row's end. Top row: three as they are,
        // then the end of the picture, which fills the row.
        {"4-bit run-length coded",
         Bmp(4, 2, 4, 2, palette, Bytes({4, 0x12, 0, 0}) + Bytes({0, 3, 0x21, 0x00}) + Bytes({0, 1}), 4),
         4,
         2,
         {c, b, a, a, b, c, b, c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ExpectPixels(Decode(k.bytes), k.width, k.height, k.expected);
    }
}

// TIFF data with one entry in its first directory, the orientation.
std::string ExifOrientationTiff(int orientation) {
    return Bytes({'I', 'I', 0x2A, 0}) + Le32(8) + Le16(1) + Le16(0x0112) + Le16(3) + Le32(1) +
           Le16(static_cast<uint32_t>(orientation)) + Le16(0) + Le32(0);
}

// Where the pixel at x, y of the upright picture is in the stored one (width x height), for each
// EXIF orientation: 2 mirrored, 3 turned half-way, 4 upside down, 5 transposed, 6 stored turned a
// quarter anticlockwise, 7 transverse, 8 stored turned a quarter clockwise.
cv::Point StoredAt(int orientation, int x, int y, int width, int height) {
    switch (orientation) {
        case 2:
            return {width - 1 - x, y};
        case 3:
            return {width - 1 - x, height - 1 - y};
        case 4:
            return {x, height - 1 - y};
        case 5:
            return {y, x};
        case 6:
            return {y, height - 1 - x};
        case 7:
            return {width - 1 - y, height - 1 - x};
        case 8:
            return {width - 1 - y, x};
        default:
            return {x, y};
    }
}

void ExpectUpright(const cv::Mat& stored, const cv::Mat& shown, int orientation) {
    const bool turned = orientation >= 5 && orientation <= 8;
    ASSERT_EQ(shown.cols, turned ? stored.rows : stored.cols);
    ASSERT_EQ(shown.rows, turned ? stored.cols : stored.rows);
    for (int y = 0; y < shown.rows; ++y) {
        for (int x = 0; x < shown.cols; ++x) {
            ASSERT_EQ(shown.at<cv::Vec3b>(y, x),
                      stored.at<cv::Vec3b>(StoredAt(orientation, x, y, stored.cols, stored.rows)))
                << "at " << x << "," << y;
        }
    }
}

// A JPEG (EXIF in an APP1 segment) or a PNG (an eXIf chunk) is turned upright as its orientation
// says; a value outside 1..8 leaves it as stored.
TEST(ImageCodec, ExifOrientationTurnsThePictureUpright) {
    const cv::Mat picture = ocula_test::Noise(7, 4, 21);
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(ocula::detail::EncodeJpeg(picture, 95, encoded));
    const std::string jpeg(encoded.begin(), encoded.end());
    ASSERT_TRUE(ocula::detail::EncodePng(picture, encoded));
    const std::string png(encoded.begin(), encoded.end());
    const cv::Mat storedJpeg = Decode(jpeg);
    ASSERT_FALSE(storedJpeg.empty());
    ASSERT_TRUE(ocula_test::SameImage(Decode(png), picture));
    for (int orientation = 1; orientation <= 9; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string exif = std::string("Exif\0\0", 6) + ExifOrientationTiff(orientation);
        const std::string app1 =
            Bytes({0xFF, 0xE1}) + Be32(static_cast<uint32_t>(exif.size() + 2)).substr(2) + exif;
        const int expected = orientation == 9 ? 1 : orientation;
        ExpectUpright(storedJpeg, Decode(jpeg.substr(0, 2) + app1 + jpeg.substr(2)), expected);
        const size_t afterHeader = 8 + 25;  // the signature, then the IHDR chunk
        const std::string tagged = png.substr(0, afterHeader) +
                                   Chunk("eXIf", ExifOrientationTiff(orientation)) + png.substr(afterHeader);
        ExpectUpright(picture, Decode(tagged), expected);
    }
}

// The orientation is read from the directory entries in order, up to the first entry that does
// not lie within the data (for a text, its bytes too): one before that counts, one after does
// not, and of two the first counts.
TEST(ImageCodec, ExifOrientationIsReadUpToTheFirstDamagedEntry) {
    const auto entry = [](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        return Le16(tag) + Le16(type) + Le32(count) + Le32(value);
    };
    const auto tiff = [](uint32_t count, const std::string& entries) {
        return Bytes({'I', 'I', 0x2A, 0}) + Le32(8) + Le16(count) + entries + Le32(0);
    };
    const std::string turned = entry(0x0112, 3, 1, 6);
    const std::string make = entry(0x010F, 2, 4, 0x00636261);         // "abc" in the entry itself
    const std::string brokenMake = entry(0x010F, 2, 40, 0x10000);     // 40 bytes far past the end
    const std::string brokenWidth = entry(0x011A, 5, 1, 0xFFFFFFF0);  // a fraction past the end
    const struct {
        const char* what;
        std::string tiff;
        int orientation;
    } cases[] = {
        {"after a good text", tiff(2, make + turned), 6},
        {"before a damaged text", tiff(2, turned + brokenMake), 6},
        {"after a damaged text", tiff(2, brokenMake + turned), 1},
        {"after a damaged fraction", tiff(2, brokenWidth + turned), 1},
        {"with more entries counted than there are", tiff(40, turned), 6},
        {"the first of two", tiff(2, turned + entry(0x0112, 3, 1, 3)), 6},
        {"a big-endian directory",
         Bytes({'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0}),
         8},
        {"no TIFF mark", Bytes({'I', 'I', 0x2B, 0}) + Le32(8) + Le16(1) + turned, 1},
        {"nothing", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            ocula::detail::ExifOrientation(reinterpret_cast<const uint8_t*>(c.tiff.data()), c.tiff.size()),
            c.orientation);
    }
}

// A baseline JPEG cut inside its scan is still read: the rows before the cut as they are, every
// row after it a copy of the last one decoded; cut before its first row is whole, black.
TEST(ImageCodec, JpegCutShortRepeatsItsLastDecodedRow) {
    const cv::Mat picture = ocula_test::Noise(64, 48, 24);
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(ocula::detail::EncodeJpeg(picture, 90, encoded));
    const std::string jpeg(encoded.begin(), encoded.end());
    const cv::Mat whole = Decode(jpeg);
    const cv::Mat cut = Decode(jpeg.substr(0, jpeg.size() * 2 / 3));
    ASSERT_EQ(cut.size(), whole.size());
    int same = 0;  // rows as in the whole picture
    while (same < cut.rows && cv::norm(cut.row(same), whole.row(same), cv::NORM_INF) == 0) ++same;
    ASSERT_GT(same, 0);
    ASSERT_LT(same, cut.rows);
    for (int y = same; y < cut.rows; ++y) {
        EXPECT_EQ(cv::norm(cut.row(y), cut.row(same - 1), cv::NORM_INF), 0) << "row " << y;
    }
    const cv::Mat early = Decode(jpeg.substr(0, jpeg.find("\xFF\xDA") + 40));
    ASSERT_EQ(early.size(), whole.size());
    EXPECT_EQ(cv::countNonZero(early.reshape(1)), 0);
}

// Damaged files give no picture (and, under the sanitizers, read nothing they should not).
TEST(ImageCodec, DamagedFilesGiveNoPicture) {
    const cv::Mat picture = ocula_test::Noise(40, 30, 22);
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(ocula::detail::EncodePng(picture, encoded));
    const std::string png(encoded.begin(), encoded.end());
    std::string badChecksum = png;
    badChecksum[png.find("IDAT") + 20] ^= 0x55;
    ASSERT_TRUE(ocula::detail::EncodeJpeg(picture, 90, encoded));
    const std::string jpeg(encoded.begin(), encoded.end());
    const std::string bmp = ocula_test::Bmp24(picture);
    const std::string palette = Bytes({1, 2, 3, 0});
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"PNG cut inside its pixel data", png.substr(0, png.find("IDAT") + 40)},
        {"PNG whose pixel data fails its checksum", badChecksum},
        {"PNG without its end", png.substr(0, png.size() - 12)},
        {"JPEG cut before its scan", jpeg.substr(0, jpeg.find("\xFF\xDA"))},
        {"BMP missing its last row", bmp.substr(0, bmp.size() - 1)},
        {"BMP whose pixels start past its end", bmp.substr(0, 10) + Le32(1u << 30) + bmp.substr(14)},
        {"BMP with 16-bit masks of no known layout",
         Bmp(2, 2, 16, 3, Le32(0xF00) + Le32(0xF0) + Le32(0xF), std::string(8, '\0'))},
        {"BMP with a run past the row's end", Bmp(2, 2, 8, 1, palette, Bytes({3, 0, 0, 1}), 1)},
        {"BMP whose runs end before the picture", Bmp(2, 2, 8, 1, palette, Bytes({2, 0}), 1)},
        {"BMP with a palette of over 256 colours", Bmp(2, 2, 8, 0, palette, std::string(8, '\0'), 257)},
        {"BMP claiming the largest sides a header holds", Bmp(INT32_MAX, INT32_MIN + 1, 32, 0, {}, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Decode(c.bytes).empty());
    }
}

// The encoders: PNG keeps every pixel, JPEG is close at the quality given.
TEST(ImageCodec, PngKeepsEveryPixelAndJpegIsClose) {
    const cv::Mat picture = ocula_test::Noise(33, 17, 23);
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(ocula::detail::EncodePng(picture(cv::Rect(3, 2, 20, 11)), encoded));
    EXPECT_TRUE(ocula_test::SameImage(Decode(std::string(encoded.begin(), encoded.end())),
                                      picture(cv::Rect(3, 2, 20, 11))));
    const cv::Mat flat(16, 24, CV_8UC3, cv::Scalar(200, 40, 90));
    ASSERT_TRUE(ocula::detail::EncodeJpeg(flat, 90, encoded));
    const cv::Mat decoded = Decode(std::string(encoded.begin(), encoded.end()));
    ASSERT_EQ(decoded.size(), flat.size());
    EXPECT_LE(cv::norm(decoded, flat, cv::NORM_INF), 4.0);
    EXPECT_FALSE(ocula::detail::EncodePng(cv::Mat(), encoded));
    EXPECT_FALSE(ocula::detail::EncodeJpeg(cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), 90, encoded));
}

}  // namespace
