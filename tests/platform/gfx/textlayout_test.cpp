/*
 * Tests text layout and drawing: CJK font fallback, measuring, word wrap, prefix ampersands,
 * alignment, clipping, end ellipsis, and what DrawText returns. Drawing tests render white text on
 * an opaque black bitmap through Drawn, then use Ink to find the box of changed pixels, so
 * position is judged by visible ink rather than by metrics. Measuring tests call MeasureText or
 * LayoutText directly and compare heights with whole multiples of f.LineHeight().
 */
#include "platform/gfx/textlayout.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <string>

#include "platform/gfx/canvas.h"

namespace {

using namespace platform;

// Bounding box of every pixel that differs from the background; empty when nothing was drawn.
RECT Ink(const Bitmap& b, ARGB background) {
    // The box starts inverted (left at the width, right at 0), so the first differing pixel sets
    // all four edges. One lit pixel at (3, 4) gives {3, 4, 4, 5}. If no pixel differs, the box
    // stays inverted, is empty, and RECT{} is returned.
    RECT r{b.Width(), b.Height(), 0, 0};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.PixelAt(x, y) != background) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return IsRectEmpty(r) ? RECT{} : r;
}

// The clear colour equals the background tests pass to Ink, so every pixel DrawText touches counts
// as ink.
Bitmap Drawn(int w, int h, std::wstring_view text, const Font& font, RECT rect, unsigned format) {
    Bitmap b(w, h);
    Canvas c(b);
    c.Clear(0xFF000000);
    c.DrawText(text, font, rect, format, 0xFFFFFFFF);
    return b;
}

const std::wstring kSentence = L"The quick brown fox jumps over the lazy dog and keeps running far away";
const std::wstring kChinese = L"文本已复制到云手机剪贴板，截图已保存，请检查网络连接或尝试重启软件。";

TEST(Text, WindowsFacesFallBackToAnInstalledCjkFont) {
    // Two Windows face names and one unknown name must all resolve to the same CJK fallback family
    // and cover sample Chinese code points. The streamed face length only labels a failure.
    for (const wchar_t* face : {L"微软雅黑", L"宋体", L"NoSuchFace"}) {
        Font f(face, 16);
        EXPECT_EQ(f.Family(), CjkFallbackFamily().toStdWString()) << f.Face().size();
        QFontMetrics fm(f.Get());
        EXPECT_TRUE(fm.inFontUcs4(0x4E2D));  // 中
        EXPECT_TRUE(fm.inFontUcs4(0x7C98));  // 粘
    }
    // Point sizes scale by 4/3 into pixels: 12 pt gives 16 px and 9 pt gives 12 px.
    EXPECT_EQ(Font::FromPoints(L"宋体", 12).PixelHeight(), 16);
    EXPECT_EQ(Font::FromPoints(L"微软雅黑", 9).PixelHeight(), 12);
    // A face outside the fallback case is expected to keep its own family.
    EXPECT_TRUE(Font(L"DejaVu Sans", 12).Family() == L"DejaVu Sans");
}

TEST(Text, ChineseCharactersAreDrawnAsTheirOwnGlyphs) {
    Font f(L"微软雅黑", 20);
    const unsigned fmt = DT_SINGLELINE | DT_NOPREFIX;
    Bitmap zhong = Drawn(30, 30, L"中", f, {2, 2, 28, 28}, fmt);
    Bitmap wen = Drawn(30, 30, L"文", f, {2, 2, 28, 28}, fmt);
    RECT ink = Ink(zhong, 0xFF000000);
    EXPECT_GT(RectWidth(ink), 10);
    EXPECT_GT(RectHeight(ink), 10);
    // Counts pixels where the two glyph renderings disagree. More than 40 shows two distinct
    // shapes rather than one shared placeholder.
    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) differing += zhong.PixelAt(x, y) != wen.PixelAt(x, y);
    EXPECT_GT(differing, 40);  // missing glyphs would all be the same box
}

