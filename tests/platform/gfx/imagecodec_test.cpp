#include "platform/gfx/imagecodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::ARGB;
using platform::Bitmap;
using platform::ImageType;
using platform::PixelFormat;
namespace fs = std::filesystem;

Bitmap Pattern(int w, int h) {
    Bitmap b(w, h, PixelFormat::Bgrx32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(
                x, y, platform::MakeArgb(255, std::uint8_t(x * 16), std::uint8_t(y * 16), std::uint8_t(128)));
    return b;
}

int MaxDifference(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            ARGB p = a.PixelAt(x, y), q = b.PixelAt(x, y);
            for (int shift : {0, 8, 16, 24})
                worst = std::max(worst, std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)));
        }
    return worst;
}

// A small animated GIF written by hand: 2-colour-bit LZW with a clear code after every two
// pixels, so the code width never grows past 3 bits.
class GifWriter {
public:
    GifWriter(int w, int h, std::vector<ARGB> palette) : w_(w), h_(h) {
        Put("GIF89a");
        Word(w);
        Word(h);
        bytes_.push_back(0x81);  // global palette of 4 entries
        bytes_.push_back(0);
        bytes_.push_back(0);
        palette.resize(4, 0);
        for (ARGB c : palette) {
            bytes_.push_back(platform::RedOf(c));
            bytes_.push_back(platform::GreenOf(c));
            bytes_.push_back(platform::BlueOf(c));
        }
        bytes_.insert(bytes_.end(), {0x21, 0xFF, 0x0B});
        Put("NETSCAPE2.0");
        bytes_.insert(bytes_.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
    }
    void Frame(int colourIndex, int delayCs) {
        bytes_.insert(bytes_.end(), {0x21, 0xF9, 0x04, 0x04});
        Word(delayCs);
        bytes_.insert(bytes_.end(), {0x00, 0x00, 0x2C});
        Word(0);
        Word(0);
        Word(w_);
        Word(h_);
        bytes_.push_back(0);
        bytes_.push_back(2);  // minimum code size
        std::vector<std::uint8_t> packed;
        std::uint32_t acc = 0;
        int bits = 0;
        auto code = [&](int c) {
            acc |= std::uint32_t(c) << bits;
            bits += 3;
            while (bits >= 8) {
                packed.push_back(std::uint8_t(acc));
                acc >>= 8;
                bits -= 8;
            }
        };
        for (int i = 0; i < w_ * h_; ++i) {
            if (i % 2 == 0) code(4);
            code(colourIndex);
        }
        code(5);
        if (bits) packed.push_back(std::uint8_t(acc));
        for (size_t i = 0; i < packed.size(); i += 255) {
            size_t n = std::min<size_t>(255, packed.size() - i);
            bytes_.push_back(std::uint8_t(n));
            bytes_.insert(bytes_.end(), packed.begin() + long(i), packed.begin() + long(i + n));
        }
        bytes_.push_back(0);
    }
    std::vector<std::uint8_t> Finish() {
        bytes_.push_back(0x3B);
        return bytes_;
    }

private:
    void Put(const char* s) {
        while (*s) bytes_.push_back(std::uint8_t(*s++));
    }
    void Word(int v) {
        bytes_.push_back(std::uint8_t(v));
        bytes_.push_back(std::uint8_t(v >> 8));
    }
    int w_, h_;
    std::vector<std::uint8_t> bytes_;
};

TEST(ImageCodec, EncodedPicturesDecodeToTheSamePixels) {
    struct Case {
        ImageType type;
        std::vector<std::uint8_t> magic;
        int tolerance;
    } cases[] = {
        {ImageType::Png, {0x89, 'P', 'N', 'G'}, 0},
        {ImageType::Bmp, {'B', 'M'}, 0},
        {ImageType::Jpeg, {0xFF, 0xD8, 0xFF}, 24},
    };
    Bitmap src = Pattern(16, 12);
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(platform::EncodeImage(src, c.type, bytes, 95)) << int(c.type);
        ASSERT_GE(bytes.size(), c.magic.size());
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin())) << int(c.type);
        Bitmap back = platform::DecodeImage(bytes);
        ASSERT_FALSE(back.IsNull()) << int(c.type);
        ASSERT_EQ(back.Size(), src.Size());
        EXPECT_LE(MaxDifference(src, back), c.tolerance) << int(c.type);
    }
}

