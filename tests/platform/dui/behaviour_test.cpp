// The behaviours the programs rely on, one test each: order and re-entrancy of notifications,
// option groups, focus, input that is refused, tab and list selection, delayed destruction.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "duitest.h"
#include "platform/dui/button.h"
#include "platform/dui/container.h"
#include "platform/dui/edit.h"
#include "platform/dui/list.h"
#include "platform/dui/option.h"
#include "platform/dui/progress.h"
#include "platform/dui/tablayout.h"

namespace duitest {
namespace {

using Lines = std::vector<std::wstring>;

// The skin is built at 100x30, and windowInit is expected to hold one entry naming the root.
// Resizing to 200x40 runs layout again but must add nothing to rec.seen, so windowinit is not
// raised a second time.
TEST(Behaviour, WindowInitComesOnceAfterTheFirstLayout) {
    Window w(L"<VerticalLayout name='root'><Control name='c'/></VerticalLayout>", 100, 30);
    EXPECT_EQ(w.windowInit, (Lines{L"windowinit:root"}));
    w.Resize(200, 40);
    EXPECT_TRUE(w.rec.seen.empty());
}

// A handler that changes another control gets that control's notification while it is still
// running. Dispatch is nested, not queued until the handler returns.
TEST(Behaviour, NotificationsAreSynchronousAndNest) {
    Window w(
        L"<HorizontalLayout><Button name='a' width='50'/><Option name='b' width='50'/></HorizontalLayout>",
        100, 30);
    std::vector<std::wstring> order;
    // Clicks on a take the first branch; every other notification is logged by type and sender, so
    // a's own setfocus is the only entry logged for a.
    w.rec.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"click" && msg.pSender->GetName() == L"a") {
            order.push_back(L"a handler starts");
            // This runs while a's click is still being delivered; the expected order puts
            // selectchanged:b between the handler's two lines.
            w.As<COptionUI>(L"b")->Selected(true);
            order.push_back(L"a handler ends, b is " +
                            std::wstring(w.As<COptionUI>(L"b")->IsSelected() ? L"on" : L"off"));
        } else {
            order.push_back(msg.sType + L":" + msg.pSender->GetName());
        }
    };
    // The expectation has no click:a entry because a's click goes into the first branch, which
    // logs the handler's own lines instead.
    w.ClickOn(L"a");
    EXPECT_EQ(order,
              (Lines{L"setfocus:a", L"a handler starts", L"selectchanged:b", L"a handler ends, b is on"}));
}

// Changes made by code on an option, a tab layout and a rich edit raise the same notifications a
// user's input would.
TEST(Behaviour, ChangesMadeByCodeNotifyLikeTheUsersOwn) {
    Window w(
        L"<VerticalLayout><Option name='o'/><TabLayout name='t'><Control/><Control/></TabLayout>"
        L"<RichEdit name='e'/><RichEdit name='quiet'/></VerticalLayout>",
        100, 100);
    // ENM_CHANGE is what makes e raise textchanged; quiet is left without a mask, so its SetText
    // must stay silent.
    w.As<CRichEditUI>(L"e")->SetEventMask(ENM_CHANGE);
    w.As<COptionUI>(L"o")->Selected(true);
    w.As<CTabLayoutUI>(L"t")->SelectItem(1);
    w.Find(L"e")->SetText(L"typed by code");
    w.Find(L"quiet")->SetText(L"no mask, no notification");
    EXPECT_EQ(w.rec.Lines(), (Lines{L"selectchanged:o", L"tabselect:t", L"textchanged:e"}));
    // seen[1] is the tabselect. wParam carries the new page index (1) and lParam the old one (0,
    // the page shown at start).
    EXPECT_EQ(w.rec.seen[1].wParam, 1u);
    EXPECT_EQ(w.rec.seen[1].lParam, 0);
}

