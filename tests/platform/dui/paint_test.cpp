// Attributes -> painted pixels at a few probe points, and marked-up text with fonts and links.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "duifixture_archive.h"
#include "duitest.h"
#include "platform/dui/button.h"
#include "platform/dui/option.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/text.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/imagecodec.h"

namespace duitest {
namespace {

// Colours are ARGB, with alpha in the top byte. All four are fully opaque.
constexpr platform::ARGB kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

class Painted : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CPaintManagerUI::SetResourceZip(duifixtureArchive())); }
    void TearDown() override { CPaintManagerUI::ResetResources(); }
};

// Compares all four 8-bit channels, alpha included, one by one. For example, 0xFF808080 against
// 0xFF8A8080 differs by 10 in red: it passes at a tolerance of 10 and fails at 3.
bool Near(platform::ARGB a, platform::ARGB b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

std::string Hex(platform::ARGB c) {
    char buf[16];
    // Eight uppercase hex digits plus the terminating NUL fit in the 16-byte buffer. The result is
    // used both in messages and for exact comparisons.
    std::snprintf(buf, sizeof buf, "%08X", c);
    return buf;
}

// The smallest rectangle holding every pixel that passes the test; empty when none does.
RECT Extent(const UiBitmap& picture, const std::function<bool(platform::ARGB)>& pass) {
    // The start is inverted, with left and top at the far edges and right and bottom at 0, so the
    // first passing pixel sets all four sides. A single pass at 3,4 gives {3,4,4,5}. With no pass
    // the rectangle stays empty, and the zero RECT is returned.
    RECT r{picture.Width(), picture.Height(), 0, 0};
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if (!pass(picture.PixelAt(x, y))) continue;
            r.left = std::min(r.left, x);
            r.top = std::min(r.top, y);
            r.right = std::max(r.right, x + 1);
            r.bottom = std::max(r.bottom, y + 1);
        }
    }
    return IsRectEmpty(r) ? RECT{} : r;
}

bool Dark(platform::ARGB c) {
    // Dark means all three colour channels are below 128, and alpha is ignored. Mid grey 0x808080
    // is not dark, so anti-aliased edges lighter than that are left out of the ink.
    return platform::RedOf(c) < 128 && platform::GreenOf(c) < 128 && platform::BlueOf(c) < 128;
}

// A point of the snapshot and the colour expected there, within tolerance per channel.
struct Probe {
    POINT at;
    platform::ARGB color;
    // The fixture pictures went through a video encoder: channels may be a few steps off.
    int tolerance = 3;
};

struct PaintCase {
    const char* what;
    const wchar_t* xml;
    std::vector<Probe> probes;
};

// Mixes the resource-loading fixture with value parameters, so each table row gets the archive set
// up before it runs.
class PaintTable : public Painted, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(PaintTable, ProbesShowTheAttributes) {
    const PaintCase& c = GetParam();
    Window w(c.xml, 100, 100);
    ASSERT_NE(w.root, nullptr) << w.error;
    // Snapshot paints the whole 100x100 client area into memory. All probes read that one picture.
    UiBitmap picture = w.pm.Snapshot();
    for (const Probe& p : c.probes) {
        platform::ARGB got = picture.PixelAt(p.at.x, p.at.y);
        EXPECT_TRUE(Near(got, p.color, p.tolerance)) << c.what << " at " << p.at.x << "," << p.at.y << ": "
                                                     << Hex(got) << " instead of " << Hex(p.color);
    }
}