TEST(ImageCodec, PngKeepsTranslucencyAndJpegFlattensIt) {
    Bitmap src(4, 4, PixelFormat::Bgra32);
    src.SetPixel(1, 1, 0x80FF0000);
    std::vector<std::uint8_t> png, jpeg;
    ASSERT_TRUE(platform::EncodeImage(src, ImageType::Png, png));
    Bitmap back = platform::DecodeImage(png);
    EXPECT_EQ(back.PixelAt(1, 1), 0x80FF0000u);
    EXPECT_EQ(platform::AlphaOf(back.PixelAt(0, 0)), 0);
    ASSERT_TRUE(platform::EncodeImage(src, ImageType::Jpeg, jpeg));
    EXPECT_EQ(platform::AlphaOf(platform::DecodeImage(jpeg).PixelAt(1, 1)), 255);
}

TEST(ImageCodec, BytesThatAreNoPictureDecodeToNothing) {
    std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0},  // truncated after the signature
    };
    for (const auto& in : inputs) {
        EXPECT_TRUE(platform::DecodeImage(in).IsNull());
        EXPECT_TRUE(platform::DecodeImageFrames(in).empty());
    }
    std::vector<std::uint8_t> out{1, 2};
    EXPECT_FALSE(platform::EncodeImage(Bitmap(), ImageType::Png, out));
    EXPECT_TRUE(out.empty());
}

TEST(ImageCodec, AnimatedGifGivesEveryFrameWithItsDelay) {
    GifWriter gif(6, 4, {0xFF000000, 0xFFFF0000, 0xFF0000FF});
    gif.Frame(1, 10);
    gif.Frame(2, 25);
    gif.Frame(1, 5);
    std::vector<std::uint8_t> bytes = gif.Finish();

    std::vector<platform::ImageFrame> frames = platform::DecodeImageFrames(bytes);
    ASSERT_EQ(frames.size(), 3u);
    const ARGB colours[] = {0xFFFF0000, 0xFF0000FF, 0xFFFF0000};
    const int delays[] = {100, 250, 50};
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].image.Size(), (platform::SIZE{6, 4}));
        EXPECT_EQ(frames[i].image.PixelAt(0, 0), colours[i]) << i;
        EXPECT_EQ(frames[i].image.PixelAt(5, 3), colours[i]) << i;
        EXPECT_EQ(frames[i].delayMs, delays[i]) << i;
    }
    EXPECT_EQ(platform::DecodeImage(bytes).PixelAt(2, 2), 0xFFFF0000u);

    std::vector<std::uint8_t> png;
    ASSERT_TRUE(platform::EncodeImage(Pattern(3, 3), ImageType::Png, png));
    auto still = platform::DecodeImageFrames(png);
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].delayMs, 0);
}

TEST(ImageCodec, FilesTakeTheirTypeFromTheExtension) {
    fs::path dir = fs::temp_directory_path() / ("gfx_codec_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Bitmap src = Pattern(8, 8);
    struct Case {
        const char* name;
        bool saved;
        std::vector<std::uint8_t> magic;
    } cases[] = {
        {"截图.PNG", true, {0x89, 'P'}}, {"a.jpeg", true, {0xFF, 0xD8}}, {"a.JPG", true, {0xFF, 0xD8}},
        {"a.bmp", true, {'B', 'M'}},     {"a.txt", false, {}},           {"noext", false, {}},
    };
    for (const auto& c : cases) {
        std::string path = (dir / fs::u8path(c.name)).string();
        EXPECT_EQ(platform::SaveImageFile(src, path), c.saved) << c.name;
        EXPECT_EQ(fs::exists(path), c.saved) << c.name;
        if (!c.saved) continue;
        Bitmap back = platform::LoadImageFile(path);
        ASSERT_EQ(back.Size(), src.Size()) << c.name;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::uint8_t head[2] = {};
        ASSERT_EQ(std::fread(head, 1, 2, f), 2u);
        std::fclose(f);
        EXPECT_EQ(head[0], c.magic[0]) << c.name;
        EXPECT_EQ(head[1], c.magic[1]) << c.name;
    }
    EXPECT_TRUE(platform::LoadImageFile((dir / "missing.png").string()).IsNull());
    fs::remove_all(dir);
}

}  // namespace
