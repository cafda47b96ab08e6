/*
 * Makes the captcha text and picture from one SeededRandom drawn in a fixed order: the four
 * characters, then each letter's offset and wave, then the noise shapes and speckles. One seed
 * therefore fixes every byte, and reordering any draw changes what a seed gives. The whole canvas
 * is waved just before each white letter is drawn onto it, so the first letter is waved three
 * times and the last not at all. Noise is ORed in, speckles are added and the picture is inverted,
 * and PixelArray gives the bottom-up array that CaptchaBitmapFile wraps in headers.
 */
#include "skydesk/service/captcha.h"

#include <CImg.h>

#include <cmath>
#include <ctime>
#include <exception>

#include "skydesk/service/seededrandom.h"

const char kCaptchaPool[] =
    "123456789"
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWYZ"
    "S";
// 9 digits, 26 lower-case, 25 upper-case and one more S make 61, the modulus MakeCaptchaText uses;
// the build fails if the literal and the constant disagree.
static_assert(sizeof(kCaptchaPool) - 1 == kCaptchaPoolSize, "the pool holds 61 characters");

namespace {

using Image = cimg_library::CImg<unsigned char>;

constexpr int kLetterStep = 30;  // left edges 4, 34, 64, 94
constexpr int kLetterLeft = 4;
constexpr unsigned kFontHeight = 40;
constexpr int kWaveAmplitude = 4;  // pixels a row moves at most
constexpr int kNoiseRounds = 3;
constexpr int kNoiseShapes = 10;
constexpr float kNoiseOpacity = 0.6f;
constexpr float kNoiseBlurSigma = 0.5f;
constexpr unsigned char kNoiseCeiling = 148;  // keeps the blurred noise paler than the letters
constexpr int kSaltPercent = 10;
// With these the pixel array starts at byte 54 of the file.
constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;

// Shifts every row of every channel by its own amount of a cosine wave; vacated pixels become 0.
void WaveRows(Image& canvas, float period, float alpha) {
    const int width = canvas.width();
    // The shifted row is built in a buffer, because shifting in place would read pixels that were
    // already moved.
    std::vector<unsigned char> row(static_cast<size_t>(width));
    for (int c = 0; c < canvas.spectrum(); ++c) {
        for (int y = 0; y < canvas.height(); ++y) {
            // The product is truncated toward zero, so the shift runs from -4 to 4: a cosine of
            // 0.9 gives 3, and pixel x then takes the value from x - 3, moving the row 3 pixels
            // right.
            const int shift = static_cast<int>(kWaveAmplitude * std::cos(y * period + alpha));
            for (int x = 0; x < width; ++x) {
                const int from = x - shift;
                row[static_cast<size_t>(x)] = (from >= 0 && from < width) ? canvas(from, y, 0, c) : 0;
            }
            for (int x = 0; x < width; ++x) canvas(x, y, 0, c) = row[static_cast<size_t>(x)];
        }
    }
}

Image LetterPicture(char letter, SeededRandom& random) {
    const unsigned char white = 255;
    const int x = static_cast<int>(2 + 8 * random.unit());
    const int y = static_cast<int>(12 * random.unit());
    const char text[2] = {letter, '\0'};
    Image single;
    // single starts empty, so draw_text sizes it to fit the text; the white one-channel letter is
    // then copied into each of the three channels, giving white on black. A unit() of 0.5 gives
    // the offset (6, 6).
    single.draw_text(x, y, "%s", &white, 0, 1.0f, kFontHeight, text);
    Image picture(single.width(), single.height(), 1, 3);
    for (int c = 0; c < 3; ++c) picture.draw_image(0, 0, 0, c, single);
    return picture;
}

Image NoiseLayer(SeededRandom& random) {
    Image layer(kCaptchaWidth, kCaptchaHeight, 1, 3, 0);
    for (int round = 0; round < kNoiseRounds; ++round) {
        if (round > 0) {
            // Before rounds two and three the shapes drawn so far are blurred along x and y and
            // rescaled to 0..148, so older shapes end softer and paler than those of the last
            // round, which stay unblurred.
            layer.deriche(kNoiseBlurSigma, 0, 'x').deriche(kNoiseBlurSigma, 0, 'y');
            layer.normalize(0, kNoiseCeiling);
        }
        for (int shape = 0; shape < kNoiseShapes; ++shape) {
            unsigned char colour[3];
            for (unsigned char& sample : colour)
                sample = static_cast<unsigned char>(128 + 127 * random.unit());
            if (random.unit() < 0.5) {
                const int cx = static_cast<int>(kCaptchaWidth * random.unit());
                const int cy = static_cast<int>(kCaptchaHeight * random.unit());
                const int radius = static_cast<int>(30 * random.unit());
                // ~0U is a full line pattern, and this overload draws only the circle's outline;
                // every colour channel is at least 128.
                layer.draw_circle(cx, cy, radius, colour, kNoiseOpacity, ~0U);
            } else {
                const int x0 = static_cast<int>(kCaptchaWidth * random.unit());
                const int y0 = static_cast<int>(kCaptchaHeight * random.unit());
                const int x1 = static_cast<int>(kCaptchaWidth * random.unit());
                const int y1 = static_cast<int>(kCaptchaHeight * random.unit());
                layer.draw_line(x0, y0, x1, y1, colour, kNoiseOpacity);
            }
        }
    }
    return layer;
}

void SaltAndPepper(Image& canvas, SeededRandom& random) {
    unsigned char lowest = 0;
    // max_min returns the largest sample and sets lowest to the smallest. Each sample, channel by
    // channel, has a 10% chance of becoming one of the two, so the speckles can be coloured.
    const unsigned char highest = canvas.max_min(lowest);
    for (unsigned char& sample : canvas) {
        if (100 * random.unit() < kSaltPercent) sample = random.unit() < 0.5 ? highest : lowest;
    }
}

std::vector<uint8_t> PixelArray(const Image& canvas) {
    const int rowBytes = CaptchaRowBytes(canvas.width());
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * canvas.height(), 0);
    for (int y = 0; y < canvas.height(); ++y) {
        // Rows are stored bottom-up, in blue, green, red order; the padding bytes keep the zero
        // the vector started with.
        uint8_t* out = pixels.data() + static_cast<size_t>(canvas.height() - 1 - y) * rowBytes;
        for (int x = 0; x < canvas.width(); ++x) {
            *out++ = canvas(x, y, 0, 2);
            *out++ = canvas(x, y, 0, 1);
            *out++ = canvas(x, y, 0, 0);
        }
    }
    return pixels;
}

