/*
 * Tests the captcha code: the four-character text drawn from a fixed pool, and the seeded 15-bit
 * generator it draws from. It also covers the 130 by 50 pixel array of 24-bit pixels, the BMP file
 * wrapped around it, and the check of typed text against shown text. MakeCaptcha with a seed is
 * deterministic, so tests regenerate a picture from a seed to compare it. The seedless overload is
 * matched by trying each second between two clock reads. Bitmap checks read header fields as
 * little-endian values and decode the file with QImage as a second, independent reader.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <set>

#include "skydesk/service/captcha.h"
#include "skydesk/service/seededrandom.h"

namespace {

// 130 pixels at 3 bytes each make 390 bytes, padded to 392 because BMP rows are multiples of four
// bytes.
constexpr size_t kPixelBytes = 19600;  // 392-byte rows, 50 of them
// The 54-byte file and info headers plus the 19600 pixel bytes.
constexpr size_t kFileBytes = 19654;

// Builds the value from the highest byte down, so bytes 0x36 0x00 0x00 0x00 at offset 10 read as
// 54.
uint32_t ReadLE(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
    return value;
}

TEST(CaptchaText, FourPoolCharactersWithoutZeroOrXAndSTwiceAsLikely) {
    const std::string pool(kCaptchaPool);
    // 61 positions but 60 distinct characters, since S appears twice.
    ASSERT_EQ(pool.size(), 61u);
    EXPECT_EQ(pool.find('0'), std::string::npos);
    EXPECT_EQ(pool.find('X'), std::string::npos);

    std::map<char, int> counts;
    // 20000 seeds times 4 characters make 80000 draws. With S at 2 of 61 positions it expects
    // about 2623 hits, against about 1311 for each other character. The bounds of 1.7 to 2.3 times
    // the others' mean leave room for chance.
    for (uint32_t seed = 0; seed < 20000; ++seed) {
        SeededRandom random(seed);
        const std::string text = MakeCaptchaText(random);
        ASSERT_EQ(text.size(), 4u) << seed;
        for (char ch : text) {
            ASSERT_NE(pool.find(ch), std::string::npos) << seed;
            ++counts[ch];
        }
    }
    // Every distinct character appears; S has two places in the pool.
    ASSERT_EQ(counts.size(), 60u);
    int othersTotal = 0, othersMax = 0;
    for (const auto& [ch, count] : counts) {
        if (ch == 'S') continue;
        othersTotal += count;
        othersMax = std::max(othersMax, count);
    }
    // The mean over the 59 characters other than S.
    const double othersMean = othersTotal / 59.0;
    EXPECT_GT(counts['S'], othersMax);
    EXPECT_GT(counts['S'], 1.7 * othersMean);
    EXPECT_LT(counts['S'], 2.3 * othersMean);
}

TEST(SeededRandom, FifteenBitValuesRepeatForASeed) {
    SeededRandom a(7), b(7), c(8);
    bool differs = false;
    int highest = 0;
    for (int i = 0; i < 1000; ++i) {
        // Two generators on seed 7 must give the same sequence, while seed 8 must differ somewhere
        // within 1000 values.
        const int value = a.next();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, SeededRandom::kMax);
        EXPECT_EQ(value, b.next());
        differs = differs || value != c.next();
        highest = std::max(highest, value);
    }
    EXPECT_TRUE(differs);
    EXPECT_GT(highest, 30000);  // the whole 15-bit range is used, not a narrower one
}

TEST(Captcha, PixelArrayAndBitmapFileLayout) {
    std::string text;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(MakeCaptcha(12345u, text, pixels));
    SeededRandom random(12345u);
    EXPECT_EQ(text, MakeCaptchaText(random));
    ASSERT_EQ(pixels.size(), kPixelBytes);
    // 390 pixel bytes padded to 392, so the last two bytes of every row must be zero.
    EXPECT_EQ(CaptchaRowBytes(130), 392);
    for (size_t row = 0; row < 50; ++row) {
        EXPECT_EQ(pixels[row * 392 + 390], 0) << row;
        EXPECT_EQ(pixels[row * 392 + 391], 0) << row;
    }

    const std::vector<uint8_t> file = CaptchaBitmapFile(pixels, kCaptchaWidth, kCaptchaHeight);
    ASSERT_EQ(file.size(), kFileBytes);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    struct Field {
        size_t offset;
        int size;
        uint32_t value;
    };
    // Fields in BMP order: file size 19654, two reserved zeros, pixel offset 54, info header size
    // 40, width 130, and height 50 (positive, so rows run bottom-up). Then one plane, 24 bits per
    // pixel, no compression, and zero for image size, both resolutions and both palette counts.
    const Field fields[] = {{2, 4, 19654}, {6, 2, 0},   {8, 2, 0},  {10, 4, 54}, {14, 4, 40},
                            {18, 4, 130},  {22, 4, 50}, {26, 2, 1}, {28, 2, 24}, {30, 4, 0},
                            {34, 4, 0},    {38, 4, 0},  {42, 4, 0}, {46, 4, 0},  {50, 4, 0}};
    for (const Field& field : fields)
        EXPECT_EQ(ReadLE(file, field.offset, field.size), field.value) << "offset " << field.offset;
    // The pixel bytes follow the 54-byte header unchanged.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 54));

    // Another decoder reads it back: bottom-up rows, blue green red.
    QImage image;
    ASSERT_TRUE(image.loadFromData(file.data(), static_cast<int>(file.size()), "BMP"));
    ASSERT_EQ(image.width(), 130);
    ASSERT_EQ(image.height(), 50);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 130; ++x) {
            // Row y of the decoded image is row 49 - y of the array, and each pixel's bytes are
            // blue, green, red.
            const uint8_t* bgr =
                pixels.data() + static_cast<size_t>(49 - y) * 392 + static_cast<size_t>(x) * 3;
            const QRgb rgb = image.pixel(x, y);
            ASSERT_EQ(qRed(rgb), bgr[2]) << x << "," << y;
            ASSERT_EQ(qGreen(rgb), bgr[1]) << x << "," << y;
            ASSERT_EQ(qBlue(rgb), bgr[0]) << x << "," << y;
        }
    }
    // For a person to look at.
    image.save("captcha_sample.png", "PNG");
}

// The characters are the only fully white strokes before the picture is inverted, so they are the
// only source of black samples (salt reuses the darkest value, black only when a character is
// there): a picture without them has no black sample at all, one with them several percent.
TEST(Captcha, CharactersAreDarkOnLight) {
    for (uint32_t seed : {1u, 99u, 2024u, 777777u}) {
        std::string text;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(MakeCaptcha(seed, text, pixels));
        size_t black = 0, light = 0, samples = 0;
        for (size_t row = 0; row < 50; ++row) {
            // Only the 390 pixel bytes of each row count, 19500 samples per picture. That needs
            // more than 780 black samples and more than 9750 light ones.
            for (size_t i = 0; i < 390; ++i) {
                const uint8_t v = pixels[row * 392 + i];
                black += v == 0;
                light += v >= 100;
                ++samples;
            }
        }
        EXPECT_GT(black, samples * 4 / 100) << seed << " " << text;
        EXPECT_GT(light, samples / 2) << seed << " " << text;
    }
}

TEST(Captcha, SameSeedSameBytesOtherSeedsDiffer) {
    std::string text1, text2;
    std::vector<uint8_t> pixels1, pixels2;
    ASSERT_TRUE(MakeCaptcha(42u, text1, pixels1));
    ASSERT_TRUE(MakeCaptcha(42u, text2, pixels2));
    EXPECT_EQ(text1, text2);
    EXPECT_EQ(pixels1, pixels2);

    std::set<std::string> texts;
    std::set<std::vector<uint8_t>> pictures;
    for (uint32_t seed = 1000; seed < 1010; ++seed) {
        std::string text;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(MakeCaptcha(seed, text, pixels));
        texts.insert(text);
        pictures.insert(pixels);
    }
    // Ten seeds must give ten distinct pictures, while one repeated four-character text among them
    // is tolerated.
    EXPECT_GE(texts.size(), 9u);
    EXPECT_EQ(pictures.size(), 10u);
}

TEST(Captcha, SeededWithTheCurrentSecond) {
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    std::string text;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(MakeCaptcha(text, pixels));
    const auto after = static_cast<uint32_t>(std::time(nullptr));
    bool matched = false;
    // The seedless call reads the clock once. Trying every second between the two reads around it,
    // usually one or two, must reproduce its text and pixels exactly.
    for (uint32_t seed = before; seed <= after && !matched; ++seed) {
        std::string seededText;
        std::vector<uint8_t> seededPixels;
        ASSERT_TRUE(MakeCaptcha(seed, seededText, seededPixels));
        matched = seededText == text && seededPixels == pixels;
    }
    EXPECT_TRUE(matched);
}

TEST(Captcha, BitmapFileRefusesAPixelArrayOfTheWrongSize) {
    EXPECT_TRUE(CaptchaBitmapFile(std::vector<uint8_t>(kPixelBytes - 1), 130, 50).empty());
    EXPECT_TRUE(CaptchaBitmapFile({}, 130, 50).empty());
    // A zero width is refused even with a full-size pixel array.
    EXPECT_TRUE(CaptchaBitmapFile(std::vector<uint8_t>(kPixelBytes), 0, 50).empty());
    // 3 pixels make 9 bytes, padded to 12; two rows give 24 pixel bytes after the 54-byte header.
    EXPECT_EQ(CaptchaBitmapFile(std::vector<uint8_t>(12 * 2), 3, 2).size(), 54u + 24u);  // 3 px: 12-byte rows
}

TEST(Captcha, TypedTextMatchesIgnoringAsciiCase) {
    struct Case {
        const wchar_t* shown;
        const wchar_t* typed;
        bool matches;
    };
    // A match needs the same length, with no trimming of spaces, and folds only ASCII letters. An
    // empty shown text matches nothing, not even an empty typed one.
    const Case cases[] = {
        {L"AB3k", L"ab3K", true},   {L"AB3k", L"AB3k", true},  {L"AB3k", L"ab3K ", false},
        {L"AB3k", L" ab3K", false}, {L"AB3k", L"AB3", false},  {L"AB3k", L"", false},
        {L"Sa9z", L"sA9Z", true},   {L"Sa9z", L"Sa8z", false}, {L"", L"", false},
        {L"ÄB3k", L"äB3k", false},  // only the ASCII letters fold
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CaptchaMatches(cases[i].shown, cases[i].typed), cases[i].matches) << "case " << i;
}

}  // namespace