TEST(Text, MeasuringOneLineKeepsTheTopLeftCorner) {
    Font f(L"宋体", 16);
    // A zero-size rectangle at (5, 7). Single-line measuring must grow right and bottom while left
    // and top stay put.
    RECT a{5, 7, 5, 7};
    int h = MeasureText(L"Hi", f, a, DT_SINGLELINE);
    RECT b{5, 7, 5, 7};
    MeasureText(L"Hi there, longer", f, b, DT_SINGLELINE);
    EXPECT_EQ(h, f.LineHeight());
    EXPECT_EQ(a.left, 5);
    EXPECT_EQ(a.top, 7);
    EXPECT_EQ(a.bottom, 7 + f.LineHeight());
    EXPECT_GT(RectWidth(a), 5);
    EXPECT_GT(RectWidth(b), RectWidth(a));
    RECT e{0, 0, 100, 100};
    // Empty text measures to height 0 and collapses the rectangle to all zeros.
    EXPECT_EQ(MeasureText(L"", f, e, DT_WORDBREAK), 0);
    EXPECT_EQ(e, (RECT{0, 0, 0, 0}));
}

// The toast measures its text in a 240-pixel-wide rectangle and sizes itself to the result.
TEST(Text, WordBreakWrapsAtTheWidthAndLongWordsRunPast) {
    Font f = Font::FromPoints(L"宋体", 12);
    // The toast's flags. DT_CALCRECT measures only, and DT_WORDBREAK wraps at the 240-pixel width.
    const unsigned toast = DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;
    struct Case {
        std::wstring text;
        int minLines, maxLines;
        bool wider;
    } cases[] = {
        {L"Saved.", 1, 1, false},
        {kSentence, 2, 4, false},
        {kChinese, 2, 4, false},
        {L"Create Directory error.", 1, 1, false},
        {std::wstring(60, L'W'), 1, 1, true},
        {L"a\nb\n\nc", 4, 4, false},
    };
    for (const auto& c : cases) {
        RECT r{0, 0, 240, 0};
        int h = MeasureText(c.text, f, r, toast);
        // Integer division gives the line count. The next check asserts the height is a whole
        // number of lines, so the division loses nothing.
        int lines = h / f.LineHeight();
        EXPECT_EQ(h % f.LineHeight(), 0);
        EXPECT_EQ(r.bottom, h);
        EXPECT_GE(lines, c.minLines) << lines;
        EXPECT_LE(lines, c.maxLines) << lines;
        // Only the 60-W case may widen past 240: it has no break point, so it runs past the width
        // instead of being split.
        EXPECT_EQ(r.right > 240, c.wider) << r.right;
        EXPECT_GT(r.right, 0);
    }
    RECT one{0, 0, 240, 0};
    // DT_SINGLELINE ignores the width, so the whole sentence stays on one line and exceeds 240.
    MeasureText(kSentence, f, one, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(one.right, 240);
    EXPECT_EQ(one.bottom, f.LineHeight());
}

TEST(Text, PrefixAmpersandsAreHiddenUnlessNoPrefix) {
    Font f(L"微软雅黑", 14);
    auto width = [&](const wchar_t* s, unsigned extra) {
        RECT r{0, 0, 0, 0};
        MeasureText(s, f, r, DT_SINGLELINE | extra);
        return r.right;
    };
    // A lone ampersand is hidden. A doubled one shows as a single ampersand, matching DT_NOPREFIX
    // on "a&b". With DT_NOPREFIX the ampersand is drawn and adds width.
    EXPECT_EQ(width(L"&File", 0), width(L"File", 0));
    EXPECT_EQ(width(L"a&&b", 0), width(L"a&b", DT_NOPREFIX));
    EXPECT_GT(width(L"&File", DT_NOPREFIX), width(L"File", 0));
}

TEST(Text, CentredTextSitsInTheMiddleOfItsRectangle) {
    Font f(L"微软雅黑", 16);
    const RECT box{20, 10, 180, 70};
    struct Case {
        unsigned format;
        int expectLeft, expectRight;  // -1: not checked
    } cases[] = {
        {DT_CENTER | DT_VCENTER | DT_SINGLELINE, -1, -1},
        {DT_CENTER | DT_VCENTER | DT_NOCLIP, -1, -1},
    };
    for (const auto& c : cases) {
        Bitmap b = Drawn(200, 80, L"设备编号 Ab", f, box, c.format);
        RECT ink = Ink(b, 0xFF000000);
        ASSERT_FALSE(IsRectEmpty(ink));
        // Left margin minus right margin of the ink; zero means centred. Ink spanning 60..140 in
        // the box 20..180 gives 40 − 40 = 0. The vertical tolerance is larger because glyph ink
        // does not fill the line height.
        int dx = (ink.left - box.left) - (box.right - ink.right);
        int dy = (ink.top - box.top) - (box.bottom - ink.bottom);
        EXPECT_LE(std::abs(dx), 4) << c.format;
        EXPECT_LE(std::abs(dy), 6) << c.format;
    }
    Bitmap right = Drawn(200, 80, L"Ab", f, box, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    RECT ink = Ink(right, 0xFF000000);
    EXPECT_GE(ink.right, box.right - 3);
    EXPECT_LE(ink.right, box.right);
    // Bottom alignment puts the ink in the lower half of the last line's height above box.bottom.
    EXPECT_GE(ink.bottom, box.bottom - f.LineHeight() / 2);
}

TEST(Text, ClippedUnlessNoClip) {
    Font f(L"宋体", 16);
    const RECT box{10, 10, 40, 30};
    Bitmap clipped = Drawn(200, 40, kSentence, f, box, DT_SINGLELINE);
    Bitmap loose = Drawn(200, 40, kSentence, f, box, DT_SINGLELINE | DT_NOCLIP);
    RECT a = Ink(clipped, 0xFF000000), b = Ink(loose, 0xFF000000);
    // Clipped ink stays inside the box, while DT_NOCLIP lets the same sentence run past x = 100.
    EXPECT_LE(a.right, box.right);
    EXPECT_GE(a.left, box.left);
    EXPECT_GT(b.right, 100);
}

TEST(Text, EndEllipsisCutsWhatDoesNotFit) {
    Font f(L"微软雅黑", 14);
    const RECT narrow{0, 0, 120, 20};
    TextBlock one = LayoutText(kSentence, f, narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
    ASSERT_EQ(one.lines.size(), 1u);
    // 0x2026 is the horizontal ellipsis. Requiring more than half the width shows the cut keeps
    // text rather than dropping to a few characters.
    EXPECT_TRUE(one.lines[0].text.endsWith(QChar(0x2026)));
    EXPECT_LE(one.lines[0].width, 120);
    EXPECT_GT(one.lines[0].width, 60);

    TextBlock fits = LayoutText(L"short", f, narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_EQ(fits.lines[0].text, QStringLiteral("short"));

    // Room for two lines plus 3 pixels, so wrapping stops after the second line, which receives
    // the ellipsis.
    const RECT twoLines{0, 0, 120, 2 * f.LineHeight() + 3};
    TextBlock wrapped = LayoutText(kChinese, f, twoLines, DT_WORDBREAK | DT_END_ELLIPSIS);
    ASSERT_EQ(wrapped.lines.size(), 2u);
    EXPECT_TRUE(wrapped.lines[1].text.endsWith(QChar(0x2026)));
    EXPECT_LE(wrapped.lines[1].width, 120);

    Bitmap b = Drawn(200, 30, kSentence, f, narrow, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    // ink.right is exclusive; this allows one pixel of slack past the rectangle's right edge of
    // 120.
    EXPECT_LE(Ink(b, 0xFF000000).right, 121);
}

// Texts from the service come in any length and make: a long run without a break, one where every
// letter carries a combining mark, emoji (two UTF-16 units each), and units that are no character
// at all (a lone surrogate, NUL, a value past the last code point). A line cut with "…" keeps the
// longest start that fits, never ends inside an emoji, and a text of many thousand characters is
// cut at once rather than after a measure of the whole line per character.
TEST(Text, EndEllipsisCutsTextsOfAnyLengthAndMakeAtTheLongestStartThatFits) {
    const int kLong = 20000;
    auto repeated = [](std::wstring unit, int times) {
        std::wstring s;
        s.reserve(unit.size() * size_t(times));
        for (int i = 0; i < times; ++i) s += unit;
        return s;
    };
    std::wstring odd = L"名";
    // Appends units that are not valid characters after one Chinese character; the text repeats
    // this group 100 times.
    for (wchar_t c : {wchar_t(0xD800), wchar_t(0), wchar_t(0xDC00), wchar_t(0x110000), wchar_t(0x7FFFFFFF)})
        odd.push_back(c);
    struct Case {
        const char* label;
        std::wstring text;
    } cases[] = {
        {"letters without a break", std::wstring(size_t(kLong), L'x')},
        {"letters with combining marks", repeated(L"a\u0301", kLong / 2)},
        {"emoji", repeated(L"\U0001F600", kLong / 2)},
        {"Chinese", repeated(kChinese, kLong / int(kChinese.size()))},
        {"units that are no character", repeated(odd, 100)},
    };
    Font f(L"微软雅黑", 14);
    const QFontMetricsF fm(f.Get());
    const QChar ellipsis(0x2026);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (unsigned format : {DT_SINGLELINE | DT_END_ELLIPSIS, DT_WORDBREAK | DT_END_ELLIPSIS}) {
            // The height fits one line plus 2 pixels, so even DT_WORDBREAK must end with a single
            // ellipsised line.
            const RECT rect{0, 0, 121, f.LineHeight() + 2};
            TextBlock block = LayoutText(c.text, f, rect, format);
            ASSERT_EQ(block.lines.size(), 1u);
            const QString& shown = block.lines[0].text;
            ASSERT_TRUE(shown.endsWith(ellipsis));
            EXPECT_LE(block.lines[0].width, 121);
            const QString kept = shown.chopped(1);
            ASSERT_FALSE(kept.isEmpty());
            // A kept part ending in a high surrogate would mean an emoji was split in half.
            EXPECT_FALSE(kept.back().isHighSurrogate());
            // One character more would not fit.
            const QString whole = QString::fromWCharArray(c.text.data(), qsizetype(c.text.size()));
            ASSERT_TRUE(whole.startsWith(kept));
            // Steps one code point past the kept part: two units if a surrogate pair starts there,
            // otherwise one. If kept holds 10 emoji (20 units), next is 22. Adding that code point
            // plus the ellipsis must overflow 121, which proves kept is the longest start that
            // fits.
            const qsizetype next = kept.size() + (whole[kept.size()].isHighSurrogate() ? 2 : 1);
            EXPECT_GT(fm.horizontalAdvance(whole.left(next) + ellipsis), 121.0);

            Bitmap b = Drawn(200, 30, c.text, f, rect, format);
            RECT ink = Ink(b, 0xFF000000);
            EXPECT_FALSE(IsRectEmpty(ink));
            EXPECT_LE(ink.right, 121);
        }
    }
}

TEST(Text, DrawReturnsTheHeightOrTheBottomOfCentredText) {
    Font f(L"宋体", 16);
    Bitmap b(100, 100);
    Canvas c(b);
    RECT r{0, 0, 100, 100};
    // For top-aligned text DrawText returns the height. With DT_VCENTER it returns the bottom of
    // the centred line: with a 20-pixel line, (100 − 20) / 2 + 20 = 60.
    EXPECT_EQ(c.DrawText(L"x", f, r, DT_SINGLELINE, 0xFFFFFFFF), f.LineHeight());
    EXPECT_EQ(c.DrawText(L"x", f, r, DT_SINGLELINE | DT_VCENTER, 0xFFFFFFFF),
              (100 - f.LineHeight()) / 2 + f.LineHeight());
    RECT calc{0, 0, 100, 100};
    // DT_CALCRECT measures both lines of "a\nb" and sets calc.bottom to that height.
    EXPECT_EQ(c.DrawText(L"a\nb", f, calc, DT_CALCRECT, 0xFFFFFFFF), 2 * f.LineHeight());
    EXPECT_EQ(calc.bottom, 2 * f.LineHeight());
    TextBlock edit =
        LayoutText(L"a\nb\nc", f, {0, 0, 100, f.LineHeight() * 2 + 5}, DT_WORDBREAK | DT_EDITCONTROL);
    EXPECT_EQ(edit.lines.size(), 2u);
}

}  // namespace