// Worked probes. The gradient from black to white is near 0x80 at the middle row, so that probe
// gets a tolerance of 10. A border of 2 covers pixels 0, 1 and 98, and pixel 3 is background
// again. In a HorizontalLayout 100 wide, the two buttons or options get 50 pixels each, so x 25
// and x 75 probe one each. A progress value of 50 fills up to x 50 here: 49 is green and 51 is
// white.
INSTANTIATE_TEST_SUITE_P(
    Controls, PaintTable,
    ::testing::Values(
        PaintCase{"background colour", L"<Control bkcolor='#FFFF0000'/>", {{{50, 50}, kRed}}},
        PaintCase{"six-digit colours are opaque", L"<Control bkcolor='#0000FF'/>", {{{1, 1}, kBlue}}},
        PaintCase{"gradient from bkcolor to bkcolor2, top to bottom",
                  L"<Control bkcolor='#FF000000' bkcolor2='#FFFFFFFF'/>",
                  {{{50, 0}, 0xFF000000, 8}, {{50, 99}, kWhite, 8}, {{50, 50}, 0xFF808080, 10}}},
        PaintCase{"border inside the rectangle",
                  L"<Control bkcolor='#FFFFFFFF' bordercolor='#FF0000FF' bordersize='2'/>",
                  {{{0, 0}, kBlue}, {{1, 50}, kBlue}, {{98, 98}, kBlue}, {{3, 3}, kWhite}}},
        PaintCase{"image with a destination inside the control",
                  L"<Control bkcolor='#FFFFFFFF' bkimage=\"file='img/red.png' dest='10,10,20,20'\"/>",
                  {{{15, 15}, kRed}, {{5, 5}, kWhite}, {{25, 25}, kWhite}}},
        PaintCase{"a bare image name stretches over the control",
                  L"<Control bkimage='img\\green.png'/>",
                  {{{0, 0}, kGreen}, {{99, 99}, kGreen}}},
        PaintCase{"button: normal image, and the disabled image when disabled",
                  L"<HorizontalLayout><Button normalimage='img/green.png' disabledimage='img/blue.png'/>"
                  L"<Button normalimage='img/green.png' disabledimage='img/blue.png' "
                  L"enabled='false'/></HorizontalLayout>",
                  {{{25, 50}, kGreen}, {{75, 50}, kBlue}}},
        PaintCase{"option: selected image while selected; fore image on top",
                  L"<HorizontalLayout><Option normalimage='img/green.png' selectedimage='img/red.png' "
                  L"selected='true'/>"
                  L"<Option normalimage='img/green.png' selectedimage='img/red.png' "
                  L"foreimage=\"file='img/blue.png' dest='0,0,10,10'\"/></HorizontalLayout>",
                  {{{25, 50}, kRed}, {{75, 50}, kGreen}, {{55, 5}, kBlue}}},
        PaintCase{"progress: filled to its value",
                  L"<Progress bkcolor='#FFFFFFFF' forecolor='#FF00FF00' value='50'/>",
                  {{{10, 50}, kGreen}, {{49, 50}, kGreen}, {{51, 50}, kWhite}, {{90, 50}, kWhite}}},
        PaintCase{"tab: only the current page shows",
                  L"<TabLayout selectedid='1'><Control bkcolor='#FFFF0000'/><Control "
                  L"bkcolor='#FF00FF00'/></TabLayout>",
                  {{{50, 50}, kGreen}}},
        PaintCase{
            "hidden controls paint nothing",
            L"<VerticalLayout bkcolor='#FFFFFFFF'><Control bkcolor='#FFFF0000' float='true' pos='0,0,50,50' "
            L"visible='false'/></VerticalLayout>",
            {{{10, 10}, kWhite}}},
        PaintCase{"a floating child paints over the laid-out ones",
                  L"<VerticalLayout><Control bkcolor='#FFFF0000'/><Control bkcolor='#FF0000FF' float='true' "
                  L"pos='40,40,60,60'/></VerticalLayout>",
                  {{{50, 50}, kBlue}, {{30, 30}, kRed}}},
        PaintCase{"children are cut at their container's inset",
                  L"<VerticalLayout bkcolor='#FFFFFFFF' inset='10,10,10,10'><HorizontalLayout>"
                  L"<Control bkcolor='#FFFF0000' width='200'/></HorizontalLayout></VerticalLayout>",
                  {{{50, 50}, kRed}, {{95, 50}, kWhite}}}),
    [](const ::testing::TestParamInfo<PaintCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(Painted, LabelTextStaysInsideItsPaddedRectangle) {
    Window w(
        L"<VerticalLayout bkcolor='#FFFFFFFF'><Label name='l' text='设备编号 ABC' textcolor='#FF000000' "
        L"height='40' textpadding='20,0,0,0'/></VerticalLayout>",
        200, 100);
    // Only dark pixels count as ink, so the white background and the label's empty padding leave
    // no mark.
    RECT ink = Extent(w.pm.Snapshot(), Dark);
    ASSERT_FALSE(IsRectEmpty(ink));
    // A textpadding of 20 on the left means no glyph may start left of x 20. The bottom bound is
    // the label's fixed height of 40.
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.bottom, 40);
    // Four CJK characters plus "ABC" in the default font are wider than 40 pixels. If the CJK
    // glyphs were dropped, only "ABC" would remain and the text would be narrower.
    EXPECT_GT(RectWidth(ink), 40);  // the CJK characters were drawn, not left out
}

TEST_F(Painted, CentredTextIsCentred) {
    Window w(
        L"<VerticalLayout bkcolor='#FFFFFFFF'><Label text='MMMM' textcolor='#FF000000' align='center' "
        L"height='30'/></VerticalLayout>",
        200, 100);
    RECT ink = Extent(w.pm.Snapshot(), Dark);
    ASSERT_FALSE(IsRectEmpty(ink));
    // The label spans the whole 200-pixel width, so the middle of the ink must fall within 3
    // pixels of x 100. The allowance covers glyph side bearings.
    EXPECT_NEAR((ink.left + ink.right) / 2, 100, 3);
}

TEST_F(Painted, SettingTheSameBackgroundAgainRepaintsNothing) {
    Window w(L"<VerticalLayout><Control name='c' bkimage='img/red.png'/></VerticalLayout>", 100, 100);
    // Painting clears the dirty rectangle. The check that follows proves the starting state is
    // clean.
    w.pm.Snapshot();
    ASSERT_TRUE(IsRectEmpty(w.pm.GetDirtyRect()));
    w.Find(L"c")->SetBkImage(L"img/red.png");
    // Setting the image the control already has must neither mark anything dirty nor load a second
    // copy. The image count stays at 1.
    EXPECT_TRUE(IsRectEmpty(w.pm.GetDirtyRect()));
    EXPECT_EQ(w.pm.GetImageCount(), 1u);
    w.Find(L"c")->SetBkImage(L"img/green.png");
    EXPECT_FALSE(IsRectEmpty(w.pm.GetDirtyRect()));
}

// A child that says it paints its whole rectangle opaque (here it paints nothing, so that what
// lies under it shows): its container leaves an area the child covers whole alone, and paints its
// own look everywhere else, under the child too when the area reaches past it.
class OpaqueChildren : public IDialogBuilderCallback {
public:
    // Returns null for every other class name, so the builder goes on to create its own controls
    // for those.
    CControlUI* CreateControl(const wchar_t* pstrClass) override {
        if (std::wstring_view(pstrClass) != L"Opaque") return nullptr;
        class Opaque : public CControlUI {
        public:
            // Claims to cover its rectangle opaquely, while DoPaint draws nothing. Any pixel under
            // it therefore keeps whatever was there before.
            bool IsOpaque() const override { return true; }
            void DoPaint(CCanvas&, const RECT&) override {}
        };
        return new Opaque;
    }
};

TEST_F(Painted, AContainerLeavesWhatAnOpaqueChildCoversWholeToTheChild) {
    // A colour that no skin here uses, so a pixel that still holds it was provably not painted.
    constexpr platform::ARGB kUntouched = 0xFF123456;
    struct Case {
        const char* what;
        const wchar_t* xml;
        RECT area;
        bool containerPaints;
    };
    // In the first three cases, the 20-pixel Control puts the opaque child at y 20..100. The area
    // 10,30..60,90 lies inside the child, while y 10 reaches into the plain Control, and then the
    // container paints red even under the child. With an inset bottom of 30, the child is cut at y
    // 70, so an area down to y 90 reaches past the part of the child that is shown.
    const Case cases[] = {
        {"inside the child",
         L"<VerticalLayout bkcolor='#FFFF0000'><Control height='20'/><Opaque/></VerticalLayout>",
         {10, 30, 60, 90},
         false},
        {"reaching past the child",
         L"<VerticalLayout bkcolor='#FFFF0000'><Control height='20'/><Opaque/></VerticalLayout>",
         {10, 10, 60, 90},
         true},
        {"hidden child",
         L"<VerticalLayout bkcolor='#FFFF0000'><Control height='20'/><Opaque "
         L"visible='false'/></VerticalLayout>",
         {10, 30, 60, 90},
         true},
        {"child out of the inset",
         L"<VerticalLayout bkcolor='#FFFF0000' inset='0,0,0,30'><Opaque height='100'/></VerticalLayout>",
         {10, 60, 60, 90},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpaqueChildren factory;
        Window w(c.xml, 100, 100, &factory);
        ASSERT_NE(w.root, nullptr) << w.error;
        // PaintTo is called directly, without Snapshot, so the layout is brought up to date here
        // first.
        w.pm.UpdateLayout();
        UiBitmap picture(100, 100);
        {
            CCanvas canvas(picture);
            canvas.Clear(kUntouched);
            w.pm.PaintTo(canvas, c.area);
        }
        // ASSERT stops at the first wrong pixel, so a failing case reports one pixel and not
        // thousands.
        for (int y = c.area.top; y < c.area.bottom; ++y)
            for (int x = c.area.left; x < c.area.right; ++x)
                ASSERT_EQ(Hex(picture.PixelAt(x, y)), Hex(c.containerPaints ? kRed : kUntouched))
                    << "pixel " << x << "," << y;
        // Pixel 5,5 is outside every case's area, which shows that painting stays inside the area
        // given to PaintTo.
        EXPECT_EQ(Hex(picture.PixelAt(5, 5)), Hex(kUntouched));  // outside the area
    }
}

TEST_F(Painted, AnImageAddedFromMemoryIsUsedByNameAndRemovingItLeavesNoDanglingPicture) {
    Window w(L"<VerticalLayout bkcolor='#FFFFFFFF'><Control name='c' bkimage='qr.png'/></VerticalLayout>", 50,
             50);
    // The control already names qr.png, but no image of that name exists yet, so only the white
    // background shows.
    EXPECT_EQ(w.pm.Snapshot().PixelAt(25, 25), kWhite);  // nothing of that name yet
    // An 8x8 solid blue bitmap is encoded to PNG bytes and added under the name the control
    // already uses. The next snapshot shows it over the control's centre with no further change to
    // the control.
    UiBitmap blue(8, 8, platform::PixelFormat::Bgra32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) blue.SetPixel(x, y, kBlue);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(platform::EncodeImage(blue, platform::ImageType::Png, png));
    ASSERT_NE(w.pm.AddImage(L"qr.png", png), nullptr);
    EXPECT_EQ(w.pm.Snapshot().PixelAt(25, 25), kBlue);
    // After removal the same pixel is white again, so the control holds no copy of the removed
    // picture.
    w.pm.RemoveImage(L"qr.png");
    EXPECT_EQ(w.pm.Snapshot().PixelAt(25, 25), kWhite);
    // Three bytes that are no image make AddImage return null.
    EXPECT_EQ(w.pm.AddImage(L"bad.png", std::vector<unsigned char>{1, 2, 3}), nullptr);
}

// A picture file in the cache folder (a device's screenshot) is read when a control first names it
// and kept decoded until it is dropped from the cache. A file that is empty, half written or no
// picture shows nothing and is not kept, so it is read again at the next paint; a file written
// anew shows once its old picture is dropped.
TEST_F(Painted, APictureFileIsReadUntilItIsWholeAndKeptUntilItIsDropped) {
    // The process id in the folder name keeps concurrent test runs from writing the same file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("dui_picture_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "PAD001.jpeg";
    // Builds a 40x40 single-colour picture and returns it encoded. EXPECT is used because ASSERT
    // cannot return from a lambda that returns a value.
    auto picture = [](platform::ARGB color, platform::ImageType type) {
        UiBitmap b(40, 40, platform::PixelFormat::Bgrx32);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) b.SetPixel(x, y, color);
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(platform::EncodeImage(b, type, bytes));
        return bytes;
    };
    // ASSERT inside this void lambda ends only the lambda, not the test. An empty vector skips
    // fwrite and leaves a zero-length file.
    auto write = [&](const std::vector<std::uint8_t>& bytes) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ASSERT_EQ(written, bytes.size());
    };
    // Red is written as PNG and blue as JPEG. JPEG shifts the colours a little, hence the
    // tolerance of 8 in the check below.
    const std::vector<std::uint8_t> red = picture(kRed, platform::ImageType::Png);
    const std::vector<std::uint8_t> blue = picture(kBlue, platform::ImageType::Jpeg);
    Window w(L"<VerticalLayout bkcolor='#FFFFFFFF'><Control name='c'/></VerticalLayout>", 50, 50);
    const std::wstring name = file.wstring();
    // The full file path serves as the image name, so it is also the key that RemoveImage drops.
    w.Find(L"c")->SetBkImage(name);
    // Traced: the first three steps fail to decode, show white and keep nothing, so each paint
    // reads the file again. The whole PNG is read and cached as red. Writing blue over it changes
    // nothing until the drop, after which blue is read. A half-written file is ignored while blue
    // is still cached, but after a drop it shows white.
    struct Step {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool drop;  // dropped from the cache before the paint
        platform::ARGB shown;
    } steps[] = {
        {"empty", {}, false, kWhite},
        {"the first half of a PNG", {red.begin(), red.begin() + long(red.size() / 2)}, false, kWhite},
        {"text", {'<', 'h', 't', 'm', 'l', '>'}, false, kWhite},
        {"whole", red, false, kRed},
        {"written anew, still cached", blue, false, kRed},
        {"dropped", blue, true, kBlue},
        {"written half, still cached", {red.begin(), red.begin() + 20}, false, kBlue},
        {"dropped while half written", {red.begin(), red.begin() + 20}, true, kWhite},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        write(s.bytes);
        if (s.drop) w.pm.RemoveImage(name);
        EXPECT_TRUE(Near(w.pm.Snapshot().PixelAt(25, 25), s.shown, 8))
            << Hex(w.pm.Snapshot().PixelAt(25, 25));
        // The image count is 0 after every step that shows white, and 1 after every other step. A
        // failed read therefore never leaves an entry in the cache.
        EXPECT_EQ(w.pm.GetImageCount(), s.shown == kWhite ? 0u : 1u);
    }
    // Only reached when no ASSERT in the test body failed. An ASSERT in the write lambda returns
    // only from that lambda.
    std::filesystem::remove_all(dir);
}