// Options sharing a group act as radio buttons: selecting one turns the others off without a
// notification of their own.
TEST(Behaviour, AGroupedOptionNotifiesOnlyWhenSelectedAndDeselectsTheOthersSilently) {
    Window w(
        L"<HorizontalLayout><Option name='o1' group='g' selected='true' width='30'/>"
        L"<Option name='o2' group='g' width='30'/><Option name='o3' group='g' "
        L"width='30'/></HorizontalLayout>",
        90, 30);
    // The press gives setfocus, and the release gives the click followed by the toggle. o1, which
    // was selected, raises nothing while it goes off.
    w.ClickOn(L"o2");
    EXPECT_EQ(w.rec.Lines(), (Lines{L"setfocus:o2", L"click:o2", L"selectchanged:o2"}));
    EXPECT_FALSE(w.As<COptionUI>(L"o1")->IsSelected());
    EXPECT_TRUE(w.As<COptionUI>(L"o2")->IsSelected());
    w.rec.Clear();
    // Clicking an option that is already selected in its group does not change it, so no
    // selectchanged follows the click.
    w.ClickOn(L"o2");  // already selected: the click, nothing more
    EXPECT_EQ(w.rec.Lines(), (Lines{L"click:o2"}));
    w.rec.Clear();
    // o3 coming on raises selectchanged and quietly clears o2; o3 going off then raises nothing.
    // The result is a single line, and the group is left with nothing selected.
    w.As<COptionUI>(L"o3")->Selected(true);
    w.As<COptionUI>(L"o3")->Selected(false);  // a grouped option going off says nothing
    EXPECT_EQ(w.rec.Lines(), (Lines{L"selectchanged:o3"}));
    EXPECT_FALSE(w.As<COptionUI>(L"o2")->IsSelected());
}

// A checkbox with no group toggles and notifies on every click. Two clicks bring it back to
// unchecked, which is why GetCheck ends false.
TEST(Behaviour, AnUngroupedCheckBoxNotifiesOnEveryChange) {
    Window w(L"<HorizontalLayout><CheckBox name='c'/></HorizontalLayout>", 40, 30);
    w.ClickOn(L"c");
    w.ClickOn(L"c");
    EXPECT_EQ(w.rec.Lines(),
              (Lines{L"setfocus:c", L"click:c", L"selectchanged:c", L"click:c", L"selectchanged:c"}));
    EXPECT_FALSE(w.As<CCheckBoxUI>(L"c")->GetCheck());
}

// Each call repeats the state its control already has; none of them may raise a notification.
TEST(Behaviour, SettingTheStateAControlAlreadyHasRaisesNothing) {
    Window w(
        L"<VerticalLayout><CheckBox name='c' selected='true'/><Option name='o' group='g' selected='true'/>"
        L"<TabLayout name='t'><Control/><Control/></TabLayout><Edit name='e' text='same'/>"
        L"<List name='l'><ListLabelElement text='x'/></List></VerticalLayout>",
        100, 200);
    // The list row is selected first, and the log is cleared after, so the second SelectItem(0)
    // below is a no-op on a row that is already selected.
    w.As<CListUI>(L"l")->SelectItem(0);
    w.rec.Clear();
    w.As<CCheckBoxUI>(L"c")->SetCheck(true);
    w.As<COptionUI>(L"o")->Selected(true);
    w.As<CTabLayoutUI>(L"t")->SelectItem(0);
    w.Find(L"e")->SetText(L"same");
    w.As<CListUI>(L"l")->SelectItem(0);
    // On failure, PrintToString puts the unexpected notification lines into the message.
    EXPECT_TRUE(w.rec.seen.empty()) << ::testing::PrintToString(w.rec.Lines());
}

