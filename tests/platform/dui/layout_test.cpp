// Attributes of the layouts -> the rectangles their children get.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duitest.h"
#include "platform/dui/container.h"

namespace duitest {
namespace {

// A control named in a case and the rectangle it must have once the window has been laid out at
// the case's client size.
struct Expect {
    const wchar_t* name;
    RECT rc;
};

// One table row: "what" heads every failure message, "xml" is the skin text given to Window,
// "width" and "height" are the client size it is laid out at, and "expected" lists the rectangles
// to check. Controls not listed are not checked.
struct LayoutCase {
    const char* what;
    const wchar_t* xml;
    int width;
    int height;
    std::vector<Expect> expected;
};

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

// Pos lays the window out again before it reads a rectangle. Both sides go through Str, so a
// failure prints the two rectangles as {left,top,right,bottom} and not as raw structs.
TEST_P(LayoutTable, ChildrenGetTheirRectangles) {
    const LayoutCase& c = GetParam();
    Window w(c.xml, c.width, c.height);
    // When the builder fails, Window's constructor returns before attaching anything and root
    // stays null. Stopping here keeps Find from running on an empty manager, and error carries the
    // builder's message.
    ASSERT_NE(w.root, nullptr) << w.error;
    for (const Expect& e : c.expected) {
        EXPECT_EQ(Str(w.Pos(e.name)), Str(e.rc))
            << c.what << ": " << ::testing::PrintToString(std::wstring(e.name));
    }
}

// Worked numbers for the first cases. In a vertical layout 100 high, the fixed 20 and 30 leave 50
// for b, so b spans 20..70. An inset of 5 leaves x 5..195; a takes y 5..25 and the child padding
// of 4 starts b at 29. Three equal shares of 100 are 33 each, and c takes the rest, 66..100. In
// the horizontal case a's left padding of 10 puts it at 10..110, and b gets 300-10-100-50 = 140
// pixels.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTable,
    ::testing::Values(
        LayoutCase{"vertical: fixed heights keep theirs, the stretching child takes the rest",
                   L"<VerticalLayout><Control name='a' height='20'/><Control name='b'/><Control name='c' "
                   L"height='30'/>"
                   L"</VerticalLayout>",
                   200,
                   100,
                   {{L"a", {0, 0, 200, 20}}, {L"b", {0, 20, 200, 70}}, {L"c", {0, 70, 200, 100}}}},
        LayoutCase{"vertical: inset and child padding",
                   L"<VerticalLayout inset='5,5,5,5' childpadding='4'><Control name='a' height='20'/>"
                   L"<Control name='b'/></VerticalLayout>",
                   200,
                   100,
                   {{L"a", {5, 5, 195, 25}}, {L"b", {5, 29, 195, 95}}}},
        LayoutCase{"vertical: a fixed width is kept at the left; padding moves it",
                   L"<VerticalLayout><Control name='a' width='50' height='10' padding='7,3,0,2'/>"
                   L"<Control name='b' height='10'/></VerticalLayout>",
                   200,
                   100,
                   {{L"a", {7, 3, 57, 13}}, {L"b", {0, 15, 200, 25}}}},
        LayoutCase{
            "vertical: equal shares, the last takes the rounding rest",
            L"<VerticalLayout><Control name='a'/><Control name='b'/><Control name='c'/></VerticalLayout>",
            10,
            100,
            {{L"a", {0, 0, 10, 33}}, {L"b", {0, 33, 10, 66}}, {L"c", {0, 66, 10, 100}}}},
        LayoutCase{"horizontal: padding, fixed and stretching widths",
                   L"<HorizontalLayout><Control name='a' width='100' padding='10,5,0,0'/><Control name='b'/>"
                   L"<Control name='c' width='50'/></HorizontalLayout>",
                   300,
                   50,
                   {{L"a", {10, 5, 110, 50}}, {L"b", {110, 0, 250, 50}}, {L"c", {250, 0, 300, 50}}}},
        LayoutCase{
            "horizontal: a stretching child held by maxwidth leaves the rest to the others",
            L"<HorizontalLayout><Control name='a' maxwidth='50'/><Control name='b'/></HorizontalLayout>",
            300,
            40,
            {{L"a", {0, 0, 50, 40}}, {L"b", {50, 0, 300, 40}}}},
        LayoutCase{"horizontal: minwidth wins over a small share; fixed height sits at the top",
                   L"<HorizontalLayout><Control name='a' minwidth='200'/><Control name='b' height='10'/>"
                   L"</HorizontalLayout>",
                   300,
                   40,
                   {{L"a", {0, 0, 200, 40}}, {L"b", {200, 0, 300, 10}}}},
        LayoutCase{"float: pos from the parent's corner, negative from the far edges; no room taken",
                   L"<VerticalLayout><Control name='b'/><Control name='f' float='true' pos='10,20,60,40'/>"
                   L"<Control name='g' float='true' pos='-50,-30,-10,-10'/></VerticalLayout>",
                   200,
                   100,
                   {{L"b", {0, 0, 200, 100}}, {L"f", {10, 20, 60, 40}}, {L"g", {150, 70, 190, 90}}}},
        LayoutCase{"float inside an inset container is placed from the outer corner",
                   L"<VerticalLayout inset='10,10,10,10'><Control name='f' float='true' "
                   L"pos='0,0,5,5'/></VerticalLayout>",
                   100,
                   100,
                   {{L"f", {0, 0, 5, 5}}}},
        LayoutCase{
            "hidden controls take no room",
            L"<VerticalLayout><Control name='a' height='20' visible='false'/><Control name='b' height='20'/>"
            L"</VerticalLayout>",
            100,
            100,
            {{L"b", {0, 0, 100, 20}}}},
        LayoutCase{"tab: every page is laid out, the hidden ones too",
                   L"<TabLayout name='tab' inset='10,10,10,10'><VerticalLayout name='p0'/>"
                   L"<VerticalLayout name='p1'><Control name='inner' height='20'/><TileLayout name='tile' "
                   L"itemsize='50,10'/></VerticalLayout></TabLayout>",
                   200,
                   100,
                   {{L"p0", {10, 10, 190, 90}},
                    {L"p1", {10, 10, 190, 90}},
                    {L"inner", {10, 10, 190, 30}},
                    {L"tile", {10, 30, 190, 90}}}},
        LayoutCase{"tile: columns from the item width, rows the item height plus child padding apart",
                   L"<TileLayout itemsize='100,50' childpadding='10'><Control name='i0'/><Control name='i1'/>"
                   L"<Control name='i2'/><Control name='i3'/><Control name='i4'/></TileLayout>",
                   300,
                   200,
                   {{L"i0", {0, 0, 100, 50}},
                    {L"i1", {100, 0, 200, 50}},
                    {L"i2", {200, 0, 300, 50}},
                    {L"i3", {0, 60, 100, 110}},
                    {L"i4", {100, 60, 200, 110}}}},
        LayoutCase{"tile: fixed columns share the width; the row is as tall as its tallest item",
                   L"<HorizontalLayout><TileLayout columns='2' width='300'><Control name='i0' "
                   L"height='40'/><Control name='i1' height='30'/>"
                   L"<Control name='i2' height='20'/></TileLayout></HorizontalLayout>",
                   400,
                   200,
                   {{L"i0", {0, 0, 150, 40}}, {L"i1", {150, 0, 300, 30}}, {L"i2", {0, 40, 150, 60}}}},
        LayoutCase{
            "tile: columns follow the width the tile has",
            L"<HorizontalLayout><TileLayout name='t' itemsize='90,80' inset='5,0,5,0'><Control name='i0'/>"
            L"<Control name='i5'/></TileLayout></HorizontalLayout>",
            200,
            200,
            {{L"i0", {5, 0, 95, 80}}, {L"i5", {100, 0, 190, 80}}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return "Case" + std::to_string(info.index); });

// Resize sends WM_SIZE and then lays out. The stretching child b must follow the new client size
// in both directions: 200x50 becomes 300x60.
TEST(Layout, ResizingTheWindowLaysOutAgain) {
    Window w(L"<HorizontalLayout><Control name='a' width='50'/><Control name='b'/></HorizontalLayout>", 200,
             50);
    EXPECT_EQ(Str(w.Pos(L"b")), Str(RECT{50, 0, 200, 50}));
    w.Resize(300, 60);
    EXPECT_EQ(Str(w.Pos(L"b")), Str(RECT{50, 0, 300, 60}));
}

// Neither call is followed by a Resize. The change only shows because Pos runs UpdateLayout, so
// each setter must mark the layout as needing an update. Once a is hidden, it takes no room and b
// starts at 0.
TEST(Layout, ChangingAFixedSizeByCodeMovesTheSiblings) {
    Window w(L"<HorizontalLayout><Control name='a' width='50'/><Control name='b'/></HorizontalLayout>", 200,
             50);
    w.Find(L"a")->SetFixedWidth(80);
    EXPECT_EQ(Str(w.Pos(L"b")), Str(RECT{80, 0, 200, 50}));
    w.Find(L"a")->SetVisible(false);
    EXPECT_EQ(Str(w.Pos(L"b")), Str(RECT{0, 0, 200, 50}));
}

// A floating bar that starts hidden (a tool bar shown on demand) gets its own pos when shown, with
// its children laid out inside: the window's layouts while it was hidden must not shrink it to the
// empty rectangle it had never been given.
TEST(Layout, AFloatingBarHiddenAtFirstTakesItsPlaceWhenShown) {
    Window w(
        L"<VerticalLayout><Control name='a'/><VerticalLayout name='bar' float='true' pos='0,0,200,35' "
        L"visible='false'><HorizontalLayout inset='4,6,4,6'><Button name='b' width='52'/>"
        L"</HorizontalLayout></VerticalLayout></VerticalLayout>",
        300, 100);
    // This resize runs whole layouts while the bar is still hidden. Those are the layouts that
    // must leave the bar's float position alone.
    w.Resize(320, 120);
    // The width is set before the bar is shown, so the expected right edge is 320 and not the 200
    // from the skin's pos.
    w.Find(L"bar")->SetFixedWidth(320);
    w.Find(L"bar")->SetVisible(true);
    EXPECT_EQ(Str(w.Pos(L"bar")), Str(RECT{0, 0, 320, 35}));
    // Inside the bar's 35 pixels, the inset 4,6,4,6 puts the button at x 4, and its fixed 52 ends
    // it at 56. Its bottom is 35-6 = 29.
    EXPECT_EQ(Str(w.Pos(L"b")), Str(RECT{4, 6, 56, 29}));
}

TEST(Layout, AVerticalScrollBarAppearsOnlyWhenTheChildrenNeedMoreHeight) {
    Window w(
        L"<VerticalLayout name='v' vscrollbar='true'><Control name='a' height='60'/>"
        L"<Control name='b' height='60'/></VerticalLayout>",
        100, 100);
    // Find reports a missing name through EXPECT_NE, and the cast relies on "v" being a
    // VerticalLayout.
    auto* v = static_cast<CContainerUI*>(w.Find(L"v"));
    EXPECT_TRUE(v->IsVScrollShown());
    // Two 60-pixel children need 120 pixels in a 100-pixel view, so the range is 120-100 = 20.
    EXPECT_EQ(v->GetScrollRange(), 20);
    // The bar takes its width from the children.
    EXPECT_EQ(Str(w.Pos(L"a")), Str(RECT{0, 0, 100 - CContainerUI::kScrollBarWidth, 60}));
    v->SetScrollPos(15);
    // A scroll of 15 lifts b from 60..120 to 45..105. Part of b now lies below the view's bottom
    // edge.
    EXPECT_EQ(Str(w.Pos(L"b")), Str(RECT{0, 45, 100 - CContainerUI::kScrollBarWidth, 105}));
    // At 200 high the 120 pixels fit, so the bar is hidden again and a gets back the bar's width.
    w.Resize(100, 200);
    EXPECT_FALSE(v->IsVScrollShown());
    EXPECT_EQ(Str(w.Pos(L"a")), Str(RECT{0, 0, 100, 60}));
}

// Every control of the subtree with its rectangle, in tree order.
void Rectangles(CControlUI* control, std::vector<std::string>& out) {
    // Each entry joins the printed name with the rectangle. Unnamed controls therefore still take
    // a place in the list, and the order of entries stays comparable.
    out.push_back(::testing::PrintToString(control->GetName()) + Str(control->GetPos()));
    // GetInterface returns non-null only for controls that answer to "Container". The walk goes
    // through every item of the container, hidden and floating ones included, so every rectangle
    // in the subtree is compared.
    if (auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"))) {
        for (int i = 0; i < container->GetCount(); ++i) Rectangles(container->GetItemAt(i), out);
    }
}

// One scroll scenario. The xml must name its scrolled container "scrolled", and follow names a
// control inside it whose top is tracked.
struct ScrollCase {
    const char* what;
    const wchar_t* xml;
    // The control whose top is followed: it moves up by the scroll.
    const wchar_t* follow;
};

class ScrollTable : public ::testing::TestWithParam<ScrollCase> {};

// A scroll moves the children instead of laying them out again: every control of the scrolled
// subtree must end where a whole new layout at that scroll position puts it (floating controls
// beside their parents, hidden ones, nested layouts and lists included).
TEST_P(ScrollTable, AScrollPlacesEveryControlAsANewLayoutDoes) {
    // Every case is laid out at 200x100, so the content of each scenario must be taller than 200
    // pixels for the range check below to hold.
    const ScrollCase& c = GetParam();
    Window w(c.xml, 200, 100);
    ASSERT_NE(w.root, nullptr) << w.error;
    auto* scrolled = static_cast<CContainerUI*>(w.Find(L"scrolled")->GetInterface(L"Container"));
    ASSERT_NE(scrolled, nullptr);
    // With a range over 100, each listed position up to 80 lies inside the range. SetScrollPos
    // then keeps them as they are, so the GetScrollPos check holds.
    ASSERT_GT(scrolled->GetScrollRange(), 100) << c.what;
    const int top = w.Pos(c.follow).top;
    // The positions go down, up, to the very end of the range, back to 0 and down again. Each
    // scroll therefore starts from a different earlier offset, in both directions.
    for (int pos : {40, 80, 13, scrolled->GetScrollRange(), 0, 57}) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(pos));
        scrolled->SetScrollPos(pos);
        EXPECT_EQ(scrolled->GetScrollPos(), pos);
        // The followed control's top was read at scroll 0, so at position pos it must sit exactly
        // pos pixels higher. For example, 13 lifts a top of 200 to 187.
        EXPECT_EQ(w.Find(c.follow)->GetPos().top, top - pos);
        std::vector<std::string> moved;
        Rectangles(w.root, moved);
        // NeedUpdate on the root forces a full layout at the scroll position just set. The
        // rectangles it produces are the reference that the moved rectangles must equal.
        w.root->NeedUpdate();
        w.pm.UpdateLayout();
        std::vector<std::string> laidOut;
        Rectangles(w.root, laidOut);
        EXPECT_EQ(moved, laidOut);
    }
}

// A row as the tiles and list rows of the programs make them: a box, a floating label over it, a
// hidden button, a nested layout with a text.
#define SCROLL_ROW(n)                                                                    \
    L"<HorizontalLayout name='row" n "' height='40' inset='2,2,2,2'><Option name='box" n \
    "' width='60'/>"                                                                     \
    L"<Label name='tag" n "' float='true' pos='10,20,50,32'/><Button name='del" n        \
    "' width='20' "                                                                      \
    L"visible='false'/><VerticalLayout name='inner" n "'><Text name='text" n             \
    "' height='15'/><Control "                                                           \
    L"name='fill" n "'/></VerticalLayout></HorizontalLayout>"

// Each row macro gives a box, a floating label, a hidden button and a nested layout with a text.
// The third case puts a tab layout with a hidden page and a list with its own scroll bar inside
// the scrolled container, and its followed cell lies inside that list.
INSTANTIATE_TEST_SUITE_P(
    Scrolls, ScrollTable,
    ::testing::Values(
        ScrollCase{
            "vertical layout of rows",
            L"<VerticalLayout name='scrolled' vscrollbar='true' inset='3,4,3,4' childpadding='5'>" SCROLL_ROW(
                L"1") SCROLL_ROW(L"2") SCROLL_ROW(L"3") SCROLL_ROW(L"4") SCROLL_ROW(L"5")
                SCROLL_ROW(L"6") L"<Control name='floating' float='true' pos='0,0,20,20'/></VerticalLayout>",
            L"box4"},
        ScrollCase{
            "tile layout of tiles",
            L"<TileLayout name='scrolled' vscrollbar='true' itemsize='90,45' childpadding='10'>" SCROLL_ROW(
                L"1") SCROLL_ROW(L"2") SCROLL_ROW(L"3") SCROLL_ROW(L"4") SCROLL_ROW(L"5") SCROLL_ROW(L"6")
                SCROLL_ROW(L"7") SCROLL_ROW(L"8") SCROLL_ROW(L"9") L"</TileLayout>",
            L"tag7"},
        ScrollCase{
            "rows over a tab layout and a list",
            L"<VerticalLayout name='scrolled' vscrollbar='true'>" SCROLL_ROW(L"1")
                SCROLL_ROW(L"2") L"<TabLayout name='tabs' height='60'><VerticalLayout>" SCROLL_ROW(
                    L"3") L"</VerticalLayout><Control/></TabLayout><List name='list' height='90' "
                          L"vscrollbar='true'><ListHeader><ListHeaderItem name='col1' width='80'/>"
                          L"<ListHeaderItem name='col2' width='80'/></ListHeader><ListContainerElement "
                          L"name='item1' height='30'><Label name='cell1'/></ListContainerElement>"
                          L"<ListContainerElement name='item2' height='30'><Label name='cell2'/>"
                          L"</ListContainerElement></List>" SCROLL_ROW(L"4") L"</VerticalLayout>",
            L"cell2"}));

#undef SCROLL_ROW

}  // namespace
}  // namespace duitest