TEST_F(Painted, MarkupLinksAreDrawnWhereTheyAreClickedAndCarryTheirContent) {
    Window w(
        L"<VerticalLayout bkcolor='#FFFFFFFF'><Text name='t' showhtml='true' textcolor='#FF000000' "
        L"text='see &lt;a https://example.test/help&gt;help&lt;/a&gt; or "
        L"&lt;a&gt;plain&lt;/a&gt;'/></VerticalLayout>",
        300, 100);
    // Escaped in the XML, the text holds two <a> tags. The first carries a URL argument. The
    // second has no argument, and its content is the link's own text.
    auto* text = w.As<CTextUI>(L"t");
    ASSERT_EQ(text->GetLinkCount(), 2);
    EXPECT_EQ(*text->GetLinkContent(0), L"https://example.test/help");
    EXPECT_EQ(*text->GetLinkContent(1), L"plain");
    // An index one past the last link gives null, not a content string.
    EXPECT_EQ(text->GetLinkContent(2), nullptr);
    UiBitmap picture = w.pm.Snapshot();
    // Link ink is found by its strong blue and low red. Plain text is found as dark ink, and it
    // starts before the first link.
    auto blue = [](platform::ARGB c) { return platform::BlueOf(c) > 160 && platform::RedOf(c) < 100; };
    RECT links = Extent(picture, blue);
    ASSERT_FALSE(IsRectEmpty(links));
    RECT plainText = Extent(picture, Dark);
    EXPECT_LT(plainText.left, links.left);  // "see" comes first, in the text colour
    // Clicking 2 pixels inside the left edge of the link ink hits the first link, and its index
    // arrives in wParam. Clicking 2 pixels inside the right edge hits the second link and gives
    // index 1.
    w.Click(links.left + 2, (links.top + links.bottom) / 2);
    EXPECT_EQ(w.rec.Lines().back(), L"link:t");
    EXPECT_EQ(w.rec.seen.back().wParam, 0u);
    w.Click(links.right - 2, (links.top + links.bottom) / 2);
    EXPECT_EQ(w.rec.seen.back().wParam, 1u);
    size_t before = w.rec.seen.size();
    // A click on "see" must raise no notification at all, so the count of seen notifications stays
    // the same.
    w.Click(plainText.left + 1, (links.top + links.bottom) / 2);
    EXPECT_EQ(w.rec.seen.size(), before);  // "see" is no link
    w.Move(links.left + 2, (links.top + links.bottom) / 2);
    // Moving over a link sets the hand cursor on the paint manager.
    EXPECT_EQ(w.pm.GetCursorShape(), Cursor::Hand);
}