// The click is delivered before the state changes, and selectchanged after, so a handler can tell
// which event it sees.
TEST(Behaviour, AClickGivesClickThenTheToggle) {
    Window w(L"<HorizontalLayout><CheckBox name='c'/></HorizontalLayout>", 40, 30);
    std::vector<bool> stateSeen;
    // The state is recorded at each notification. setfocus and click still read false; only
    // selectchanged reads true.
    w.rec.onNotify = [&](TNotifyUI&) { stateSeen.push_back(w.As<CCheckBoxUI>(L"c")->GetCheck()); };
    w.ClickOn(L"c");
    ASSERT_EQ(w.rec.Lines(), (Lines{L"setfocus:c", L"click:c", L"selectchanged:c"}));
    // The click handler still sees the old state: the program reads "the state it is about to take" from it.
    EXPECT_EQ(stateSeen, (std::vector<bool>{false, false, true}));
}

// Focus changes on the press, not the release, so killfocus/setfocus come before the click.
TEST(Behaviour, FocusMovesOnButtonDownSoKillFocusComesBeforeTheClick) {
    Window w(L"<HorizontalLayout><Edit name='e' width='50'/><Button name='b' width='50'/></HorizontalLayout>",
             100, 30);
    // ClickOn gives e the focus first, so the press on b has a focus to take away.
    w.ClickOn(L"e");
    EXPECT_EQ(w.pm.GetFocus(), w.Find(L"e"));
    w.rec.Clear();
    // x=75 lies in b's half of the 100-wide row; moving there before pressing keeps the hover on b
    // when the press lands.
    w.Move(75, 15);
    w.Down(75, 15);
    // After the press alone, only the focus change is logged; the click comes with the release.
    EXPECT_EQ(w.rec.Lines(), (Lines{L"killfocus:e", L"setfocus:b"}));
    w.Up(75, 15);
    EXPECT_EQ(w.rec.Lines(), (Lines{L"killfocus:e", L"setfocus:b", L"click:b"}));
}

// A click needs press and release on the same button. Pressing on b (x 25) and releasing over the
// plain Control (x 75) leaves only the focus change from the press.
TEST(Behaviour, ReleasingOutsideTheButtonIsNoClick) {
    Window w(L"<HorizontalLayout><Button name='b' width='50'/><Control/></HorizontalLayout>", 100, 30);
    w.Down(25, 15);
    w.Move(75, 15);
    w.Up(75, 15);
    EXPECT_EQ(w.rec.Lines(), (Lines{L"setfocus:b"}));
}

// A disabled button takes neither clicks nor right-clicks, and does not steal focus from the edit
// that has it.
TEST(Behaviour, DisabledControlsGetNoInput) {
    Window w(
        L"<HorizontalLayout><Edit name='e' width='50'/><Button name='b' width='50' enabled='false'/>"
        L"</HorizontalLayout>",
        100, 30);
    w.ClickOn(L"e");
    w.rec.Clear();
    // ClickOn and RightClick at 75,15 both land on b; the log must stay empty and focus must stay
    // on e.
    w.ClickOn(L"b");
    w.RightClick(75, 15);
    EXPECT_TRUE(w.rec.seen.empty()) << ::testing::PrintToString(w.rec.Lines());
    EXPECT_EQ(w.pm.GetFocus(), w.Find(L"e"));
}

// The floating layer covers the whole 100x30 window above 'below'. With mouse and mousechild off,
// neither the layer nor its button catches the click, and it reaches the button underneath.
TEST(Behaviour, AMouseDisabledLayerLetsClicksThroughToWhatLiesBelow) {
    Window w(
        L"<VerticalLayout><Button name='below'/>"
        L"<HorizontalLayout name='layer' float='true' pos='0,0,100,30' mouse='false' mousechild='false'>"
        L"<Button name='onlayer'/></HorizontalLayout></VerticalLayout>",
        100, 30);
    w.Click(50, 15);
    EXPECT_EQ(w.rec.Lines(), (Lines{L"setfocus:below", L"click:below"}));
}

