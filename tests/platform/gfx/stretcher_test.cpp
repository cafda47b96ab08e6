#include "platform/gfx/stretcher.h"

#include <gtest/gtest.h>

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