TEST_F(Painted, MarkupFontsOffsetsAndParagraphs) {
    Window w(
        L"<VerticalLayout bkcolor='#FFFFFFFF'><Font id='1' name='宋体' size='30'/>"
        L"<Label name='l' showhtml='true' textcolor='#FF000000' valign='top' "
        L"text='&lt;x 40&gt;&lt;f 1&gt;H&lt;/f&gt;&lt;p 10&gt;&lt;c "
        L"#FFFF0000&gt;H&lt;/c&gt;&lt;/p&gt;'/></VerticalLayout>",
        300, 200);
    // Font 1 is the 30-pixel font the <f 1> tag refers to.
    w.pm.AddFont(1, L"宋体", 30, false, false, false);
    UiBitmap picture = w.pm.Snapshot();
    // The first H is black and the second is red. Red ink has a red channel over 128, so Dark
    // finds only the big H and the red test finds only the small one.
    RECT big = Extent(picture, Dark);
    RECT red = Extent(picture,
                      [](platform::ARGB c) { return platform::RedOf(c) > 180 && platform::GreenOf(c) < 90; });
    ASSERT_FALSE(IsRectEmpty(big));
    ASSERT_FALSE(IsRectEmpty(red));
    EXPECT_GE(big.left, 40);                              // <x 40> moved the pen
    // The 30-pixel H must be more than one and a half times as tall as the H in the default font.
    EXPECT_GT(RectHeight(big), RectHeight(red) * 3 / 2);  // <f 1> is the 30-pixel font
    EXPECT_LT(red.left, 30);                              // the paragraph starts at the left again
    EXPECT_GE(red.top, big.bottom + 10);                  // below, with the paragraph's 10 pixels
}

