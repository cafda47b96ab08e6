/*
 * Checks platform::Bitmap: wrapping caller buffers, drawn on in place when writable and copied
 * first when const, quarter-turn rotation, conversion to padded 24-bit rows, blending versus
 * nearest stretching through Scaled and Canvas::DrawBitmap, clipped part copies, and pixel reads.
 * Where a test draws through a Canvas, the canvas lives inside braces and pixels are read only
 * after that scope ends. Expected values come either from PixelAt on the source or from byte
 * offsets worked out by hand.
 */
#include "platform/gfx/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gfx/canvas.h"

namespace {

using platform::ARGB;
using platform::Bitmap;
using platform::Canvas;
using platform::PixelFormat;
using platform::QuarterTurn;
using platform::RECT;

// Every pixel a different opaque colour, so a moved pixel is recognised by its value.
Bitmap Numbered(int w, int h) {
    // For the 3 by 2 pictures used here, red runs 0, 40, 80 across and green 0, 40 down, with
    // alpha always 255.
    Bitmap b(w, h, PixelFormat::Bgra32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, platform::MakeArgb(255, std::uint8_t(x * 40), std::uint8_t(y * 40), 7));
    return b;
}

TEST(Bitmap, WrappedFrameBufferIsDrawnInPlaceAsBgra) {
    // Four by three pixels of four bytes at a stride of 16, so the rows have no padding; every
    // byte starts at zero.
    std::vector<std::uint8_t> frame(4 * 3 * 4, 0);
    Bitmap b = Bitmap::Wrap(frame.data(), 4, 3, 16, PixelFormat::Bgrx32);
    ASSERT_FALSE(b.IsNull());
    // Bits must stay the caller's own buffer both before and after the canvas has drawn, so
    // wrapping neither copies nor reallocates.
    EXPECT_EQ(b.Bits(), frame.data());
    {
        Canvas c(b);
        // Right and bottom are exclusive, so only pixels (1,1) and (2,1) are filled.
        c.FillRect({1, 1, 3, 2}, 0xFF112233);
    }
    EXPECT_EQ(b.Bits(), frame.data());
    // Row 1, column 1 at a stride of 16 is byte (1*4+1)*4 = 20.
    const std::uint8_t* p = &frame[(1 * 4 + 1) * 4];
    EXPECT_EQ(p[0], 0x33);  // blue first
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
    EXPECT_EQ(p[3], 0xFF);
    EXPECT_EQ(frame[0], 0);  // outside the fill
    EXPECT_EQ(b.PixelAt(2, 1), 0xFF112233u);
    // Bgrx32 reads as opaque whatever the fourth byte holds, so the untouched zero bytes come back
    // as opaque black, not 0.
    EXPECT_EQ(b.PixelAt(3, 1), 0xFF000000u);
}

TEST(Bitmap, ConstBufferIsCopiedBeforeItIsDrawnOn) {
    const std::vector<std::uint8_t> frame(2 * 2 * 4, 0x40);
    // Before any drawing, the const wrap still points at the caller's bytes.
    Bitmap b = Bitmap::WrapConst(frame.data(), 2, 2, 8, PixelFormat::Bgra32);
    EXPECT_EQ(std::as_const(b).Bits(), frame.data());
    {
        Canvas c(b);
        // Drawing on a const-wrapped picture has to go to a private copy.
        c.Clear(0xFFFFFFFF);
    }
    EXPECT_EQ(b.PixelAt(0, 0), 0xFFFFFFFFu);
    // Every one of the caller's bytes keeps its 0x40 after the clear.
    for (auto v : frame) EXPECT_EQ(v, 0x40);
}

TEST(Bitmap, QuarterTurnsMoveEveryPixelClockwise) {
    const int w = 3, h = 2;
    Bitmap src = Numbered(w, h);
    // toX and toY give where source pixel (x, y) must land; for Cw90 that is (h-1-y, x), so with
    // w=3 and h=2, (0,0) lands at (1,0) and (2,1) lands at (0,2) of the 2 by 3 result.
    struct Case {
        QuarterTurn turn;
        int width, height;
        int (*toX)(int x, int y);
        int (*toY)(int x, int y);
    } cases[] = {
        {QuarterTurn::None, w, h, [](int x, int) { return x; }, [](int, int y) { return y; }},
        {QuarterTurn::Cw90, h, w, [](int, int y) { return h - 1 - y; }, [](int x, int) { return x; }},
        {QuarterTurn::Cw180, w, h, [](int x, int) { return w - 1 - x; },
         [](int, int y) { return h - 1 - y; }},
        {QuarterTurn::Cw270, h, w, [](int, int y) { return y; }, [](int x, int) { return w - 1 - x; }},
    };
    for (const auto& c : cases) {
        Bitmap turned = src.Rotated(c.turn);
        // Cw90 and Cw270 swap width and height; None and Cw180 keep them.
        ASSERT_EQ(turned.Width(), c.width) << int(c.turn);
        ASSERT_EQ(turned.Height(), c.height) << int(c.turn);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(turned.PixelAt(c.toX(x, y), c.toY(x, y)), src.PixelAt(x, y))
                    << "turn " << int(c.turn) << " pixel " << x << "," << y;
    }
}

TEST(Bitmap, Bgr24CopyHasPaddedRowsOfBlueGreenRed) {
    Bitmap src = Numbered(3, 2);
    Bitmap bgr = src.Converted(PixelFormat::Bgr24);
    ASSERT_EQ(bgr.Format(), PixelFormat::Bgr24);
    EXPECT_EQ(bgr.Stride(), 12);  // 9 bytes of pixels, padded to a multiple of 4
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Rows are reached by the padded stride and pixels by three bytes each.
            const std::uint8_t* p = bgr.Bits() + y * bgr.Stride() + x * 3;
            ARGB want = src.PixelAt(x, y);
            EXPECT_EQ(p[0], platform::BlueOf(want));
            EXPECT_EQ(p[1], platform::GreenOf(want));
            EXPECT_EQ(p[2], platform::RedOf(want));
        }
}