// mousechild='false' hides the children from hit-testing only; the container itself still takes
// the press.
TEST(Behaviour, MouseChildFalseKeepsTheChildrenFromTheMouse) {
    Window w(
        L"<VerticalLayout><HorizontalLayout name='box' mousechild='false'><Button name='inner'/>"
        L"</HorizontalLayout></VerticalLayout>",
        100, 30);
    // The layout takes focus from the press, but raises no click.
    w.Click(50, 15);
    EXPECT_EQ(w.rec.Lines(), (Lines{L"setfocus:box"}));
    // Turned on again, the child takes clicks.
    w.As<CContainerUI>(L"box")->SetMouseChildEnabled(true);
    w.rec.Clear();
    w.Click(50, 15);
    // Once children get the mouse again, the same point hits inner. Focus moves from box to inner,
    // and the click follows.
    EXPECT_EQ(w.rec.Lines(), (Lines{L"killfocus:box", L"setfocus:inner", L"click:inner"}));
}

// SelectItem reports whether the index is a page, and notifies only on a real change.
TEST(Behaviour, TabSelectItemNotifiesNewAndOldIndexAndNothingWhenCurrent) {
    Window w(L"<TabLayout name='t'><Control name='p0'/><Control name='p1'/><Control name='p2'/></TabLayout>",
             100, 30);
    auto* tab = w.As<CTabLayoutUI>(L"t");
    EXPECT_TRUE(tab->SelectItem(2));
    // Re-selecting the current page still returns true, but adds no second tabselect.
    EXPECT_TRUE(tab->SelectItem(2));
    ASSERT_EQ(w.rec.Lines(), (Lines{L"tabselect:t"}));
    // wParam is the new index (2) and lParam the old one (0).
    EXPECT_EQ(w.rec.seen[0].wParam, 2u);
    EXPECT_EQ(w.rec.seen[0].lParam, 0);
    // Only the selected page is visible; the others are hidden.
    EXPECT_TRUE(w.Find(L"p2")->IsVisible());
    EXPECT_FALSE(w.Find(L"p0")->IsVisible());
    // Index 3 is past the three pages, so SelectItem refuses it and returns false.
    EXPECT_FALSE(tab->SelectItem(3));
}

// The skin's "selectedid" picks the first page shown, once: a page added later, by the skin or by
// code, leaves the page the user has chosen since where it is.
TEST(Behaviour, ATabsSelectedIdHoldsOnlyUntilItHasBeenShown) {
    Window w(
        L"<TabLayout name='t' selectedid='1'><Control name='p0'/><Control name='p1'/>"
        L"<Control name='p2'/></TabLayout>",
        100, 30);
    auto* tab = w.As<CTabLayoutUI>(L"t");
    // selectedid='1' decides the page shown when the skin is first laid out.
    ASSERT_EQ(tab->GetCurSel(), 1);
    ASSERT_TRUE(tab->SelectItem(2));
    w.rec.Clear();
    auto* added = new CControlUI;
    added->SetName(L"p3");
    // Adding a page at the end leaves the chosen page, index 2, selected and shown; the new page
    // stays hidden.
    ASSERT_TRUE(tab->Add(added));
    EXPECT_EQ(tab->GetCurSel(), 2);
    EXPECT_TRUE(w.Find(L"p2")->IsVisible());
    EXPECT_FALSE(w.Find(L"p1")->IsVisible());
    EXPECT_FALSE(added->IsVisible());
    auto* first = new CControlUI;
    // Inserting at 0 shifts every page one place, so the selection follows p2 from index 2 to 3
    // instead of staying at the old number.
    ASSERT_TRUE(tab->AddAt(first, 0));  // the chosen page moves along
    EXPECT_EQ(tab->GetCurSel(), 3);
    EXPECT_TRUE(w.Find(L"p2")->IsVisible());
    EXPECT_FALSE(first->IsVisible());
    // Neither insertion counts as a change of selection, so no tabselect is raised.
    EXPECT_TRUE(w.rec.Lines().empty());
}

