// The QR bitmap of a payment order: its header, its size, every module as an 8 × 8 block, and a
// real QR reader reading the text back.

#include "skydesk/service/qrcodebmp.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <cstdio>
#include <memory>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/imagecodec.h"
#include "tests/skydesk/service/testsupport.h"

namespace {

uint32_t Read32(const std::vector<uint8_t>& file, size_t at) {
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
           uint32_t(file[at + 3]) << 24;
}

uint16_t Read16(const std::vector<uint8_t>& file, size_t at) {
    return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// The modules libqrencode gives for the same text and settings.
std::unique_ptr<QRcode, QrFree> Reference(const std::string& text) {
    return std::unique_ptr<QRcode, QrFree>(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1));
}

// What zbarimg reads in a picture file, without its type prefix; empty when it reads nothing.
std::string ReadWithZbar(const std::string& path) {
    std::string command = "zbarimg --raw -q '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

const char* const kTexts[] = {
    "https://localhost:20001/qr/SO00000001",
    "0123456789012345678901234567890123456789",
    "weixin-like:pay?pr=AbC_9-xyz&amount=300.00&note=points",
};

TEST(QrCodeBitmap, HeaderSizeAndEveryModuleMatchTheEncoder) {
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        auto code = Reference(text);
        ASSERT_NE(code, nullptr);
        const uint32_t w = static_cast<uint32_t>(code->width);
        std::vector<uint8_t> file = QrCodeBitmapFile(text);

        ASSERT_EQ(file.size(), 54 + 192 * w * w);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Read32(file, 2), file.size());
        EXPECT_EQ(Read32(file, 6), 0u);
        EXPECT_EQ(Read32(file, 10), 54u);
        EXPECT_EQ(Read32(file, 14), 40u);
        EXPECT_EQ(Read32(file, 18), 8 * w);
        EXPECT_EQ(static_cast<int32_t>(Read32(file, 22)), -static_cast<int32_t>(8 * w));
        EXPECT_EQ(Read16(file, 26), 1);
        EXPECT_EQ(Read16(file, 28), 24);
        for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(Read32(file, at), 0u) << "header offset " << at;

        // Rows from the top: pixel (x, y) of module (r, c) is black exactly when the module is dark.
        const size_t rowBytes = 24 * w;
        int mismatches = 0;
        for (uint32_t y = 0; y < 8 * w; ++y) {
            for (uint32_t x = 0; x < 8 * w; ++x) {
                bool dark = (code->data[(y / 8) * w + x / 8] & 1) != 0;
                const uint8_t* pixel = file.data() + 54 + y * rowBytes + x * 3;
                uint8_t expected = dark ? 0 : 255;
                if (pixel[0] != expected || pixel[1] != expected || pixel[2] != expected) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(QrCodeBitmap, TwentyNineModulesGiveA232PixelFileOf161526Bytes) {
    // A text that takes version 3 (29 modules a side) at level H.
    const std::string text = "https://x.io/p/SO123";
    auto code = Reference(text);
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(code->width, 29);
    std::vector<uint8_t> file = QrCodeBitmapFile(text);
    EXPECT_EQ(file.size(), 161526u);
    EXPECT_EQ(Read32(file, 18), 232u);
}

TEST(QrCodeBitmap, TextsThatCannotBeEncodedGiveNoPicture) {
    EXPECT_TRUE(QrCodeBitmapFile("").empty());
    EXPECT_TRUE(QrCodeBitmapFile(std::string(1274, 'q')).empty());
    testsupport::TempFolder folder;
    EXPECT_FALSE(WriteQrCodeBmp("", folder.path() + "empty.bmp"));
    EXPECT_FALSE(testsupport::ReadAll(folder.path() + "empty.bmp").size() > 0);
    EXPECT_FALSE(WriteQrCodeBmp("https://localhost/qr", folder.path() + "missing/folder.bmp"));
}

TEST(QrCodeBitmap, AQrReaderReadsTheTextBack) {
    testsupport::TempFolder folder;
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        std::string path = folder.path() + "order.bmp";
        ASSERT_TRUE(WriteQrCodeBmp(text, path));
        // The file as the buy page loads it.
        platform::Bitmap picture = platform::LoadImageFile(path);
        ASSERT_FALSE(picture.IsNull());
        const int side = picture.Width();
        ASSERT_EQ(picture.Height(), side);
        // The page's white frame is the quiet zone a reader needs: four modules on every side.
        const int quiet = 32;
        platform::Bitmap framed(side + 2 * quiet, side + 2 * quiet, platform::PixelFormat::Bgrx32);
        for (int y = 0; y < framed.Height(); ++y) {
            for (int x = 0; x < framed.Width(); ++x) {
                bool inside = x >= quiet && y >= quiet && x < quiet + side && y < quiet + side;
                framed.SetPixel(x, y, inside ? picture.PixelAt(x - quiet, y - quiet) : 0xFFFFFFFFu);
            }
        }
        std::string png = folder.path() + "framed.png";
        ASSERT_TRUE(platform::SaveImageFile(framed, png));
        EXPECT_EQ(ReadWithZbar(png), text);
    }
}

}  // namespace