void PutLE(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Adding width % 4 gives a multiple of 4 for any width, since 3w + w is 4w modulo 4; the width 130
// gives 390 + 2 = 392 bytes.
int CaptchaRowBytes(int width) {
    return 3 * width + width % 4;
}

std::string MakeCaptchaText(SeededRandom& random) {
    std::string text;
    for (int i = 0; i < kCaptchaLength; ++i) text += kCaptchaPool[random.next() % kCaptchaPoolSize];
    return text;
}

bool MakeCaptcha(std::string& text, std::vector<uint8_t>& pixels) {
    return MakeCaptcha(static_cast<uint32_t>(std::time(nullptr)), text, pixels);
}

bool MakeCaptcha(uint32_t seed, std::string& text, std::vector<uint8_t>& pixels) {
    // Both outputs are emptied first and set only once the whole picture is made, so an exception
    // from CImg leaves them empty.
    text.clear();
    pixels.clear();
    try {
        SeededRandom random(seed);
        const std::string chosen = MakeCaptchaText(random);

        Image canvas(kCaptchaWidth, kCaptchaHeight, 1, 3, 0);
        for (int k = 0; k < kCaptchaLength; ++k) {
            const Image letter = LetterPicture(chosen[static_cast<size_t>(k)], random);
            const float alpha = static_cast<float>(3 * random.unit());
            const float period = static_cast<float>(random.unit() / 7);
            WaveRows(canvas, period, alpha);
            canvas.draw_image(kLetterLeft + kLetterStep * k, 0, letter);
        }
        const Image layer = NoiseLayer(random);
        // ORing keeps the white letters white, so the noise can brighten only the black around
        // them.
        cimg_foroff(canvas, i) canvas[i] |= layer[i];
        SaltAndPepper(canvas, random);
        cimg_foroff(canvas, i) canvas[i] = static_cast<unsigned char>(255 - canvas[i]);

        pixels = PixelArray(canvas);
        text = chosen;
        return true;
    } catch (const std::exception&) {
        text.clear();
        pixels.clear();
        return false;
    }
}

// For 130 by 50 the file is 54 + 392 × 50 = 19654 bytes. A positive height in the header marks the
// rows as bottom-up, which is how PixelArray writes them.
std::vector<uint8_t> CaptchaBitmapFile(const std::vector<uint8_t>& pixels, int width, int height) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<size_t>(CaptchaRowBytes(width)) * static_cast<size_t>(height))
        return {};
    const size_t offset = kFileHeaderBytes + kInfoHeaderBytes;
    std::vector<uint8_t> file(offset + pixels.size(), 0);
    file[0] = 'B';
    file[1] = 'M';
    PutLE(file, 2, static_cast<uint32_t>(file.size()), 4);
    PutLE(file, 10, static_cast<uint32_t>(offset), 4);
    PutLE(file, 14, kInfoHeaderBytes, 4);
    PutLE(file, 18, static_cast<uint32_t>(width), 4);
    PutLE(file, 22, static_cast<uint32_t>(height), 4);
    PutLE(file, 26, 1, 2);
    PutLE(file, 28, 24, 2);
    // Compression, image size, resolutions and colour counts stay 0.
    std::copy(pixels.begin(), pixels.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    return file;
}

bool CaptchaMatches(const std::wstring& shown, const std::wstring& typed) {
    if (typed.empty() || shown.size() != typed.size()) return false;
    const auto upper = [](wchar_t ch) { return (ch >= L'a' && ch <= L'z') ? ch - L'a' + L'A' : ch; };
    for (size_t i = 0; i < shown.size(); ++i) {
        if (upper(shown[i]) != upper(typed[i])) return false;
    }
    return true;
}
