/*
 * Checks platform's image coding: EncodeImage and DecodeImage round trips for PNG, BMP and JPEG,
 * alpha kept by PNG and dropped by JPEG, refusal of bytes that are no picture, huge size claims,
 * and cut or damaged files. It also checks animated GIF frames and delays from DecodeImageFrames,
 * and saving and loading files by extension. GifWriter builds GIFs byte by byte. The Claiming
 * helpers take real encoded files and overwrite the width and height in their headers, so decoding
 * meets sizes the data cannot back. Pattern supplies a source, and MaxDifference gives the channel
 * error allowed for lossy formats.
 */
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

// Opaque Bgrx32 with blue fixed at 128; red and green step by 16 and wrap to 0 at column or row
// 16.
Bitmap Pattern(int w, int h) {
    Bitmap b(w, h, PixelFormat::Bgrx32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(
                x, y, platform::MakeArgb(255, std::uint8_t(x * 16), std::uint8_t(y * 16), std::uint8_t(128)));
    return b;
}

// Largest difference over all four channels; it reads b at a's size, so callers check that the
// sizes match first.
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
    // Writes the signature, the logical screen size, a four-entry global palette and a looping
    // application extension; Frame then appends images and Finish closes the stream.
    GifWriter(int w, int h, std::vector<ARGB> palette) : w_(w), h_(h) {
        Put("GIF89a");
        Word(w);
        Word(h);
        bytes_.push_back(0x81);  // global palette of 4 entries
        bytes_.push_back(0);
        bytes_.push_back(0);
        // Pads or cuts the palette to exactly the four entries the flag byte announces; unused
        // entries are written as black.
        palette.resize(4, 0);
        for (ARGB c : palette) {
            bytes_.push_back(platform::RedOf(c));
            bytes_.push_back(platform::GreenOf(c));
            bytes_.push_back(platform::BlueOf(c));
        }
        // Application extension (introducer 0x21, label 0xFF, 11-byte block) named NETSCAPE2.0,
        // whose sub-block sets a loop count of 0.
        bytes_.insert(bytes_.end(), {0x21, 0xFF, 0x0B});
        Put("NETSCAPE2.0");
        bytes_.insert(bytes_.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
    }
    void Frame(int colourIndex, int delayCs) {
        // Graphic control extension with a 4-byte block; the delay written next is in hundredths
        // of a second.
        bytes_.insert(bytes_.end(), {0x21, 0xF9, 0x04, 0x04});
        Word(delayCs);
        // A transparent index byte, the block terminator, then the image descriptor (0x2C)
        // covering the whole screen from (0,0).
        bytes_.insert(bytes_.end(), {0x00, 0x00, 0x2C});
        Word(0);
        Word(0);
        Word(w_);
        Word(h_);
        // No local palette and no interlacing.
        bytes_.push_back(0);
        bytes_.push_back(2);  // minimum code size
        std::vector<std::uint8_t> packed;
        std::uint32_t acc = 0;
        int bits = 0;
        // Packs each code into 3 bits, least significant bits first, and moves whole bytes out as
        // they fill.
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
            // With a minimum code size of 2, 4 is the clear code and 5 the end code; a 2 by 2
            // frame sends 4,1,1,4,1,1,5, seven codes in 21 bits, or three bytes.
            if (i % 2 == 0) code(4);
            code(colourIndex);
        }
        code(5);
        // The last partial byte holds the remaining bits, with zeros above them.
        if (bits) packed.push_back(std::uint8_t(acc));
        // Image data goes out in sub-blocks of at most 255 bytes, each prefixed with its length;
        // the zero-length block after them ends the image.
        for (size_t i = 0; i < packed.size(); i += 255) {
            size_t n = std::min<size_t>(255, packed.size() - i);
            bytes_.push_back(std::uint8_t(n));
            bytes_.insert(bytes_.end(), packed.begin() + long(i), packed.begin() + long(i + n));
        }
        bytes_.push_back(0);
    }
    std::vector<std::uint8_t> Finish() {
        // 0x3B is the GIF trailer.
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
    // Each format is checked by its leading signature bytes and by decoding back to the same size
    // within a tolerance; PNG and BMP must be exact, while lossy JPEG may differ by up to 24.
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
    // Every other pixel keeps the blank Bgra32 value, which reads back with alpha 0 after the PNG
    // round trip.
    src.SetPixel(1, 1, 0x80FF0000);
    std::vector<std::uint8_t> png, jpeg;
    ASSERT_TRUE(platform::EncodeImage(src, ImageType::Png, png));
    Bitmap back = platform::DecodeImage(png);
    EXPECT_EQ(back.PixelAt(1, 1), 0x80FF0000u);
    EXPECT_EQ(platform::AlphaOf(back.PixelAt(0, 0)), 0);
    ASSERT_TRUE(platform::EncodeImage(src, ImageType::Jpeg, jpeg));
    // JPEG has no alpha channel, so the decoded pixel is opaque.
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
    // Encoding a null bitmap fails and also empties the output, which held 1, 2 before.
    EXPECT_FALSE(platform::EncodeImage(Bitmap(), ImageType::Png, out));
    EXPECT_TRUE(out.empty());
}

// Bitwise CRC-32 in the reflected form that PNG chunks carry, so a rewritten header still passes
// its check.
std::uint32_t Crc32(const std::uint8_t* p, size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void PutBe32(std::vector<std::uint8_t>& v, size_t at, std::uint32_t x) {
    // Big-endian, as PNG stores its integers.
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = std::uint8_t(x >> (24 - 8 * i));
}

// A real PNG whose header claims another size (its checksum made right again).
std::vector<std::uint8_t> PngClaiming(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> png;
    EXPECT_TRUE(platform::EncodeImage(Pattern(16, 12), ImageType::Png, png));
    PutBe32(png, 16, w);  // IHDR data follows the signature, the length and the type
    PutBe32(png, 20, h);
    // The CRC covers chunk type and data, from byte 12 ('IHDR') for 4 + 13 = 17 bytes, and sits
    // right after them at byte 29.
    PutBe32(png, 29, Crc32(png.data() + 12, 17));
    return png;
}

// A real BMP whose header claims another size; the pixels stay the few the file holds.
std::vector<std::uint8_t> BmpClaiming(std::int32_t w, std::int32_t h) {
    std::vector<std::uint8_t> bmp;
    EXPECT_TRUE(platform::EncodeImage(Pattern(16, 12), ImageType::Bmp, bmp));
    for (int i = 0; i < 4; ++i) {
        // The width and height are little-endian signed 32-bit values at file offsets 18 and 22,
        // after the 14-byte file header; the negative and INT32_MIN heights reach the decoder
        // unchanged.
        bmp[18 + size_t(i)] = std::uint8_t(std::uint32_t(w) >> (8 * i));
        bmp[22 + size_t(i)] = std::uint8_t(std::uint32_t(h) >> (8 * i));
    }
    return bmp;
}

// A real JPEG whose frame header claims another size.
std::vector<std::uint8_t> JpegClaiming(std::uint16_t w, std::uint16_t h) {
    std::vector<std::uint8_t> jpeg;
    EXPECT_TRUE(platform::EncodeImage(Pattern(16, 12), ImageType::Jpeg, jpeg));
    // Finds the first baseline (0xC0) or progressive (0xC2) frame marker; after it come a 2-byte
    // length and a precision byte, then the big-endian height at +5 and width at +7. i + 9 < size
    // keeps +8 in range.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = std::uint8_t(h >> 8);
            jpeg[i + 6] = std::uint8_t(h);
            jpeg[i + 7] = std::uint8_t(w >> 8);
            jpeg[i + 8] = std::uint8_t(w);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

std::vector<std::uint8_t> GifClaiming(std::uint16_t w, std::uint16_t h) {
    GifWriter gif(2, 2, {0xFF000000, 0xFFFF0000});
    gif.Frame(1, 0);
    std::vector<std::uint8_t> bytes = gif.Finish();
    // The logical screen size is little-endian at bytes 6 to 9, right after the 6-byte signature;
    // the image descriptor keeps its 2 by 2 size.
    bytes[6] = std::uint8_t(w);
    bytes[7] = std::uint8_t(w >> 8);
    bytes[8] = std::uint8_t(h);
    bytes[9] = std::uint8_t(h >> 8);
    return bytes;
}

// Pictures come from the service and from a cache folder that another program writes: a header
// may claim a size no memory holds, and a file may be cut anywhere or damaged. Such a picture is
// refused before its pixels are made, and a cut or damaged one decodes to nothing or to a picture
// of the size its header gives.
TEST(ImageCodec, DamagedPicturesAndHugeClaimsDecodeToNothingOrToTheirOwnSize) {
    struct Claim {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } claims[] = {
        {"PNG 100000 x 100000", PngClaiming(100000, 100000)},
        {"PNG 2^31-1 x 1", PngClaiming(0x7FFFFFFF, 1)},
        {"PNG 0 x 0", PngClaiming(0, 0)},
        {"BMP 100000 x 100000", BmpClaiming(100000, 100000)},
        {"BMP 100000 x -100000", BmpClaiming(100000, -100000)},
        {"BMP 1 x INT_MIN", BmpClaiming(1, INT32_MIN)},
        {"JPEG 65000 x 65000", JpegClaiming(65000, 65000)},
        {"JPEG 0 x 0", JpegClaiming(0, 0)},
        {"GIF 65535 x 65535", GifClaiming(65535, 65535)},
    };
    // The headers are rewritten right: claiming the true size, each file is read whole.
    EXPECT_EQ(platform::DecodeImage(PngClaiming(16, 12)).Size(), (platform::SIZE{16, 12}));
    EXPECT_EQ(platform::DecodeImage(BmpClaiming(16, 12)).Size(), (platform::SIZE{16, 12}));
    EXPECT_EQ(platform::DecodeImage(JpegClaiming(16, 12)).Size(), (platform::SIZE{16, 12}));
    EXPECT_EQ(platform::DecodeImage(GifClaiming(2, 2)).Size(), (platform::SIZE{2, 2}));
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.what);
        // Both entry points must refuse every claim, the zero sizes included.
        EXPECT_TRUE(platform::DecodeImage(c.bytes).IsNull());
        EXPECT_TRUE(platform::DecodeImageFrames(c.bytes).empty());
    }

    std::vector<std::uint8_t> gif = GifClaiming(2, 2);
    std::vector<std::vector<std::uint8_t>> wholes(3);
    ASSERT_TRUE(platform::EncodeImage(Pattern(40, 30), ImageType::Png, wholes[0]));
    ASSERT_TRUE(platform::EncodeImage(Pattern(40, 30), ImageType::Jpeg, wholes[1]));
    ASSERT_TRUE(platform::EncodeImage(Pattern(40, 30), ImageType::Bmp, wholes[2]));
    // The 2 by 2 GIF joins the three 40 by 30 encodings; size is each whole file's decoded size,
    // the only one a cut or damaged copy may report.
    wholes.push_back(gif);
    for (const auto& whole : wholes) {
        const platform::SIZE size = platform::DecodeImage(whole).Size();
        // About 64 cut points per file: a 6400-byte file is cut every 100 bytes, and a file under
        // 128 bytes at every byte.
        const size_t step = std::max<size_t>(1, whole.size() / 64);
        for (size_t n = 0; n < whole.size(); n += step) {
            SCOPED_TRACE(::testing::Message() << whole.size() << " bytes cut at " << n);
            std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + long(n));
            // Every seventh byte from the later of the cut point and the middle of the file is
            // flipped with 0xA5, so n = 0 still damages only the second half.
            std::vector<std::uint8_t> damaged = whole;
            // Damage past the headers (in the second half): the size the header gives stays.
            for (size_t i = std::max(n, whole.size() / 2); i < damaged.size(); i += 7) damaged[i] ^= 0xA5;
            for (const auto* bytes : {&cut, &damaged}) {
                Bitmap b = platform::DecodeImage(*bytes);
                // A cut or damaged file may fail to decode, but any picture or frame it does give
                // must have the original size.
                if (!b.IsNull()) {
                    EXPECT_EQ(b.Size(), size);
                }
                for (const auto& frame : platform::DecodeImageFrames(*bytes))
                    EXPECT_EQ(frame.image.Size(), size);
            }
        }
    }
}