// Texts from outside shown by a markup control: escaped, they are drawn exactly as a plain label
// draws them; unescaped, their "<" and "{" would be read as tags.
// Moves and spacings in marked-up text carry numbers from the text itself. The largest a tag can
// give, given again and again, place the text far out of sight; they never wrap the pen round into
// the control from the other side.
TEST_F(Painted, HugeMovesInMarkedUpTextKeepTheTextOutOfSight) {
    // The largest int value. Three such moves added together would overflow an int.
    const std::wstring big = L"2147483647";
    const std::wstring cases[] = {
        L"<x " + big + L">a<x " + big + L">b<x " + big + L">c",
        L"<x -" + big + L">a<x -" + big + L">b<x -" + big + L">c",
        L"<y " + big + L">a<y " + big + L">b<y " + big + L">c</y></y></y>",
        L"<p " + big + L">a<p " + big + L">b<p " + big + L">c",
        L"<p -" + big + L">a<p -" + big + L">b<p -" + big + L">c",
    };
    Window w(L"<VerticalLayout bkcolor='#FFFFFFFF'/>", 100, 40);
    for (const std::wstring& text : cases) {
        // Each text is drawn once on a single line at the top and once vertically centred, because
        // the two styles place the pen by different steps.
        for (unsigned style : {DT_SINGLELINE, DT_SINGLELINE | DT_VCENTER}) {
            SCOPED_TRACE(::testing::PrintToString(text) + " style " + std::to_string(style));
            UiBitmap picture(100, 40, platform::PixelFormat::Bgrx32);
            CCanvas canvas(picture);
            canvas.Clear(kWhite);
            // Draws straight onto a 100x40 canvas with the default font (-1). Any dark pixel would
            // mean the pen had come back into the rectangle.
            CRenderEngine::DrawHtmlText(&canvas, w.pm, RECT{0, 0, 100, 40}, text, 0xFF000000, -1, style,
                                        nullptr);
            EXPECT_TRUE(IsRectEmpty(Extent(picture, Dark)));
        }
    }
}