// Only a button with menu='true' follows its rclick with a menu notification. The checkbox gets
// rclick alone, and the right press also moves focus, as a left press does.
TEST(Behaviour, AButtonWithTheMenuFlagRaisesMenuOnARightClick) {
    Window w(
        L"<HorizontalLayout><Button name='m' menu='true' width='50'/><CheckBox name='c' width='50'/>"
        L"</HorizontalLayout>",
        100, 30);
    w.RightClick(25, 15);
    w.RightClick(75, 15);
    EXPECT_EQ(w.rec.Lines(),
              (Lines{L"setfocus:m", L"rclick:m", L"menu:m", L"killfocus:m", L"setfocus:c", L"rclick:c"}));
}

// A press on a row selects it. itemselect comes only when the selection changes, while itemclick
// comes on every press.
TEST(Behaviour, ListSelectsOnPressAndNotifiesItemSelectOnlyOnChange) {
    Window w(
        L"<List name='l'><ListLabelElement name='r0' text='zero' height='20'/>"
        L"<ListLabelElement name='r1' text='one' height='20'/></List>",
        100, 100);
    auto* list = w.As<CListUI>(L"l");
    w.ClickOn(L"r1");
    w.ClickOn(L"r1");
    // The second click on r1 gives only itemclick: setfocus is absent because r1 already has
    // focus, and itemselect is absent because r1 is already selected.
    EXPECT_EQ(w.rec.Lines(), (Lines{L"setfocus:r1", L"itemclick:r1", L"itemselect:l", L"itemclick:r1"}));
    // seen[2] is the itemselect. wParam 1 is the new row, and lParam -1 says no row was selected
    // before.
    EXPECT_EQ(w.rec.seen[2].wParam, 1u);
    EXPECT_EQ(w.rec.seen[2].lParam, -1);
    EXPECT_EQ(list->GetCurSel(), 1);
    w.rec.Clear();
    // Selecting by code raises itemselect too, and moves the selected flag from r1 to r0.
    list->SelectItem(0);
    EXPECT_EQ(w.rec.Lines(), (Lines{L"itemselect:l"}));
    // Row selection is read through the "ListItem" interface, which GetInterface returns and is
    // cast to IListItemUI.
    EXPECT_TRUE(static_cast<IListItemUI*>(w.Find(L"r0")->GetInterface(L"ListItem"))->IsSelected());
    EXPECT_FALSE(static_cast<IListItemUI*>(w.Find(L"r1")->GetInterface(L"ListItem"))->IsSelected());
}

// Hover is tracked per row rectangle. Moving between the label and the button inside a row raises
// nothing, since both lie within row's 0..30 band.
TEST(Behaviour, ARowRaisesMouseEnterAndLeaveByItsRectangleNotByItsChildren) {
    Window w(
        L"<List name='l'><ListContainerElement name='row' height='30'><Label name='lab' width='50'/>"
        L"<Button name='del'/></ListContainerElement><ListContainerElement name='row2' height='30'/></List>",
        100, 100);
    w.Move(10, 10);  // on the label of the row
    w.Move(70, 10);  // on the row's button: still inside the row
    // y=40 is in row2 (30..60); leaving row raises mouseleave before row2's mouseenter.
    w.Move(70, 40);  // the next row
    // y=90 is below both rows, so row2 gets mouseleave and nothing gets mouseenter.
    w.Move(70, 90);  // empty list
    EXPECT_EQ(w.rec.Lines(),
              (Lines{L"mouseenter:row", L"mouseleave:row", L"mouseenter:row2", L"mouseleave:row2"}));
}

