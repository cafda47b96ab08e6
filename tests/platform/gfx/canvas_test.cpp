/*
 * Checks platform::Canvas drawing into a Bitmap: blended and replacing fills, rectangle frames,
 * lines, rounded shapes and the Region built from the same shape, gradients, pictures drawn with
 * constant alpha and a source part, and clipping. Two paths are compared pixel for pixel against a
 * reference. Tall fills are checked against QPainter on a QImage copy, and clipped stretched video
 * frames against one whole Stretcher result. Canvases live in their own scope or as temporaries,
 * and pixels are read only after they are gone. Near gives a per-channel tolerance where
 * antialiasing or rounding rules out exact values.
 */
#include "platform/gfx/canvas.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdlib>

namespace {

using platform::ARGB;
using platform::Bitmap;
using platform::Canvas;
using platform::PixelFormat;
using platform::QuarterTurn;
using platform::RECT;

// Compares all four 8-bit channels, alpha included; a single channel off by more than the
// tolerance fails the comparison.
bool Near(ARGB a, ARGB b, int tolerance = 2) {
    for (int shift : {0, 8, 16, 24})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) return false;
    return true;
}

Bitmap White(int w, int h) {
    Bitmap b(w, h);
    // The temporary canvas ends with this statement, before the bitmap is returned.
    Canvas(b).Clear(0xFFFFFFFF);
    return b;
}

TEST(Canvas, FillsBlendByTheirAlphaAndClearReplaces) {
    Bitmap b = White(10, 10);
    {
        Canvas c(b);
        // Half-transparent red over white keeps red at 255 and takes green and blue to about
        // 255*127/255 = 127, hence 0xFFFF7F7F within Near's tolerance.
        c.FillRect({0, 0, 5, 10}, 0x80FF0000);
        c.FillRect({5, 0, 10, 10}, 0xFF00FF00);
    }
    EXPECT_TRUE(Near(b.PixelAt(2, 5), 0xFFFF7F7F)) << std::hex << b.PixelAt(2, 5);
    EXPECT_EQ(b.PixelAt(7, 5), 0xFF00FF00u);
    {
        Canvas c(b);
        // Clear replaces rather than blends: a fully transparent colour leaves 0, not the green
        // beneath.
        c.Clear(0x00000000);
    }
    EXPECT_EQ(b.PixelAt(7, 5), 0u);
}

TEST(Canvas, FrameRectDrawsOnlyItsBorderInsideTheRectangle) {
    Bitmap b = White(12, 12);
    // A width of 1 inside {2,3,10,9} puts the border on columns 2 and 9 and rows 3 and 8, because
    // right and bottom are exclusive; the probes test both sides of each edge.
    Canvas(b).FrameRect({2, 3, 10, 9}, 0xFFFF0000, 1);
    struct Probe {
        int x, y;
        bool red;
    } probes[] = {
        {2, 3, true},  {9, 3, true},  {2, 8, true},   {9, 8, true},  {5, 3, true},  {2, 6, true},
        {3, 4, false}, {8, 7, false}, {10, 3, false}, {2, 9, false}, {1, 3, false}, {5, 2, false},
    };
    for (const auto& p : probes) EXPECT_EQ(b.PixelAt(p.x, p.y) == 0xFFFF0000u, p.red) << p.x << "," << p.y;
}

TEST(Canvas, LinesIncludeBothEnds) {
    Bitmap b = White(10, 10);
    {
        Canvas c(b);
        // Both endpoints are drawn, unlike the exclusive right and bottom of rectangles.
        c.DrawLine({1, 2}, {8, 2}, 0xFF0000FF);
        c.DrawLine({4, 4}, {4, 8}, 0xFF0000FF);
    }
    for (int x = 1; x <= 8; ++x) EXPECT_EQ(b.PixelAt(x, 2), 0xFF0000FFu) << x;
    for (int y = 4; y <= 8; ++y) EXPECT_EQ(b.PixelAt(4, y), 0xFF0000FFu) << y;
    EXPECT_EQ(b.PixelAt(0, 2), 0xFFFFFFFFu);
    EXPECT_EQ(b.PixelAt(9, 2), 0xFFFFFFFFu);
    EXPECT_EQ(b.PixelAt(4, 9), 0xFFFFFFFFu);
    EXPECT_EQ(b.PixelAt(4, 3), 0xFFFFFFFFu);
}