TEST(Bitmap, BilinearStretchBlendsNeighboursAndNearestDoesNot) {
    Bitmap src(2, 1, PixelFormat::Bgrx32);
    src.SetPixel(0, 0, 0xFF000000);
    src.SetPixel(1, 0, 0xFFFFFFFF);

    // Counts pixels whose red lies strictly between 20 and 235, values only a blend of the black
    // and white sources can give.
    auto gradeCount = [](const Bitmap& b) {
        int between = 0;
        for (int x = 0; x < b.Width(); ++x) {
            int v = platform::RedOf(b.PixelAt(x, 0));
            if (v > 20 && v < 235) ++between;
        }
        return between;
    };
    // Scaled blends by default: the end pixels stay near black and white, at least four between
    // them are grey, and red never falls from left to right.
    Bitmap scaled = src.Scaled(16, 1);
    ASSERT_EQ(scaled.Width(), 16);
    EXPECT_LT(platform::RedOf(scaled.PixelAt(0, 0)), 20);
    EXPECT_GT(platform::RedOf(scaled.PixelAt(15, 0)), 235);
    EXPECT_GE(gradeCount(scaled), 4);
    for (int x = 1; x < 16; ++x)
        EXPECT_GE(platform::RedOf(scaled.PixelAt(x, 0)), platform::RedOf(scaled.PixelAt(x - 1, 0)));

    // Without an interpolation argument DrawBitmap blends as Scaled does, while Nearest repeats
    // each source pixel and leaves no grey.
    Bitmap smooth(16, 1), sharp(16, 1);
    {
        Canvas c(smooth);
        c.DrawBitmap(src, {0, 0, 16, 1});
    }
    {
        Canvas c(sharp);
        c.DrawBitmap(src, {0, 0, 16, 1}, nullptr, 255, platform::Interpolation::Nearest);
    }
    EXPECT_GE(gradeCount(smooth), 4);
    EXPECT_EQ(gradeCount(sharp), 0);
}

TEST(Bitmap, PartCopiesAreClippedToThePicture) {
    Bitmap src = Numbered(3, 2);
    // The right edge of 10 is clipped to the width of 3, leaving columns 1 and 2.
    Bitmap part = src.Copy(RECT{1, 0, 10, 1});
    ASSERT_EQ(part.Width(), 2);
    ASSERT_EQ(part.Height(), 1);
    EXPECT_EQ(part.PixelAt(0, 0), src.PixelAt(1, 0));
    // A rectangle wholly outside the picture gives a null bitmap.
    EXPECT_TRUE(src.Copy(RECT{5, 5, 9, 9}).IsNull());
}

TEST(Bitmap, PixelsReadBackUnpremultiplied) {
    Bitmap b(2, 2);
    {
        Canvas c(b);
        // Half-transparent red drawn onto the blank default picture.
        c.FillRect({0, 0, 2, 2}, 0x80FF0000);
    }
    ARGB p = b.PixelAt(1, 1);
    EXPECT_EQ(platform::AlphaOf(p), 0x80);
    // Red comes back unpremultiplied, near 0xFF; the small tolerance allows for rounding at alpha
    // 0x80.
    EXPECT_GE(platform::RedOf(p), 0xFD);
    EXPECT_EQ(platform::GreenOf(p), 0);
    // out starts non-zero, and only the return value is checked; x=2 is one past the width.
    ARGB out = 1;
    EXPECT_FALSE(b.GetPixel(2, 0, out));
    EXPECT_FALSE(b.GetPixel(-1, 0, out));
}

}  // namespace