// A press on a passive child (the label) is treated as a press on the row; a checkbox takes its
// own press, so the row is neither clicked nor selected.
TEST(Behaviour, APressOnARowsLabelIsAnItemClickButAPressOnItsCheckBoxIsNot) {
    Window w(
        L"<List name='l'><ListContainerElement name='row' height='30'><Label name='lab' width='50'/>"
        L"<CheckBox name='box'/></ListContainerElement></List>",
        100, 100);
    // x=10 is within the 50-wide label: row gets mouseenter, focus goes to the label, and the row
    // raises itemclick and itemselect.
    w.Click(10, 10);
    // x=70 is on the checkbox. It takes focus, a click and a toggle, while the row adds nothing
    // further.
    w.Click(70, 10);
    EXPECT_EQ(w.rec.Lines(), (Lines{L"mouseenter:row", L"setfocus:lab", L"itemclick:row", L"itemselect:l",
                                    L"killfocus:lab", L"setfocus:box", L"click:box", L"selectchanged:box"}));
}

// The clamping to 0 and 100 shows the default range. The filled part is the value's share of the
// width: 25 of 100 on 200 pixels gives 50.
TEST(Behaviour, ProgressValuesAreClamped) {
    Window w(L"<VerticalLayout><Progress name='p' width='200' height='10'/></VerticalLayout>", 200, 10);
    auto* p = w.As<CProgressUI>(L"p");
    p->SetValue(150);
    EXPECT_EQ(p->GetValue(), 100);
    p->SetValue(-5);
    EXPECT_EQ(p->GetValue(), 0);
    p->SetValue(25);
    EXPECT_EQ(Str(p->GetFilledRect()), Str(RECT{0, 0, 50, 10}));
}

TEST(Behaviour, AHandlerMayRemoveItsSenderAndTheSendersParent) {
    Window w(
        L"<VerticalLayout name='top'><HorizontalLayout name='row'><Option name='o'/></HorizontalLayout>"
        L"<Control name='rest'/></VerticalLayout>",
        100, 60);
    // The handler removes the option's parent row from inside the option's own click.
    w.rec.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"click") {
            w.As<CContainerUI>(L"top")->Remove(w.Find(L"row"));
            // Name lookup drops the removed subtree at once, while the click is still being
            // delivered.
            EXPECT_EQ(w.pm.FindControl(L"o"), nullptr);
        }
    };
    // 50,15 falls in row, which holds o, in the upper part of the 60-high layout.
    w.Click(50, 15);
    // The option went on with its toggle after the removal; both are gone once the message is done.
    EXPECT_EQ(w.rec.Lines(), (Lines{L"setfocus:o", L"click:o", L"selectchanged:o"}));
    EXPECT_EQ(w.pm.FindControl(L"row"), nullptr);
    EXPECT_EQ(w.As<CContainerUI>(L"top")->GetCount(), 1);
    // After removal, rest is the only child, and the same point now hits it.
    w.Click(50, 15);  // the space it left is the rest's now
    EXPECT_EQ(w.rec.Lines().back(), L"setfocus:rest");
}

// A row removed by the handler of its own itemclick (or with the whole list) selects nothing: the
// index it held is another row's by then, and that row was not pressed.
TEST(Behaviour, ARowRemovedByItsItemClickHandlerSelectsNoOtherRow) {
    // Both ways of removing during itemclick are run: the pressed row alone, or every row.
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "the whole list removed" : "the row removed");
        Window w(
            L"<List name='l'><ListLabelElement name='r0' text='zero' height='20'/>"
            L"<ListLabelElement name='r1' text='one' height='20'/>"
            L"<ListLabelElement name='r2' text='two' height='20'/></List>",
            100, 100);
        auto* list = w.As<CListUI>(L"l");
        w.rec.onNotify = [&](TNotifyUI& msg) {
            // Only itemclick triggers removal, so setfocus is recorded without touching the list.
            if (msg.sType != L"itemclick") return;
            if (all)
                list->RemoveAll();
            else
                list->Remove(msg.pSender);
        };
        w.ClickOn(L"r1");
        // No itemselect follows the itemclick: the pressed row is gone, so no row becomes
        // selected.
        EXPECT_EQ(w.rec.Lines(), (Lines{L"setfocus:r1", L"itemclick:r1"}));
        EXPECT_EQ(list->GetCurSel(), -1);
        if (!all) {
            // With r1 removed, r2 moves into index 1, the index r1 held; it must not be selected
            // in r1's place.
            ASSERT_EQ(list->GetCount(), 2);
            EXPECT_FALSE(static_cast<IListItemUI*>(w.Find(L"r2")->GetInterface(L"ListItem"))->IsSelected());
        }
    }
}