TEST(Canvas, RoundRectanglesLeaveTheirCornersAndRegionsAgree) {
    Bitmap b(40, 30);
    // The picture starts blank, so the corners cut by the 16 by 16 rounding stay 0 while the edge
    // midpoints and the centre are filled.
    Canvas(b).FillRoundRect({0, 0, 40, 30}, 16, 16, 0xFF262626);
    EXPECT_EQ(b.PixelAt(0, 0), 0u);
    EXPECT_EQ(b.PixelAt(39, 29), 0u);
    EXPECT_EQ(b.PixelAt(20, 15), 0xFF262626u);
    EXPECT_EQ(b.PixelAt(20, 0), 0xFF262626u);
    EXPECT_EQ(b.PixelAt(0, 15), 0xFF262626u);

    // The region agrees with the fill at the same probes; (40,15) lies just past the exclusive
    // right edge.
    platform::Region r = platform::Region::RoundRect({0, 0, 40, 30}, 16, 16);
    EXPECT_TRUE(r.Contains({20, 15}));
    EXPECT_TRUE(r.Contains({0, 15}));
    EXPECT_FALSE(r.Contains({0, 0}));
    EXPECT_FALSE(r.Contains({39, 29}));
    EXPECT_FALSE(r.Contains({40, 15}));
    EXPECT_EQ(r.Bounds(), (RECT{0, 0, 40, 30}));
}

TEST(Canvas, FrameRoundRectLeavesTheInsideAlone) {
    Bitmap b = White(40, 30);
    Canvas(b).FrameRoundRect({0, 0, 40, 30}, 10, 10, 0xFF000000, 2);
    EXPECT_EQ(b.PixelAt(20, 15), 0xFFFFFFFFu);
    // A bound rather than an exact value leaves room for antialiasing on the 2-pixel frame.
    EXPECT_LT(platform::RedOf(b.PixelAt(20, 0)), 60);
    EXPECT_LT(platform::RedOf(b.PixelAt(39, 15)), 60);
}

TEST(Canvas, GradientsRunFromTheFirstToTheLastRow) {
    Bitmap b(4, 20);
    {
        Canvas c(b);
        // Vertical by default: row 0 takes the first colour, row 19 the last, and red never rises
        // going down.
        c.FillGradient({0, 0, 4, 20}, 0xFFF5F5F5, 0xFFE2E2E2);
    }
    Bitmap h(20, 4);
    // false turns the gradient to run from left to right.
    Canvas(h).FillGradient({0, 0, 20, 4}, 0xFF000000, 0xFFFFFFFF, false);
    EXPECT_TRUE(Near(b.PixelAt(0, 0), 0xFFF5F5F5, 1));
    EXPECT_TRUE(Near(b.PixelAt(3, 19), 0xFFE2E2E2, 1));
    for (int y = 1; y < 20; ++y)
        EXPECT_LE(platform::RedOf(b.PixelAt(1, y)), platform::RedOf(b.PixelAt(1, y - 1)));
    EXPECT_TRUE(Near(h.PixelAt(0, 2), 0xFF000000, 1));
    EXPECT_TRUE(Near(h.PixelAt(19, 2), 0xFFFFFFFF, 1));
    // Column 10's centre lies 10.5/20 of the way across, about 255*10.5/20 = 134 = 0x86; the wide
    // tolerance covers how the end colours are placed.
    EXPECT_TRUE(Near(h.PixelAt(10, 2), 0xFF868686, 12));
}

TEST(Canvas, PicturesBlendWithConstantAlphaAndTakeTheirSourcePart) {
    Bitmap picture(4, 2, PixelFormat::Bgrx32);
    // Left half white and right half green, each drawn by its own temporary canvas.
    Canvas(picture).FillRect({0, 0, 2, 2}, 0xFFFFFFFF);
    Canvas(picture).FillRect({2, 0, 4, 2}, 0xFF00FF00);

    Bitmap b(8, 8);
    Canvas(b).Clear(0xFF000000);
    RECT left{0, 0, 2, 2};
    {
        Canvas c(b);
        // The white 2 by 2 part drawn at alpha 128 over black gives a grey near 0x80 across the
        // top half.
        c.DrawBitmap(picture, {0, 0, 8, 4}, &left, 128);
        // With Nearest, the whole picture in the bottom half gives columns 0 to 3 white and 4 to 7
        // green.
        c.DrawBitmap(picture, {0, 4, 8, 8}, nullptr, 255, platform::Interpolation::Nearest);
    }
    EXPECT_TRUE(Near(b.PixelAt(4, 2), 0xFF808080, 2)) << std::hex << b.PixelAt(4, 2);
    EXPECT_EQ(b.PixelAt(1, 6), 0xFFFFFFFFu);
    EXPECT_EQ(b.PixelAt(6, 6), 0xFF00FF00u);
}

