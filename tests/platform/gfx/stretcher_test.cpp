#include "platform/gfx/stretcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using platform::ARGB;
using platform::Bitmap;
using platform::PixelFormat;
using platform::QuarterTurn;
using platform::Stretcher;

// Every pixel a different opaque colour, so a moved pixel is recognised by its value.
Bitmap Numbered(int w, int h) {
    Bitmap b(w, h, PixelFormat::Bgrx32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, platform::MakeArgb(255, std::uint8_t(x * 40), std::uint8_t(y * 40), 7));
    return b;
}

// Pixel centres onto pixel centres, edges repeated. Row: the source's red values left to right;
// want: the stretched row's.
TEST(Stretcher, SamplesBilinearlyBetweenPixelCentres) {
    struct Case {
        const char* name;
        std::vector<int> row;
        int width;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"same size", {10, 200, 30}, 3, {10, 200, 30}},
        // Twice as wide: the outer halves repeat the edges, the inner ones are a quarter and three
        // quarters of the way.
        {"doubled", {0, 200}, 4, {0, 50, 150, 200}},
        {"halved", {0, 100, 200, 40}, 2, {50, 120}},
        {"one pixel", {77}, 5, {77, 77, 77, 77, 77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap src(int(c.row.size()), 2, PixelFormat::Bgrx32);
        for (int y = 0; y < 2; ++y)
            for (size_t x = 0; x < c.row.size(); ++x)
                src.SetPixel(int(x), y, 0xFF000000u | (ARGB(c.row[x]) << 16) | 0x0000FF00u | ARGB(y * 100));
        Bitmap out(c.width, 3, PixelFormat::Bgrx32);
        Stretcher stretcher;
        ASSERT_TRUE(stretcher.Draw(src, QuarterTurn::None, out));
        for (int x = 0; x < c.width; ++x) {
            SCOPED_TRACE(x);
            const ARGB top = out.PixelAt(x, 0), middle = out.PixelAt(x, 1), bottom = out.PixelAt(x, 2);
            EXPECT_NEAR(platform::RedOf(top), c.want[size_t(x)], 1);
            EXPECT_EQ(platform::GreenOf(top), 255);
            EXPECT_EQ(platform::AlphaOf(top), 255);
            // Rows 0 and 1 of the source (blue 0 and 100) stretched over three: 0, 50, 100.
            EXPECT_EQ(platform::BlueOf(top), 0);
            EXPECT_NEAR(platform::BlueOf(middle), 50, 1);
            EXPECT_EQ(platform::BlueOf(bottom), 100);
        }
    }
}

// Any source and target size, turned or not, against bilinear filtering worked out here in floating
// point: the row loops take several samples at a time and finish a row one by one, so widths
// around their steps (1 to 17), one-pixel sides, growing and shrinking are each a case. Weights
// have 1/64 steps: a sample sits within 1/128 of a pixel of its place, which moves a channel by at
// most 255/128 in each direction, and each of the two blends rounds; with neighbours as far apart
// as random pixels are, a channel may be 5 off. A pixel taken from the wrong place is far further.
constexpr double kBilinearTolerance = 5;
TEST(Stretcher, MatchesBilinearFilteringAtAnySize) {
    struct Case {
        int sw, sh;
        QuarterTurn turn;
        int tw, th;
    };
    const Case cases[] = {
        {720, 12, QuarterTurn::None, 574, 10},  // the video window's shrink
        {9, 6, QuarterTurn::None, 17, 13},      // growing, odd sizes
        {17, 5, QuarterTurn::None, 9, 3},       // shrinking, odd sizes
        {8, 8, QuarterTurn::None, 7, 1},        // one row out
        {5, 1, QuarterTurn::None, 11, 4},       // one row in
        {1, 5, QuarterTurn::None, 6, 9},        // one column in
        {6, 6, QuarterTurn::None, 1, 1},        // one pixel out
        {13, 7, QuarterTurn::None, 15, 2},      // eight, four and one at a time
        {13, 7, QuarterTurn::None, 16, 2},     {13, 7, QuarterTurn::None, 3, 2},
        {11, 7, QuarterTurn::Cw90, 5, 14},     {11, 7, QuarterTurn::Cw180, 23, 9},
        {11, 7, QuarterTurn::Cw270, 9, 17},    {1, 7, QuarterTurn::Cw90, 5, 3},  // turned into one row
        {40, 23, QuarterTurn::Cw270, 37, 41},  // more rows than one band of turned rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.sw << "x" << c.sh << " turned " << int(c.turn) << " to " << c.tw << "x" << c.th);
        Bitmap src(c.sw, c.sh, PixelFormat::Bgrx32);
        std::uint32_t seed = 12345;
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) {
                seed = seed * 1103515245u + 12345u;
                src.SetPixel(x, y, 0xFF000000u | (seed >> 8));
            }
        const Bitmap turned = src.Rotated(c.turn);
        Bitmap out(c.tw, c.th, PixelFormat::Bgrx32);
        Stretcher stretcher;
        ASSERT_TRUE(stretcher.Draw(src, c.turn, out));
        auto at = [](int i, int from, int to) {
            double v = (i + 0.5) * from / to - 0.5;
            return v < 0 ? 0.0 : v > from - 1 ? double(from - 1) : v;
        };
        for (int y = 0; y < c.th; ++y) {
            const double fy = at(y, turned.Height(), c.th);
            const int y0 = int(fy), y1 = std::min(y0 + 1, turned.Height() - 1);
            for (int x = 0; x < c.tw; ++x) {
                const double fx = at(x, turned.Width(), c.tw);
                const int x0 = int(fx), x1 = std::min(x0 + 1, turned.Width() - 1);
                const ARGB got = out.PixelAt(x, y);
                ASSERT_EQ(platform::AlphaOf(got), 255) << "pixel " << x << "," << y;
                for (int shift : {0, 8, 16}) {
                    auto ch = [&](int px, int py) {
                        return double((turned.PixelAt(px, py) >> shift) & 0xFF);
                    };
                    const double top = ch(x0, y0) + (ch(x1, y0) - ch(x0, y0)) * (fx - x0);
                    const double bottom = ch(x0, y1) + (ch(x1, y1) - ch(x0, y1)) * (fx - x0);
                    const double want = top + (bottom - top) * (fy - y0);
                    ASSERT_NEAR(double((got >> shift) & 0xFF), want, kBilinearTolerance)
                        << "pixel " << x << "," << y << " bits from " << shift;
                }
            }
        }
    }
}