TEST(Behaviour, DuplicateNamesFindTheFirstAndTheNextWhenTheFirstGoes) {
    Window w(
        L"<VerticalLayout name='top'><Button name='dup' text='first'/><Button name='dup' text='second'/>"
        L"</VerticalLayout>",
        100, 60);
    // Of two controls with the same name, lookup returns the first added.
    EXPECT_EQ(w.Find(L"dup")->GetText(), L"first");
    w.As<CContainerUI>(L"top")->RemoveAt(0);
    EXPECT_EQ(w.Find(L"dup")->GetText(), L"second");
    // A row added later with the same names as a row already there does not hide the first.
    auto* again = new CButtonUI;
    again->SetName(L"dup");
    again->SetText(L"third");
    // The third button is inserted first in the tree, but it was added last. By-name lookup in the
    // window still returns second, while FindSubControlByName, which walks the tree from the root,
    // meets third first.
    w.As<CContainerUI>(L"top")->AddAt(again, 0);
    EXPECT_EQ(w.Find(L"dup")->GetText(), L"second");
    EXPECT_EQ(w.pm.FindSubControlByName(w.root, L"dup")->GetText(), L"third");
    // Renamed in place, it is found under the new name only.
    again->SetName(L"renamed");
    EXPECT_EQ(w.pm.FindControl(L"renamed"), again);
    EXPECT_EQ(w.Find(L"dup")->GetText(), L"second");
}

// Rows that share their names, removed in any order: a name finds the earliest row still there,
// and a row put back counts as the newest, wherever it goes in the tree.
TEST(Behaviour, SharedNamesFindTheEarliestRowStillThere) {
    struct Case {
        const char* what;
        // Indexes into rows; each is removed once, in this order.
        std::vector<int> removals;  // row numbers, in the order they go
    };
    // Removing from the front, the back and the middle covers every position of the earliest row
    // left.
    const Case cases[] = {
        {"from the first", {0, 1, 2, 3, 4}},
        {"from the last", {4, 3, 2, 1, 0}},
        {"from the middle", {2, 0, 4, 1, 3}},
    };
    constexpr int kRows = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w(L"<VerticalLayout name='top'/>", 100, 200);
        auto* top = w.As<CContainerUI>(L"top");
        std::vector<CControlUI*> rows;
        for (int i = 0; i < kRows; ++i) {
            // Each row comes from its own builder and the same XML, so all five carry the names
            // row and cell.
            CDialogBuilder builder;
            CControlUI* row = builder.Create(
                L"<HorizontalLayout name='row' height='20'><Label name='cell'/></HorizontalLayout>", nullptr,
                nullptr, &w.pm);
            ASSERT_NE(row, nullptr);
            ASSERT_TRUE(top->Add(row));
            // Each row's cell holds its row number as text, so a lookup shows which row it found.
            w.pm.FindSubControlByName(row, L"cell")->SetText(std::to_wstring(i));
            rows.push_back(row);
        }
        // left holds the rows still in place, in the order they were added. Its front is the row
        // that by-name lookup must return.
        std::vector<int> left = {0, 1, 2, 3, 4};
        for (int gone : c.removals) {
            ASSERT_TRUE(top->Remove(rows[static_cast<size_t>(gone)]));
            left.erase(std::find(left.begin(), left.end(), gone));
            if (left.empty()) {
                EXPECT_EQ(w.pm.FindControl(L"cell"), nullptr);
                EXPECT_EQ(w.pm.FindControl(L"row"), nullptr);
            } else {
                ASSERT_NE(w.pm.FindControl(L"cell"), nullptr);
                // For example, "from the middle" after removing 2 then 0 leaves {1,3,4}, so cell
                // must read "1".
                EXPECT_EQ(w.pm.FindControl(L"cell")->GetText(), std::to_wstring(left.front()));
                EXPECT_EQ(w.pm.FindControl(L"row"), rows[static_cast<size_t>(left.front())]);
            }
        }
    }
    // Taken out and put back first in the tree, a row comes after the rows that stayed.
    Window w(
        L"<VerticalLayout name='top'><Label name='cell' text='a'/><Label name='cell' "
        L"text='b'/></VerticalLayout>",
        100, 60);
    auto* top = w.As<CContainerUI>(L"top");
    CControlUI* first = top->GetItemAt(0);
    // The true argument keeps first alive, since it is put back below; its cell name then refers
    // to "b" alone.
    ASSERT_TRUE(top->Remove(first, true));
    EXPECT_EQ(w.Find(L"cell")->GetText(), L"b");
    // Placed back at index 0, first counts as the newest addition, so lookup still returns "b".
    ASSERT_TRUE(top->AddAt(first, 0));
    EXPECT_EQ(w.Find(L"cell")->GetText(), L"b");
    // Adding first again at another index is refused, and the count stays at two.
    EXPECT_FALSE(top->AddAt(first, 1)) << "a control already in the container is not added twice";
    EXPECT_EQ(top->GetCount(), 2);
}