TEST(Canvas, ClipLimitsDrawingUntilReset) {
    Bitmap b = White(10, 10);
    {
        Canvas c(b);
        // The two intersections, one by RECT and one by Region, leave {0,0,5,5}, so of the probes
        // only (2,2) is filled by the first fill.
        c.IntersectClip(RECT{0, 0, 5, 10});
        c.IntersectClip(platform::Region::FromRect({0, 0, 10, 5}));
        c.FillRect({0, 0, 10, 10}, 0xFF000000);
        c.ResetClip();
        // After ResetClip nothing limits drawing, so this corner pixel is filled.
        c.FillRect({9, 9, 10, 10}, 0xFF000000);
    }
    EXPECT_EQ(b.PixelAt(2, 2), 0xFF000000u);
    EXPECT_EQ(b.PixelAt(7, 2), 0xFFFFFFFFu);
    EXPECT_EQ(b.PixelAt(2, 7), 0xFFFFFFFFu);
    EXPECT_EQ(b.PixelAt(9, 9), 0xFF000000u);
}

// Tall fills (a window's shadow band runs down the whole window) are handed over in bands of
// rows: the pixels are those of one fill, under any clip, at every band's edge.
TEST(Canvas, TallFillsGiveThePixelsOfOneFill) {
    // The last case fills rows 250 to 299, below the clip's bottom of 240, so it must leave every
    // pixel white.
    const struct {
        const char* name;
        RECT fill;
        ARGB color;
        bool clipped;
    } cases[] = {
        {"thin translucent strip", {3, 0, 4, 300}, 0x40102030, false},
        {"wide opaque block", {0, 10, 40, 290}, 0xFF405060, false},
        {"translucent under a rounded clip", {0, 0, 40, 300}, 0x80FF0000, true},
        {"outside the clip", {30, 250, 40, 300}, 0x80FF0000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap drawn = White(40, 300);
        // The reference starts as a copy of the same white picture, so both sides begin alike.
        QImage reference = drawn.Copy().Image();
        // Not a rectangle: the clip's rounded corners cross the bands.
        const platform::Region clip = platform::Region::RoundRect({0, 20, 35, 240}, 30, 30);
        {
            Canvas canvas(drawn);
            if (c.clipped) canvas.IntersectClip(clip);
            canvas.FillRect(c.fill, c.color);
        }
        {
            QPainter p(&reference);
            // Get() yields what setClipRegion accepts, so QPainter is given the same rounded clip.
            if (c.clipped) p.setClipRegion(clip.Get());
            p.fillRect(
                QRect(c.fill.left, c.fill.top, platform::RectWidth(c.fill), platform::RectHeight(c.fill)),
                QColor::fromRgba(c.color));
        }
        // The QPainter result is read back as a Bitmap, so both sides are compared exactly through
        // PixelAt.
        const Bitmap want(reference);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(drawn.PixelAt(x, y), want.PixelAt(x, y)) << "pixel " << x << "," << y;
    }
}

// A video frame painted on a window: written straight into the canvas's picture under a clip of
// one rectangle, drawn through a scratch picture under any other clip, with the same pixels
// either way, and nothing outside the clip.
TEST(Canvas, StretchedPicturesLandInsideTheClipAlone) {
    Bitmap frame(6, 4, PixelFormat::Bgrx32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            frame.SetPixel(x, y, platform::MakeArgb(255, std::uint8_t(x * 40), std::uint8_t(y * 60), 9));
    const RECT dest{4, 3, 34, 23};
    Bitmap whole(30, 20, PixelFormat::Bgrx32);
    platform::Stretcher reference;
    // The whole turned frame stretched to 30 by 20, the size of dest, gives the expected pixel at
    // each offset inside dest.
    ASSERT_TRUE(reference.Draw(frame, QuarterTurn::Cw90, whole));
    const struct {
        const char* name;
        platform::Region clip;
    } cases[] = {
        {"one rectangle", platform::Region::FromRect({10, 0, 40, 15})},
        {"rounded", platform::Region::RoundRect({0, 5, 30, 30}, 12, 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = White(40, 30);
        // Kept to check that drawing does not move the canvas's pixels.
        const std::uint8_t* pixels = b.Bits();
        platform::Stretcher stretcher;
        {
            Canvas canvas(b);
            canvas.IntersectClip(c.clip);
            canvas.DrawStretched(frame, QuarterTurn::Cw90, dest, stretcher);
        }
        EXPECT_EQ(b.Bits(), pixels);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // A pixel may change only inside both dest and the clip; everywhere else it must
                // stay white.
                const bool inside = x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom &&
                                    c.clip.Contains({x, y});
                const ARGB want = inside ? whole.PixelAt(x - dest.left, y - dest.top) : 0xFFFFFFFFu;
                ASSERT_EQ(b.PixelAt(x, y), want) << "pixel " << x << "," << y;
            }
    }
}

}  // namespace