TEST_F(Painted, EscapedMarkupShowsTheTextAsItStands) {
    struct Case {
        const wchar_t* text;
        // The case "云手机<" is marked false: even unescaped, the trailing "<" shows as it stands.
        bool misread;  // unescaped, it is not shown as it stands
    } cases[] = {
        {L"<x 900>A{c #FFFF0000}B", true},
        {L"a<b>c{/c}", true},
        {L"{{x}} << >>", true},
        {L"云手机<", false},
        {L"{n}<n>end", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
        Window w(
            L"<VerticalLayout bkcolor='#FFFFFFFF'>"
            L"<Label name='markup' showhtml='true' textcolor='#FF000000' valign='top' height='30'/>"
            L"<Label name='plain' textcolor='#FF000000' valign='top' height='30'/>"
            L"<Label name='raw' showhtml='true' textcolor='#FF000000' valign='top' height='30'/>"
            L"</VerticalLayout>",
            300, 90);
        // Rows from the top: y 0 holds the escaped text in the markup label, y 30 the same text in
        // a plain label, and y 60 the unescaped text in a markup label.
        w.Find(L"markup")->SetText(EscapeMarkup(c.text));
        w.Find(L"plain")->SetText(c.text);
        w.Find(L"raw")->SetText(c.text);
        const UiBitmap picture = w.pm.Snapshot();
        auto row = [&](int top) {
            UiBitmap part = picture.Copy(RECT{0, top, 300, top + 30});
            return part.Image();
        };
        // The first row must hold ink, otherwise two blank rows would compare equal and prove
        // nothing.
        EXPECT_FALSE(IsRectEmpty(Extent(picture.Copy(RECT{0, 0, 300, 30}), Dark)));
        EXPECT_TRUE(row(0) == row(30)) << "the escaped text is drawn as a plain label draws it";
        // The unescaped row matches the plain row exactly when the text is not misread.
        EXPECT_EQ(row(60) == row(30), !c.misread);
        // No red anywhere in the picture means no colour tag took effect in any of the three rows.
        EXPECT_TRUE(IsRectEmpty(Extent(picture, [](platform::ARGB p) {
            return platform::RedOf(p) > 180 && platform::GreenOf(p) < 90;
        }))) << "no colour tag was applied";
    }
}

// A text cut at the control's edge ends in "…" where the skin asks for it: a marked-up label
// (the device row's remaining time is one) cuts its runs as a plain label cuts the same text, left
// or right aligned; without the ellipsis the marked-up text is cut bare.
TEST_F(Painted, EndEllipsisCutsMarkedUpTextAsItCutsPlainText) {
    struct Case {
        const wchar_t* what;
        const wchar_t* markup;
        const wchar_t* plain;
    } cases[] = {
        {L"one run", L"云手机 PAD001 可用1天1时30分 到期", L"云手机 PAD001 可用1天1时30分 到期"},
        {L"cut in the second run", L"可用<c #FF000000>1天1时30分 到期后还可续费</c>",
         L"可用1天1时30分 到期后还可续费"},
        {L"second run left out", L"可用1天1时30分 到期后<c #FF000000>还可续费</c>",
         L"可用1天1时30分 到期后还可续费"},
    };
    // Left and right alignment each get all three cases, because a cut text is placed differently
    // in each.
    for (const wchar_t* align : {L"left", L"right"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(std::wstring(c.what) + L", " + align));
            const std::wstring style =
                std::wstring(L"textcolor='#FF000000' valign='top' height='30' align='") + align + L"'";
            Window w(
                L"<VerticalLayout bkcolor='#FFFFFFFF'>"
                L"<Label name='markup' showhtml='true' endellipsis='true' " +
                    style +
                    L"/>"
                    L"<Label name='plain' endellipsis='true' " +
                    style +
                    L"/>"
                    L"<Label name='bare' showhtml='true' " +
                    style + L"/></VerticalLayout>",
                120, 90);
            // Rows: y 0 holds the markup label with ellipsis, y 30 the plain label with ellipsis,
            // and y 60 the markup label without ellipsis. Each one is 120 pixels wide, so all
            // three texts are cut.
            w.Find(L"markup")->SetText(c.markup);
            w.Find(L"plain")->SetText(c.plain);
            w.Find(L"bare")->SetText(c.markup);
            const UiBitmap picture = w.pm.Snapshot();
            auto row = [&](int top) { return picture.Copy(RECT{0, top, 120, top + 30}).Image(); };
            EXPECT_FALSE(IsRectEmpty(Extent(picture.Copy(RECT{0, 0, 120, 30}), Dark)));
            EXPECT_TRUE(row(0) == row(30)) << "the marked-up text is cut as the plain text is";
            // The bare row must differ from the plain one. If it matched, the ellipsis would not
            // be what makes the first two rows equal.
            EXPECT_FALSE(row(60) == row(30)) << "without the ellipsis the text is cut bare";
        }
    }
}