// A row moved from one window to another is found by name in the window that holds it, and no
// longer in the one it left; its old window keeps working when the row is freed.
TEST(Behaviour, ARowMovedToAnotherWindowIsFoundThereOnly) {
    Window a(
        L"<VerticalLayout name='top'><HorizontalLayout name='row'><Button name='go' "
        L"text='走'/></HorizontalLayout></VerticalLayout>",
        100, 60);
    // Window b already has its own "go", created before the moved row arrives.
    Window b(L"<VerticalLayout name='top'><Label name='go' text='b的'/></VerticalLayout>", 100, 60);
    CControlUI* row = a.Find(L"row");
    CControlUI* go = a.Find(L"go");
    // Kept alive by the true argument, the row leaves a, and a's lookup of go is empty at once.
    ASSERT_TRUE(a.As<CContainerUI>(L"top")->Remove(row, true));
    EXPECT_EQ(a.pm.FindControl(L"go"), nullptr);
    ASSERT_TRUE(b.As<CContainerUI>(L"top")->Add(row));
    // In b, the label that was there first wins the name; the moved row is found by its unique
    // name.
    EXPECT_EQ(b.pm.FindControl(L"go")->GetText(), L"b的");
    EXPECT_EQ(b.pm.FindControl(L"row"), row);
    ASSERT_TRUE(b.As<CContainerUI>(L"top")->RemoveAt(0));
    // Once b's own label is removed, b's lookup reaches the button carried by the moved row.
    EXPECT_EQ(b.pm.FindControl(L"go"), go);
    ASSERT_TRUE(b.As<CContainerUI>(L"top")->Remove(row, true));
    ASSERT_TRUE(a.As<CContainerUI>(L"top")->Add(row));
    EXPECT_EQ(a.pm.FindControl(L"go"), go);
    // Back in a, the button is found there and no longer in b.
    EXPECT_EQ(b.pm.FindControl(L"go"), nullptr);
    // Renamed in its new window, it is found there under the new name.
    go->SetName(L"gone");
    EXPECT_EQ(a.pm.FindControl(L"gone"), go);
    EXPECT_EQ(a.pm.FindControl(L"go"), nullptr);
    // Removing without the true argument frees the row, and its renamed button leaves a's lookup.
    ASSERT_TRUE(a.As<CContainerUI>(L"top")->Remove(row));
    EXPECT_EQ(a.pm.FindControl(L"gone"), nullptr);
}

}  // namespace
}  // namespace duitest