// At the turned picture's own size the stretch moves pixels exactly as a quarter turn does, and
// stretching while turning gives what turning first and stretching after gives (rows read in
// order take the four-pixels-at-a-time blend, turned ones the pixel-by-pixel one).
TEST(Stretcher, TurnsAsTheQuarterTurnsDo) {
    const Bitmap src = Numbered(9, 6);
    for (QuarterTurn turn : {QuarterTurn::None, QuarterTurn::Cw90, QuarterTurn::Cw180, QuarterTurn::Cw270}) {
        SCOPED_TRACE(int(turn));
        const Bitmap turned = src.Rotated(turn);
        Bitmap same(turned.Width(), turned.Height(), PixelFormat::Bgrx32);
        Stretcher stretcher;
        ASSERT_TRUE(stretcher.Draw(src, turn, same));
        for (int y = 0; y < turned.Height(); ++y)
            for (int x = 0; x < turned.Width(); ++x)
                ASSERT_EQ(same.PixelAt(x, y), turned.PixelAt(x, y)) << "pixel " << x << "," << y;

        Bitmap direct(13, 10, PixelFormat::Bgrx32), afterTurn(13, 10, PixelFormat::Bgrx32);
        ASSERT_TRUE(stretcher.Draw(src, turn, direct));
        Stretcher other;
        ASSERT_TRUE(other.Draw(turned, QuarterTurn::None, afterTurn));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(direct.PixelAt(x, y), afterTurn.PixelAt(x, y)) << "pixel " << x << "," << y;
    }
}