// A notice from the service may be one long run of thousands of characters. Marked up, it is cut
// with "…" as the plain label cuts it, and wrapped it fills line after line of the control's width
// down to its end; either is laid out at once, not after measures of the whole text per
// character or per line.
TEST_F(Painted, ALongMarkedUpTextIsCutAndWrappedAtTheControlsWidth) {
    // 20000 characters, so measuring the whole text per character or per line would be far too
    // slow.
    const size_t kLong = 20000;
    struct Case {
        const char* what;
        std::wstring text;
    } cases[] = {
        {"letters without a break", std::wstring(kLong, L'x')},
        {"Chinese",
         [&] {
             std::wstring s;
             while (s.size() < kLong) s += L"云手机可用一天一时三十分到期后还可续费";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring style = L"textcolor='#FF000000' valign='top' height='30'";
        Window w(
            L"<VerticalLayout bkcolor='#FFFFFFFF'><Label name='markup' showhtml='true' endellipsis='true' " +
                style + L"/><Label name='plain' endellipsis='true' " + style + L"/></VerticalLayout>",
            120, 60);
        w.Find(L"markup")->SetText(c.text);
        w.Find(L"plain")->SetText(c.text);
        const UiBitmap picture = w.pm.Snapshot();
        auto row = [&](int top) { return picture.Copy(RECT{0, top, 120, top + 30}).Image(); };
        EXPECT_FALSE(IsRectEmpty(Extent(picture.Copy(RECT{0, 0, 120, 30}), Dark)));
        EXPECT_TRUE(row(0) == row(30)) << "the marked-up text is cut as the plain text is";

        // Wrapped: every line but the last is full, none runs past the width.
        const UiFont& font = w.pm.GetFont(-1);
        // Widths of the whole text and of its first character in the default font (-1). Every
        // character of each case has that same width.
        const int whole = CRenderEngine::MeasureText(w.pm, c.text, -1).cx;
        const int widest = CRenderEngine::MeasureText(w.pm, c.text.substr(0, 1), -1).cx;
        const RECT box{0, 0, 120, 1000000};
        // With no canvas, DrawHtmlText only lays the text out and returns the extent it would
        // cover. The box is 1000000 pixels high so the text never runs out of room.
        const RECT extent = CRenderEngine::DrawHtmlText(nullptr, w.pm, box, L"<b></b>" + c.text, 0xFF000000,
                                                        -1, DT_WORDBREAK, nullptr);
        EXPECT_LE(extent.right, 120);
        // The number of lines follows from the extent's height over the font's line height.
        const int lines = RectHeight(extent) / font.LineHeight();
        // Every line holds at most 120 pixels of text, so there are at least whole/120 lines.
        // Every line but the last is full, which leaves less than one character's width unused, so
        // there are at most whole/(120-widest)+1 lines. For example, a whole of 240000 gives at
        // least 2000 lines.
        EXPECT_GE(lines, whole / 120);
        EXPECT_LE(lines, whole / (120 - widest) + 1);
    }
}

}  // namespace
}  // namespace duitest

