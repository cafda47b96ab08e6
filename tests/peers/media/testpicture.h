#pragma once
// The picture every simulated device shows: eight coloured bands that scroll down a few rows per
// frame, under a strip that carries the frame number as sixteen black or white cells. Flat
// colours survive H.264 almost untouched, so a decoded picture can be compared with the one that
// was drawn, and the number strip tells which frame a decoded picture is even after drops.

#include <cstdint>
#include <vector>

namespace peers {

struct Rgb {
    uint8_t r, g, b;
};

class TestPicture {
public:
    static constexpr int kBands = 8;
    static constexpr int kNumberBits = 16;
    // Rows the bands move per frame; even, so the chroma rows move with them.
    static constexpr int kScrollRows = 8;

    TestPicture(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Rows of the number strip at the top of the picture.
    int StripRows() const { return cell_; }

    // Colour of pixel (x, y) of frame `index`, as drawn.
    Rgb Pixel(int64_t index, int x, int y) const;
    static Rgb BandColour(int band);

    // The picture as planar YUV 4:2:0, limited-range BT.601, the form the encoder takes.
    void DrawYuv(int64_t index, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                 int vStride) const;
    // The picture as BGRA rows of width * 4 bytes: what a decoder should give back.
    std::vector<uint8_t> DrawBgra(int64_t index) const;

    // Reads the frame number back from BGRA rows (stride width * 4); the low 16 bits of the index.
    static int ReadNumber(const uint8_t* bgra, int width, int height);

private:
    int width_;
    int height_;
    int cell_;  // width of one number cell, also the height of the strip
};

}  // namespace peers