// The video path's use: one target redrawn from frame after frame, a source with padded rows, a
// change of size or turn on the way. The target keeps its pixels' place and every pixel is opaque.
TEST(Stretcher, RedrawsItsTargetInPlaceAndFollowsChanges) {
    const int w = 4, h = 2, stride = 6 * 4;  // two spare pixels a row that must never be read
    std::vector<std::uint32_t> frame(size_t(stride / 4 * h), 0x00FF00FFu);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[size_t(y * stride / 4 + x)] = 0x40000000u | ARGB(x * 60 + y);
    const Bitmap src = Bitmap::WrapConst(reinterpret_cast<const std::uint8_t*>(frame.data()), w, h, stride,
                                         PixelFormat::Bgra32);
    Bitmap target(w, h, PixelFormat::Bgrx32);
    const std::uint8_t* pixels = target.Bits();
    Stretcher stretcher;
    for (int round = 0; round < 3; ++round) {
        frame[0] = 0x40000000u | ARGB(round * 10);
        ASSERT_TRUE(stretcher.Draw(src, QuarterTurn::None, target));
        EXPECT_EQ(target.Bits(), pixels);
        EXPECT_EQ(target.PixelAt(0, 0), 0xFF000000u | ARGB(round * 10));
        EXPECT_EQ(target.PixelAt(3, 1), 0xFF000000u | ARGB(3 * 60 + 1));
    }
    // Turned now, into a target of another shape: the tables follow.
    Bitmap tall(h, w, PixelFormat::Bgrx32);
    ASSERT_TRUE(stretcher.Draw(src, QuarterTurn::Cw90, tall));
    EXPECT_EQ(tall.PixelAt(0, 0), 0xFF000000u | ARGB(0 * 60 + 1));  // the source's bottom-left
    EXPECT_EQ(tall.PixelAt(1, 3), 0xFF000000u | ARGB(3 * 60 + 0));  // its top-right
    // And back to the first size.
    ASSERT_TRUE(stretcher.Draw(src, QuarterTurn::None, target));
    EXPECT_EQ(target.PixelAt(1, 0), 0xFF000000u | ARGB(60));
}

// A window repaints part of the picture's rectangle, which may reach outside the window: only
// the pixels inside the part (and the target) are written, each as the whole stretch has it.
TEST(Stretcher, WritesOnlyThePartAskedOfTheRectangle) {
    const Bitmap src = Numbered(9, 6);
    const struct {
        const char* name;
        QuarterTurn turn;
        platform::RECT dest, part;
    } cases[] = {
        {"inside", QuarterTurn::None, {2, 1, 9, 7}, {3, 2, 8, 5}},
        {"reaching outside", QuarterTurn::None, {-3, 2, 6, 12}, {0, 0, 10, 8}},
        {"turned, part wider than the rectangle", QuarterTurn::Cw90, {1, 0, 8, 8}, {0, 3, 10, 6}},
        {"turned the other way", QuarterTurn::Cw270, {0, 1, 10, 8}, {4, 1, 6, 8}},
        {"part outside the rectangle", QuarterTurn::None, {0, 0, 4, 4}, {5, 5, 10, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap whole(platform::RectWidth(c.dest), platform::RectHeight(c.dest), PixelFormat::Bgrx32);
        Stretcher reference;
        ASSERT_TRUE(reference.Draw(src, c.turn, whole));
        Bitmap target(10, 8, PixelFormat::Bgrx32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) target.SetPixel(x, y, 0xFF123456u);
        Stretcher stretcher;
        ASSERT_TRUE(stretcher.Draw(src, c.turn, target, c.dest, c.part));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool written = x >= c.part.left && x < c.part.right && y >= c.part.top &&
                                     y < c.part.bottom && x >= c.dest.left && x < c.dest.right &&
                                     y >= c.dest.top && y < c.dest.bottom;
                const ARGB want = written ? whole.PixelAt(x - c.dest.left, y - c.dest.top) : 0xFF123456u;
                ASSERT_EQ(target.PixelAt(x, y), want) << "pixel " << x << "," << y;
            }
    }
}

TEST(Stretcher, RefusesWhatItCannotDrawAndLeavesTheTarget) {
    Bitmap target(3, 3, PixelFormat::Bgrx32);
    target.SetPixel(1, 1, 0xFF123456u);
    Bitmap null;
    Stretcher stretcher;
    EXPECT_FALSE(stretcher.Draw(Bitmap(), QuarterTurn::None, target));
    EXPECT_FALSE(stretcher.Draw(Bitmap(2, 2, PixelFormat::Bgr24), QuarterTurn::None, target));
    EXPECT_FALSE(stretcher.Draw(Numbered(2, 2), QuarterTurn::None, null));
    Bitmap narrow(3, 3, PixelFormat::Bgr24);
    EXPECT_FALSE(stretcher.Draw(Numbered(2, 2), QuarterTurn::None, narrow));
    EXPECT_EQ(target.PixelAt(1, 1), 0xFF123456u);
}

}  // namespace