namespace duitest {
namespace {

TEST_F(Painted, TheGalleryShowsEveryControl) {
    // A skin file name rather than XML text. It is read from the fixture archive loaded by
    // Painted.
    Window w(L"gallery.xml", 640, 420);
    ASSERT_NE(w.root, nullptr) << w.error;
    UiBitmap picture = w.pm.Snapshot();
    // Saved for a person to look at, next to the suite's other output.
    ASSERT_TRUE(platform::SaveImageFile(
        picture, (std::filesystem::current_path() / "dui_gallery_offscreen.png").string()));
    // Reads the snapshot pixel at the centre of the named control's rectangle.
    auto at = [&](std::wstring_view name) {
        RECT rc = w.Find(name)->GetPos();
        return picture.PixelAt((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    };
    EXPECT_TRUE(Near(at(L"btnimg"), kGreen, 3));
    EXPECT_TRUE(Near(at(L"btnoff"), kRed, 3));
    EXPECT_TRUE(Near(at(L"opt1"), 0xFF4EC2BC, 2));  // selected background
    RECT progress = w.Find(L"progress")->GetPos();
    // Two pixels in from the progress bar's left end is the filled colour, and two pixels in from
    // its right end is the unfilled colour. Both are read 6 pixels below its top.
    EXPECT_TRUE(Near(picture.PixelAt(progress.left + 2, progress.top + 6), 0xFF4EC2BC, 2));
    EXPECT_TRUE(Near(picture.PixelAt(progress.right - 2, progress.top + 6), 0xFFDDDDDD, 2));
    // The gif is checked only against its first frame, with a wide tolerance of 40 per channel.
    EXPECT_TRUE(Near(at(L"gif"), kRed, 40));  // the first frame
}

}  // namespace
}  // namespace duitest