TEST(ImageCodec, AnimatedGifGivesEveryFrameWithItsDelay) {
    GifWriter gif(6, 4, {0xFF000000, 0xFFFF0000, 0xFF0000FF});
    gif.Frame(1, 10);
    gif.Frame(2, 25);
    gif.Frame(1, 5);
    std::vector<std::uint8_t> bytes = gif.Finish();

    std::vector<platform::ImageFrame> frames = platform::DecodeImageFrames(bytes);
    ASSERT_EQ(frames.size(), 3u);
    // Palette index 1 is red and index 2 is blue, so the frames fill every pixel red, then blue,
    // then red.
    const ARGB colours[] = {0xFFFF0000, 0xFF0000FF, 0xFFFF0000};
    // Delays written in hundredths of a second come back in milliseconds: 10 becomes 100.
    const int delays[] = {100, 250, 50};
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].image.Size(), (platform::SIZE{6, 4}));
        EXPECT_EQ(frames[i].image.PixelAt(0, 0), colours[i]) << i;
        EXPECT_EQ(frames[i].image.PixelAt(5, 3), colours[i]) << i;
        EXPECT_EQ(frames[i].delayMs, delays[i]) << i;
    }
    // DecodeImage of an animation gives its first frame.
    EXPECT_EQ(platform::DecodeImage(bytes).PixelAt(2, 2), 0xFFFF0000u);

    std::vector<std::uint8_t> png;
    ASSERT_TRUE(platform::EncodeImage(Pattern(3, 3), ImageType::Png, png));
    auto still = platform::DecodeImageFrames(png);
    ASSERT_EQ(still.size(), 1u);
    // A still picture comes back as one frame with a delay of 0.
    EXPECT_EQ(still[0].delayMs, 0);
}

TEST(ImageCodec, FilesTakeTheirTypeFromTheExtension) {
    // The folder is named after the process id, so each run has its own; it is removed at the end.
    fs::path dir = fs::temp_directory_path() / ("gfx_codec_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Bitmap src = Pattern(8, 8);
    // Extensions match in either case, and the non-ASCII name is built through u8path; an unknown
    // or missing extension is refused and no file is created.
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
        // The first two bytes on disk show which format the extension chose.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::uint8_t head[2] = {};
        ASSERT_EQ(std::fread(head, 1, 2, f), 2u);
        std::fclose(f);
        EXPECT_EQ(head[0], c.magic[0]) << c.name;
        EXPECT_EQ(head[1], c.magic[1]) << c.name;
    }
    // Loading a file that does not exist gives a null bitmap.
    EXPECT_TRUE(platform::LoadImageFile((dir / "missing.png").string()).IsNull());
    fs::remove_all(dir);
}

}  // namespace
