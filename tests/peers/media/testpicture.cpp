/*
 * Draws the test picture from a frame index alone, with no stored frames. Pixel decides each
 * colour, and DrawYuv and DrawBgra render it in the encoder's and the decoder's form. ReadNumber
 * recomputes the cell size from the width, so it can read a decoded picture without a TestPicture.
 */
#include "tests/peers/media/testpicture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace peers {

namespace {

// Saturated colours kept inside 16..235 after conversion, so nothing clips on the way back.
constexpr Rgb kBandColours[TestPicture::kBands] = {
    {235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
    {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {40, 40, 40},
};

uint8_t Clamp(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// BT.601 limited range, fixed point: what swscale inverts by default for untagged video.
uint8_t LumaOf(Rgb c) {
    return Clamp(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16);
}
uint8_t CbOf(Rgb c) {
    return Clamp(((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128);
}
uint8_t CrOf(Rgb c) {
    return Clamp(((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128);
}

}  // namespace

// Cell width is width / 16 rounded down to even, at least 2. For 720 columns, 45 & ~1 gives 44, so
// the strip is 44 rows high and the 16 cells cover 704 columns.
TestPicture::TestPicture(int width, int height)
    : width_(width), height_(height), cell_(std::max(2, (width / kNumberBits) & ~1)) {}

Rgb TestPicture::BandColour(int band) {
    return kBandColours[band % kBands];
}

Rgb TestPicture::Pixel(int64_t index, int x, int y) const {
    // Cells carry the index most significant bit first, so only its low 16 bits show; columns past
    // the last cell, 704 to 719 for a width of 720, are black.
    if (y < cell_) {
        const int bit = x / cell_;
        if (bit >= kNumberBits) return {16, 16, 16};
        const bool set = (index >> (kNumberBits - 1 - bit)) & 1;
        return set ? Rgb{235, 235, 235} : Rgb{16, 16, 16};
    }
    // Bands move down kScrollRows per frame and wrap. For a height of 1280, frame 2 shifts them by
    // 16 rows, so row 16 takes the colour row 0 had in frame 0; each band is height / 8, here 160
    // rows.
    const int64_t shifted = (y + height_ - (index * kScrollRows) % height_) % height_;
    const int band = static_cast<int>(shifted * kBands / height_);
    return kBandColours[band];
}

void TestPicture::DrawYuv(int64_t index, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                          int vStride) const {
    // Below the number strip a row is one colour: fill it whole, so a device can draw 30 large
    // pictures a second on a busy machine.
    for (int row = 0; row < height_; ++row) {
        uint8_t* line = y + static_cast<ptrdiff_t>(row) * yStride;
        if (row >= cell_) {
            std::memset(line, LumaOf(Pixel(index, 0, row)), width_);
            continue;
        }
        for (int col = 0; col < width_; ++col) line[col] = LumaOf(Pixel(index, col, row));
    }
    // Chroma takes the colour of the top-left pixel of each 2x2 block; the halved sizes round
    // down, so an odd last row or column gets no chroma of its own.
    for (int row = 0; row < height_ / 2; ++row) {
        uint8_t* lineU = u + static_cast<ptrdiff_t>(row) * uStride;
        uint8_t* lineV = v + static_cast<ptrdiff_t>(row) * vStride;
        if (row * 2 >= cell_) {
            const Rgb c = Pixel(index, 0, row * 2);
            std::memset(lineU, CbOf(c), width_ / 2);
            std::memset(lineV, CrOf(c), width_ / 2);
            continue;
        }
        for (int col = 0; col < width_ / 2; ++col) {
            const Rgb c = Pixel(index, col * 2, row * 2);
            lineU[col] = CbOf(c);
            lineV[col] = CrOf(c);
        }
    }
}

std::vector<uint8_t> TestPicture::DrawBgra(int64_t index) const {
    std::vector<uint8_t> out(static_cast<size_t>(width_) * height_ * 4);
    size_t i = 0;
    for (int row = 0; row < height_; ++row) {
        for (int col = 0; col < width_; ++col) {
            const Rgb c = Pixel(index, col, row);
            out[i++] = c.b;
            out[i++] = c.g;
            out[i++] = c.r;
            out[i++] = 255;
        }
    }
    return out;
}

int TestPicture::ReadNumber(const uint8_t* bgra, int width, int height) {
    // Samples the middle of each cell on the strip's middle row. The average of B, G and R is
    // compared with 128, between the 16 and 235 drawn, so a few levels of coding error do not flip
    // a bit.
    const int cell = std::max(2, (width / kNumberBits) & ~1);
    const int row = std::min(cell / 2, height - 1);
    int number = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        const int col = bit * cell + cell / 2;
        const uint8_t* p = bgra + (static_cast<size_t>(row) * width + col) * 4;
        const int luma = (p[0] + p[1] + p[2]) / 3;
        number = (number << 1) | (luma > 128 ? 1 : 0);
    }
    return number;
}

}  // namespace peers
