// Skinned windows on the display (under Xvfb in the suite): the window base, a changed control
// repainted on its own, the busy cursor, the test hooks' typing and selecting, per-control timers
// on the driven clock, the Qt editors typed into, modal loops, caption and size box, a missing
// skin, and the gallery's picture as the window shows it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "duifixture_archive.h"
#include "duitest.h"
#include "platform/base/clock.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/edit.h"
#include "platform/dui/gifanim.h"
#include "platform/dui/list.h"
#include "platform/dui/option.h"
#include "platform/dui/tablayout.h"
#include "platform/dui/uiplatform.h"
#include "platform/dui/uitesthooks.h"
#include "platform/dui/windowimplbase.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/cursor.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "tests/support/displaytool.h"
#include "tests/support/guipump.h"

namespace duitest {

std::wstring SkinFolder() {
    return FromUtf8(DUI_FIXTURE_SKINS);
}

namespace {

[[maybe_unused]] ::testing::Environment* const kGui =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment(
        "test_dui_window",
        [] {
            win::hooks::Enable(true);
            CPaintManagerUI::SetResourceZip(duifixtureArchive());
        },
        [] { CPaintManagerUI::ResetResources(); }));

constexpr unsigned kMarker = win::WM_USER + 77;

class TestWindow : public WindowImplBase {
public:
    explicit TestWindow(std::wstring skin) : m_skin(std::move(skin)) {}

    std::wstring GetWindowClassName() const override { return L"DuiTestWnd"; }
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return m_skin; }
    void Notify(TNotifyUI& msg) override {
        rec.Notify(msg);
        WindowImplBase::Notify(msg);
    }
    void OnFinalMessage(HWND hWnd) override {
        WindowImplBase::OnFinalMessage(hWnd);
        finalMessage = true;
    }
    LRESULT HandleCustomMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
        if (uMsg == kMarker) {
            ++markers;
            bHandled = true;
            return 0;
        }
        return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
    using WindowImplBase::HitTest;
    LRESULT OnSysCommand(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
        sysCommands.push_back(wParam);
        return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    }

    HWND Open() {
        HWND h = Create(HWND{}, L"dui test", win::WS_POPUP, 0);
        ShowWindow(true);
        return h;
    }
    bool Seen(std::wstring_view line) const {
        for (const std::wstring& l : rec.Lines()) {
            if (l == line) return true;
        }
        return false;
    }

    Recorder rec;
    std::vector<WPARAM> sysCommands;
    bool finalMessage = false;
    int markers = 0;

private:
    std::wstring m_skin;
};

// Runs the thread's message loop until done() holds (checked after each message) or a bounded
// number of messages went by; a thread timer keeps messages coming meanwhile.
bool Pump(const std::function<bool()>& done, int maxMessages = 400) {
    if (done()) return true;
    win::UINT_PTR timer = win::SetTimer(HWND{}, 0, 10);
    win::RunModalLoop([&] { return done() || --maxMessages <= 0; });
    win::KillTimer(HWND{}, timer);
    return done();
}

void SendKeys(QWidget* target, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress,
                        c.unicode() >= 'a' && c.unicode() <= 'z' ? Qt::Key_A + (c.unicode() - 'a') : 0,
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

void SendKey(QWidget* target, int qtKey) {
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

TEST(Window, TakesTheSkinsSizeAndSaysWindowInitOnce) {
    TestWindow w(L"<Window size='320,200'><VerticalLayout name='root' bkcolor='#FF336699'/></Window>");
    HWND h = w.Open();
    ASSERT_NE(h, HWND{});
    ASSERT_TRUE(Pump([&] { return w.Seen(L"windowinit:root"); }));
    win::RECT rc;
    ASSERT_TRUE(win::GetClientRect(h, &rc));
    EXPECT_EQ(rc.right - rc.left, 320);
    EXPECT_EQ(rc.bottom - rc.top, 200);
    ASSERT_TRUE(Pump([&] { return win::hooks::WindowPicture(h).PixelAt(160, 100) == 0xFF336699; }));
    win::DestroyWindow(h);
    EXPECT_TRUE(w.finalMessage);
    EXPECT_EQ(w.rec.Lines().size(), 1u);
}

// True when the window shows, inside `part`, what the control tree draws now.
bool ShowsTheTreeIn(HWND h, CPaintManagerUI& pm, const RECT& part) {
    const platform::Bitmap shown = win::hooks::WindowPicture(h);
    const platform::Bitmap fresh = pm.Snapshot();
    if (shown.IsNull() || shown.Width() != fresh.Width() || shown.Height() != fresh.Height()) return false;
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x)
            if (shown.PixelAt(x, y) != fresh.PixelAt(x, y)) return false;
    return true;
}

bool SamePixelsIn(const platform::Bitmap& a, const platform::Bitmap& b, const RECT& part) {
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x)
            if (a.PixelAt(x, y) != b.PixelAt(x, y)) return false;
    return true;
}

// A control that changes asks for a paint of its own rectangle only; the window must show the
// change with nothing else redrawing it.
TEST(Window, AChangedControlIsRepaintedOnItsOwn) {
    TestWindow w(
        L"<Window size='200,120'><VerticalLayout bkcolor='#FF0000FF'>"
        L"<Label name='text' height='30' text='before' textcolor='#FFFFFFFF' bkcolor='#FF000000'/>"
        L"<Control name='box' height='30' bkcolor='#FF00FF00'/>"
        L"<Control name='pop' float='true' pos='150,80,190,110' visible='false' bkcolor='#FFFFFF00'/>"
        L"</VerticalLayout></Window>");
    HWND h = w.Open();
    CPaintManagerUI& pm = w.GetPaintManager();
    const RECT all{0, 0, 200, 120};
    ASSERT_TRUE(testgui::PumpUntil([&] { return ShowsTheTreeIn(h, pm, all); }));

    struct Change {
        const char* what;
        std::function<void()> make;
        const wchar_t* control;
        POINT probe;
        uint32_t colour;  // at the probe afterwards; 0: only "the picture changed there"
    } changes[] = {
        {"background",
         [&] { pm.FindControl(L"box")->SetBkColor(0xFFFF0000); },
         L"box",
         {100, 45},
         0xFFFF0000},
        {"text", [&] { pm.FindControl(L"text")->SetText(L"after 之后"); }, L"text", {0, 0}, 0},
        {"shown", [&] { pm.FindControl(L"pop")->SetVisible(true); }, L"pop", {170, 95}, 0xFFFFFF00},
        {"hidden", [&] { pm.FindControl(L"pop")->SetVisible(false); }, L"pop", {170, 95}, 0xFF0000FF},
        {"background again",
         [&] { pm.FindControl(L"box")->SetBkColor(0xFF00FF00); },
         L"box",
         {100, 45},
         0xFF00FF00},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const platform::Bitmap before = win::hooks::WindowPicture(h);
        c.make();
        EXPECT_TRUE(testgui::PumpUntil([&] {
            const platform::Bitmap now = win::hooks::WindowPicture(h);
            if (!ShowsTheTreeIn(h, pm, all)) return false;
            // Laid out by now (a control shown for the first time has had no place before).
            const RECT part = pm.FindControl(c.control)->GetPos();
            return !IsRectEmpty(part) && !SamePixelsIn(before, now, part) &&
                   (c.colour == 0 || now.PixelAt(c.probe.x, c.probe.y) == c.colour);
        }));
    }
    win::DestroyWindow(h);
}

bool Shows(HWND h, int cursorId, Qt::CursorShape shape) {
    QWidget* widget = win::hooks::WidgetOf(h);
    return win::GetCursor() == win::LoadCursor(nullptr, cursorId) && widget != nullptr &&
           widget->cursor().shape() == shape;
}

// The window's busy cursor stays over the whole window while the mouse moves over controls that
// ask for shapes of their own, and gives the control under the mouse its shape back when it ends.
TEST(Window, TheBusyCursorOutlastsMouseMoves) {
    TestWindow w(
        L"<Window size='300,60'><HorizontalLayout><Button name='b' width='100'/><Edit name='e' "
        L"width='100'/><Control name='c'/></HorizontalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(testgui::PumpUntil([&] { return !w.rec.seen.empty(); }));
    CPaintManagerUI& pm = w.GetPaintManager();
    auto move = [&](int x) { win::SendMessage(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(unsigned(x), 30u)); };
    move(50);
    EXPECT_TRUE(Shows(h, win::IDC_HAND, Qt::PointingHandCursor));

    pm.SetBusyCursor(true);
    EXPECT_TRUE(pm.IsBusyCursor());
    EXPECT_TRUE(Shows(h, win::IDC_WAIT, Qt::WaitCursor));
    struct Move {
        const char* over;
        int x;
    } moves[] = {{"button", 60}, {"edit", 150}, {"plain control", 250}, {"button again", 20}};
    for (const Move& m : moves) {
        move(m.x);
        EXPECT_TRUE(Shows(h, win::IDC_WAIT, Qt::WaitCursor)) << m.over;
    }
    // Another window of the process changed the one pointer meanwhile: the next move over this
    // window shows it busy again.
    win::SetCursor(win::LoadCursor(nullptr, win::IDC_ARROW));
    move(250);
    EXPECT_TRUE(Shows(h, win::IDC_WAIT, Qt::WaitCursor));

    move(150);
    pm.SetBusyCursor(false);
    EXPECT_FALSE(pm.IsBusyCursor());
    EXPECT_TRUE(Shows(h, win::IDC_IBEAM, Qt::IBeamCursor)) << "the edit under the mouse";
    move(50);
    EXPECT_TRUE(Shows(h, win::IDC_HAND, Qt::PointingHandCursor));
    win::SetCursor(win::LoadCursor(nullptr, win::IDC_ARROW));
    win::DestroyWindow(h);
}

// The hooks type and select through the window's own input, so the notifications come as a
// user's typing and clicking give them.
TEST(Window, TheHooksTypeAndSelectAsAUserDoes) {
    TestWindow w(
        L"<Window size='300,300'><VerticalLayout>"
        L"<Edit name='name' height='30'/><Edit name='pwd' height='30' password='true'/>"
        L"<Edit name='gone' height='30' visible='false'/><Button name='ok' height='20'/>"
        L"<HorizontalLayout height='30'><Option name='o1' group='g' selected='true' width='60'/>"
        L"<Option name='o2' group='g' width='60'/><CheckBox name='chk' width='60'/>"
        L"<Option name='off' enabled='false' width='60'/></HorizontalLayout>"
        L"<List name='list' height='60' vscrollbar='true'><ListLabelElement name='i0' height='20'/>"
        L"<ListLabelElement name='i1' height='20'/><ListLabelElement name='i2' height='20'/>"
        L"<ListLabelElement name='i3' height='20'/><ListLabelElement name='i4' height='20'/>"
        L"<ListLabelElement name='i5' height='20'/></List>"
        L"<TabLayout name='tabs' height='40'><Control name='p0'/><Control name='p1'/></TabLayout>"
        L"<Control name='outside'/></VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(testgui::PumpUntil([&] { return !w.rec.seen.empty(); }));
    CPaintManagerUI& pm = w.GetPaintManager();
    using Lines = std::vector<std::wstring>;
    auto selected = [&](const wchar_t* name) {
        CControlUI* c = pm.FindControl(name);
        if (auto* option = static_cast<COptionUI*>(c->GetInterface(L"Option"))) return option->IsSelected();
        return static_cast<IListItemUI*>(c->GetInterface(L"ListItem"))->IsSelected();
    };

    struct Typing {
        const wchar_t* edit;
        const wchar_t* text;
        const wchar_t* after;
        Lines lines;
    } typing[] = {
        {L"name",
         L"dev<1>",
         L"dev<1>",
         {L"setfocus:name", L"textchanged:name", L"textchanged:name", L"textchanged:name",
          L"textchanged:name", L"textchanged:name", L"textchanged:name"}},
        {L"pwd",
         L"密码 9",
         L"密码 9",
         {L"killfocus:name", L"setfocus:pwd", L"textchanged:pwd", L"textchanged:pwd", L"textchanged:pwd",
          L"textchanged:pwd"}},
        {L"name",
         L"!\n",
         L"dev<1>!",
         {L"killfocus:pwd", L"setfocus:name", L"textchanged:name", L"return:name"}},
        // Backspace takes back the character before the caret, which typing left at the end.
        {L"pwd",
         L"\b\b9",
         L"密码9",
         {L"killfocus:name", L"setfocus:pwd", L"textchanged:pwd", L"textchanged:pwd", L"textchanged:pwd"}},
    };
    for (const Typing& t : typing) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(t.text)));
        w.rec.Clear();
        ASSERT_TRUE(dui::hooks::TypeText(h, t.edit, t.text));
        EXPECT_EQ(pm.FindControl(t.edit)->GetText(), t.after);
        EXPECT_EQ(w.rec.Lines(), t.lines);
    }
    // Typed over: the whole text gives way to the first key, one change, then one per key.
    w.rec.Clear();
    ASSERT_TRUE(dui::hooks::TypeOver(h, L"name", L"ok"));
    EXPECT_EQ(pm.FindControl(L"name")->GetText(), L"ok");
    EXPECT_EQ(w.rec.Lines(),
              (Lines{L"killfocus:pwd", L"setfocus:name", L"textchanged:name", L"textchanged:name"}));
    // Typed over with nothing: the edit is emptied, one change.
    w.rec.Clear();
    ASSERT_TRUE(dui::hooks::TypeOver(h, L"name", L""));
    EXPECT_EQ(pm.FindControl(L"name")->GetText(), L"");
    EXPECT_EQ(w.rec.Lines(), (Lines{L"textchanged:name"}));

    struct Selecting {
        const char* what;
        std::function<bool()> select;
        const wchar_t* control;
        Lines lines;
    } selecting[] = {
        {"an option of a group",
         [&] { return dui::hooks::SelectOption(h, L"o2"); },
         L"o2",
         {L"killfocus:name", L"setfocus:o2", L"click:o2", L"selectchanged:o2"}},
        {"the same option again", [&] { return dui::hooks::SelectOption(h, L"o2"); }, L"o2", {}},
        {"a check box",
         [&] { return dui::hooks::SelectOption(h, L"chk"); },
         L"chk",
         {L"killfocus:o2", L"setfocus:chk", L"click:chk", L"selectchanged:chk"}},
        {"a list item scrolled out of view",
         [&] { return dui::hooks::SelectListItem(h, L"i5"); },
         L"i5",
         {L"scroll:", L"killfocus:chk", L"setfocus:i5", L"itemclick:i5", L"itemselect:list"}},
        {"a tab page", [&] { return dui::hooks::SelectTab(h, L"tabs", L"p1"); }, L"p1", {L"tabselect:tabs"}},
    };
    for (const Selecting& c : selecting) {
        SCOPED_TRACE(c.what);
        w.rec.Clear();
        ASSERT_TRUE(c.select());
        EXPECT_EQ(w.rec.Lines(), c.lines);
        if (std::wstring_view(c.control) == L"p1") {
            EXPECT_EQ(static_cast<CTabLayoutUI*>(pm.FindControl(L"tabs"))->GetCurSel(), 1);
        } else {
            EXPECT_TRUE(selected(c.control));
        }
    }
    EXPECT_FALSE(selected(L"o1")) << "its group's other option";
    const RECT list = pm.FindControl(L"list")->GetPos(), item = pm.FindControl(L"i5")->GetPos();
    EXPECT_GE(item.top, list.top);
    EXPECT_LE(item.bottom, list.bottom);

    // What a user could not do fails and raises nothing.
    w.rec.Clear();
    struct Refused {
        const char* what;
        std::function<bool()> attempt;
    } refused[] = {
        {"typing into a hidden edit", [&] { return dui::hooks::TypeText(h, L"gone", L"x"); }},
        {"typing into a button", [&] { return dui::hooks::TypeText(h, L"ok", L"x"); }},
        {"typing into nothing", [&] { return dui::hooks::TypeText(h, L"nothing", L"x"); }},
        {"selecting a disabled option", [&] { return dui::hooks::SelectOption(h, L"off"); }},
        {"selecting a button as an option", [&] { return dui::hooks::SelectOption(h, L"ok"); }},
        {"selecting an option as a list item", [&] { return dui::hooks::SelectListItem(h, L"o1"); }},
        {"a page of another container", [&] { return dui::hooks::SelectTab(h, L"tabs", L"outside"); }},
        {"a tab layout that is not one", [&] { return dui::hooks::SelectTab(h, L"list", L"i0"); }},
    };
    for (const Refused& r : refused) EXPECT_FALSE(r.attempt()) << r.what;
    EXPECT_EQ(w.rec.Lines(), Lines{});
    win::DestroyWindow(h);
}

TEST(Window, PerControlTimersRaiseTimerUntilKilled) {
    TestWindow w(L"<HorizontalLayout><Control name='a'/><Control name='b'/></HorizontalLayout>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    platform::DriveClock();
    CPaintManagerUI& pm = w.GetPaintManager();
    CControlUI* a = pm.FindControl(L"a");
    CControlUI* b = pm.FindControl(L"b");
    ASSERT_TRUE(pm.SetTimer(a, 7, 100));
    ASSERT_TRUE(pm.SetTimer(b, 8, 100));
    auto count = [&](std::wstring_view name, WPARAM id) {
        int n = 0;
        for (const Seen& s : w.rec.seen) n += s.type == L"timer" && s.name == name && s.wParam == id;
        return n;
    };
    platform::AdvanceClock(100);
    ASSERT_TRUE(Pump([&] { return count(L"a", 7) >= 1 && count(L"b", 8) >= 1; }));
    EXPECT_TRUE(pm.KillTimer(a, 7));
    EXPECT_FALSE(pm.HasTimer(a, 7));
    int before = count(L"a", 7);
    for (int round = 2; round <= 4; ++round) {
        platform::AdvanceClock(100);
        ASSERT_TRUE(Pump([&] { return count(L"b", 8) >= round; }));
    }
    EXPECT_EQ(count(L"a", 7), before);
    pm.KillTimer(b);
    EXPECT_FALSE(pm.HasTimer(b, 8));
    platform::ReleaseClock();
    win::DestroyWindow(h);
}

TEST(Window, AnEditIsARealEditorTypedInto) {
    TestWindow w(
        L"<Window size='300,120'><VerticalLayout><Edit name='e' height='30'/><Edit name='pw' height='30' "
        L"password='true'/>"
        L"<RichEdit name='r' multiline='true'/><Button name='b' height='20'/></VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    CPaintManagerUI& pm = w.GetPaintManager();
    auto* edit = static_cast<CEditUI*>(pm.FindControl(L"e"));
    QWidget* window = win::hooks::WidgetOf(h);
    ASSERT_NE(window, nullptr);
    QList<QLineEdit*> lines = window->findChildren<QLineEdit*>();
    ASSERT_EQ(lines.size(), 2);
    QLineEdit* line = lines[0];
    // The editor lies over the edit's text area.
    RECT pos = edit->GetPos();
    EXPECT_TRUE(line->isVisible());
    EXPECT_GE(line->geometry().left(), pos.left);
    EXPECT_LE(line->geometry().right(), pos.right);
    EXPECT_GE(line->geometry().top(), pos.top);

    edit->SetFocus();
    w.rec.Clear();
    SendKeys(line, QStringLiteral("abc"));
    EXPECT_EQ(edit->GetText(), L"abc");
    EXPECT_EQ(w.rec.Lines(),
              (std::vector<std::wstring>{L"textchanged:e", L"textchanged:e", L"textchanged:e"}));
    SendKey(line, Qt::Key_Return);
    EXPECT_EQ(w.rec.Lines().back(), L"return:e");

    // Code sets the text: the editor shows it and the change is notified once.
    w.rec.Clear();
    edit->SetText(L"设备名");
    EXPECT_EQ(line->text(), QStringLiteral("设备名"));
    EXPECT_EQ(w.rec.Lines(), (std::vector<std::wstring>{L"textchanged:e"}));

    edit->SetSelAll();
    edit->Copy();
    std::string clip;
    ASSERT_TRUE(win::GetClipboardText(clip));
    EXPECT_EQ(clip, "设备名");

    edit->SetReadOnly(true);
    SendKeys(line, QStringLiteral("x"));
    EXPECT_EQ(edit->GetText(), L"设备名");

    EXPECT_EQ(lines[1]->echoMode(), QLineEdit::Password);
    // A password never leaves its edit by the clipboard, copied by code or by the keys.
    auto* pw = static_cast<CEditUI*>(pm.FindControl(L"pw"));
    pw->SetText(L"secret");
    pw->SetFocus();
    pw->SetSelAll();
    pw->Copy();
    for (int key : {Qt::Key_C, Qt::Key_Insert}) {
        lines[1]->selectAll();
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(lines[1], &press);
    }
    ASSERT_TRUE(win::GetClipboardText(clip));
    EXPECT_EQ(clip, "设备名");
    EXPECT_EQ(pw->GetText(), L"secret");
    auto* rich = static_cast<CEditUI*>(pm.FindControl(L"r"));
    QPlainTextEdit* text = window->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    rich->SetEventMask(ENM_CHANGE);
    SendKeys(text, QStringLiteral("ab"));
    SendKey(text, Qt::Key_Return);
    SendKeys(text, QStringLiteral("c"));
    EXPECT_EQ(rich->GetText(), L"ab\nc");

    // Focus moves away on the press on the button: the edit's killfocus comes before the click.
    edit->SetFocus();
    w.rec.Clear();
    RECT bp = pm.FindControl(L"b")->GetPos();
    LPARAM at = win::MAKELPARAM(static_cast<unsigned>((bp.left + bp.right) / 2),
                                static_cast<unsigned>((bp.top + bp.bottom) / 2));
    win::SendMessage(h, win::WM_MOUSEMOVE, 0, at);
    win::SendMessage(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, at);
    win::SendMessage(h, win::WM_LBUTTONUP, 0, at);
    EXPECT_EQ(w.rec.Lines(), (std::vector<std::wstring>{L"killfocus:e", L"setfocus:b", L"click:b"}));
    win::DestroyWindow(h);
}

// An edit's limit bounds what the user enters, not what the program sets: a longer text set by code
// is shown whole and kept whole, typing and pasting stop at the limit (never inside an emoji, whose
// half would be kept as a replacement character), nothing goes into a longer
// text until it is shortened, a paste over all of it gives no more than the limit, and a longer text
// the user shortens holds to the limit again. What the editor shows is always what the control keeps.
TEST(Window, AnEditsLimitBoundsWhatTheUserEntersAndTheEditorShowsWhatTheControlKeeps) {
    enum class By { Code, Typing, Pasting, PastingOverAll };
    struct Case {
        const char* label;
        std::wstring before;  // set by code first
        int erased;           // then this many backspaces at its end
        By by;
        std::wstring given;
        std::wstring kept;
    };
    const std::vector<Case> cases = {
        {"set by code, longer than the limit", L"", 0, By::Code, L"abcdefgh", L"abcdefgh"},
        {"set by code, at the limit", L"", 0, By::Code, L"abcde", L"abcde"},
        {"typed", L"", 0, By::Typing, L"abcdefgh", L"abcde"},
        {"pasted", L"", 0, By::Pasting, L"0123456789", L"01234"},
        {"pasted, an emoji across the limit", L"", 0, By::Pasting, L"abcd\U0001F600e", L"abcd"},
        {"pasted, an emoji up to the limit", L"", 0, By::Pasting, L"abc\U0001F600e", L"abc\U0001F600"},
        {"typed after a longer text set by code", L"abcdefgh", 0, By::Typing, L"xy", L"abcdefgh"},
        {"typed after shortening a longer text", L"abcdefgh", 4, By::Typing, L"xyz", L"abcdx"},
        {"typed after shortening a longer text, still over the limit", L"abcdefgh", 1, By::Typing, L"xy",
         L"abcdefg"},
        {"pasted into a longer text", L"abcdefgh", 1, By::Pasting, L"xy", L"abcdefg"},
        {"pasted over the whole of a longer text", L"abcdefgh", 0, By::PastingOverAll, L"0123456789",
         L"01234"},
    };
    TestWindow w(
        L"<Window size='300,80'><VerticalLayout><Edit name='e' height='30' maxchar='5'/>"
        L"</VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    auto* edit = static_cast<CEditUI*>(w.GetPaintManager().FindControl(L"e"));
    QLineEdit* line = win::hooks::WidgetOf(h)->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    edit->SetFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        edit->SetText(L"");
        edit->SetText(c.before);
        line->end(false);
        for (int i = 0; i < c.erased; ++i) SendKey(line, Qt::Key_Backspace);
        switch (c.by) {
            case By::Code:
                edit->SetText(c.given);
                break;
            case By::Typing:
                SendKeys(line, QString::fromStdWString(c.given));
                break;
            case By::Pasting:
            case By::PastingOverAll: {
                if (c.by == By::PastingOverAll) line->selectAll();
                std::string utf8 = QString::fromStdWString(c.given).toStdString();
                ASSERT_TRUE(win::SetClipboardText(utf8));
                line->paste();
                break;
            }
        }
        EXPECT_EQ(line->text().toStdWString(), c.kept);
        EXPECT_EQ(edit->GetText(), c.kept);
    }
    win::DestroyWindow(h);
}

// Takes every key for itself, as a key-capture box does: the released key's code becomes the text.
class CKeyBoxUI : public CRichEditUI {
public:
    LRESULT MessageHandler(unsigned uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
        bHandled = true;
        if (uMsg == win::WM_KEYUP) SetText(std::to_wstring(wParam));
        return 0;
    }
};

// The pixels inside `part` of a picture that pass the test.
int PixelsIn(const platform::Bitmap& picture, const RECT& part, const std::function<bool(uint32_t)>& pass) {
    int count = 0;
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x)
            if (pass(picture.PixelAt(x, y))) ++count;
    return count;
}

// Dark pixels (the text of a black-on-white editor) inside `part` of a picture.
int DarkPixelsIn(const platform::Bitmap& picture, const RECT& part) {
    return PixelsIn(picture, part, [](uint32_t p) {
        return ((p >> 16) & 0xFF) < 96 && ((p >> 8) & 0xFF) < 96 && (p & 0xFF) < 96;
    });
}

// The editors lie over the window as widgets of their own; a picture of the window (read in
// process from the GUI thread or another thread, or saved to a file) shows their text as a person
// sees it, and shows nothing of a hidden one.
TEST(Window, APictureOfTheWindowShowsTheTextOfItsEditors) {
    TestWindow w(
        L"<Window size='300,100'><VerticalLayout bkcolor='#FFFFFFFF'>"
        L"<Edit name='shown' height='40' textcolor='#FF000000' nativebkcolor='#FFFFFFFF' "
        L"bkcolor='#FFFFFFFF'/>"
        L"<Edit name='hidden' height='40' textcolor='#FF000000' nativebkcolor='#FFFFFFFF' "
        L"bkcolor='#FFFFFFFF' visible='false'/>"
        L"</VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    CPaintManagerUI& pm = w.GetPaintManager();
    auto* shown = static_cast<CEditUI*>(pm.FindControl(L"shown"));
    auto* hidden = static_cast<CEditUI*>(pm.FindControl(L"hidden"));
    shown->SetText(L"WWWW 设备");
    hidden->SetText(L"WWWW 设备");
    const RECT shownPart = shown->GetPos();
    const RECT hiddenPart{shownPart.left, shownPart.bottom, shownPart.right, shownPart.bottom + 40};
    // The window's own drawing has no text there at all: whatever is dark comes from the editor.
    ASSERT_TRUE(testgui::PumpUntil([&] { return !pm.Snapshot().IsNull(); }));
    EXPECT_EQ(DarkPixelsIn(pm.Snapshot(), shownPart), 0);

    const std::string saved = std::filesystem::current_path().string() + "/dui_edit_picture.png";
    struct Way {
        const char* name;
        std::function<platform::Bitmap()> read;
    } ways[] = {
        {"in process", [&] { return win::hooks::WindowPicture(h); }},
        {"from another thread",
         [&] {
             platform::Bitmap picture;
             std::atomic<bool> done{false};
             std::thread reader([&] {
                 picture = win::hooks::WindowPicture(h);
                 done = true;
             });
             testgui::PumpUntil([&] { return done.load(); }, std::chrono::seconds(10));
             reader.join();
             return picture;
         }},
        {"saved to a file",
         [&] {
             std::filesystem::remove(saved);
             return win::hooks::SaveWindowPicture(h, saved) ? platform::LoadImageFile(saved)
                                                            : platform::Bitmap();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        platform::Bitmap picture;
        EXPECT_TRUE(testgui::PumpUntil([&] {
            picture = way.read();
            return !picture.IsNull() && DarkPixelsIn(picture, shownPart) > 20;
        }));
        if (!picture.IsNull()) {
            EXPECT_EQ(DarkPixelsIn(picture, hiddenPart), 0);
        }
    }
    win::DestroyWindow(h);
}

// A disabled edit takes no typing: until it is first enabled it has no editor and draws its text
// itself, so a window with a name on each of many rows makes no editor per row. Enabled, the
// editor shows the text and takes the typing; disabled again, it stays and is read-only.
TEST(Window, ADisabledEditDrawsItsOwnTextUntilItIsFirstEnabled) {
    TestWindow w(
        L"<Window size='300,60'><VerticalLayout bkcolor='#FFFFFFFF'>"
        L"<Edit name='off' height='40' enabled='false' text='WWWW' textcolor='#FF000000' "
        L"disabledtextcolor='#FF000000' nativebkcolor='#FFFFFFFF' bkcolor='#FFFFFFFF'/>"
        L"</VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    CPaintManagerUI& pm = w.GetPaintManager();
    auto* edit = static_cast<CEditUI*>(pm.FindControl(L"off"));
    QWidget* window = win::hooks::WidgetOf(h);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->findChildren<QLineEdit*>().isEmpty());
    EXPECT_EQ(edit->GetNativeEdit(), nullptr);
    const RECT part = edit->GetPos();
    EXPECT_GT(DarkPixelsIn(pm.Snapshot(), part), 20);

    edit->SetEnabled(true);
    QList<QLineEdit*> lines = window->findChildren<QLineEdit*>();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]->text(), QStringLiteral("WWWW"));
    EXPECT_TRUE(lines[0]->isVisible());
    EXPECT_FALSE(lines[0]->isReadOnly());
    ASSERT_TRUE(testgui::PumpUntil([&] { return DarkPixelsIn(pm.Snapshot(), part) == 0; }));
    EXPECT_TRUE(testgui::PumpUntil([&] { return DarkPixelsIn(win::hooks::WindowPicture(h), part) > 20; }));
    edit->SetFocus();
    SendKeys(lines[0], QStringLiteral("ab"));
    EXPECT_EQ(edit->GetText(), L"WWWWab");

    edit->SetEnabled(false);
    EXPECT_EQ(window->findChildren<QLineEdit*>().size(), 1);
    EXPECT_TRUE(lines[0]->isReadOnly());
    win::DestroyWindow(h);
}

// The editor lies inside the edit's border, which the control draws: every pixel of the frame
// shows in the window's picture, also where the skin's text padding is 0 (single-line and
// multi-line editors alike).
TEST(Window, AnEditorLeavesTheEditsBorderWhole) {
    TestWindow w(
        L"<Window size='300,100'><VerticalLayout bkcolor='#FFFFFFFF'>"
        L"<Edit name='line' height='40' bordersize='1' bordercolor='#FFFF0000' textpadding='10,0,10,0' "
        L"text='WWWW' textcolor='#FF000000' bkcolor='#FFFFFFFF' nativebkcolor='#FFFFFFFF'/>"
        L"<RichEdit name='text' height='50' multiline='true' bordersize='1' bordercolor='#FFFF0000' "
        L"text='WWWW' textcolor='#FF000000' bkcolor='#FFFFFFFF' nativebkcolor='#FFFFFFFF'/>"
        L"</VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    CPaintManagerUI& pm = w.GetPaintManager();
    auto red = [](uint32_t p) {
        return platform::RedOf(p) > 0xF0 && platform::GreenOf(p) < 0x10 && platform::BlueOf(p) < 0x10;
    };
    for (const wchar_t* name : {L"line", L"text"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
        const RECT rc = pm.FindControl(name)->GetPos();
        platform::Bitmap picture;
        // Once the editor shows its text, it lies in the picture.
        ASSERT_TRUE(testgui::PumpUntil([&] {
            picture = win::hooks::WindowPicture(h);
            return !picture.IsNull() && DarkPixelsIn(picture, rc) > 20;
        }));
        int broken = 0;
        for (int x = rc.left; x < rc.right; ++x) {
            if (!red(picture.PixelAt(x, rc.top))) ++broken;
            if (!red(picture.PixelAt(x, rc.bottom - 1))) ++broken;
        }
        for (int y = rc.top; y < rc.bottom; ++y) {
            if (!red(picture.PixelAt(rc.left, y))) ++broken;
            if (!red(picture.PixelAt(rc.right - 1, y))) ++broken;
        }
        EXPECT_EQ(broken, 0) << "pixels of the frame covered";
    }
    win::DestroyWindow(h);
}

// Device names and notices carry emoji: a label and an editor draw them in colour (the smiling
// face's yellow), not as the empty boxes of a face that has none.
TEST(Window, EmojiInTextAreDrawnInColour) {
    TestWindow w(
        L"<Window size='300,80'><Font id='0' name='微软雅黑' size='20'/><VerticalLayout bkcolor='#FFFFFFFF'>"
        L"<Label name='label' height='40' font='0' textcolor='#FF000000'/>"
        L"<Edit name='edit' height='40' font='0' textcolor='#FF000000' bkcolor='#FFFFFFFF' "
        L"nativebkcolor='#FFFFFFFF'/>"
        L"</VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    CPaintManagerUI& pm = w.GetPaintManager();
    auto yellow = [](uint32_t p) {
        return platform::RedOf(p) > 200 && platform::GreenOf(p) > 140 && platform::BlueOf(p) < 100;
    };
    for (const wchar_t* name : {L"label", L"edit"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
        CControlUI* control = pm.FindControl(name);
        control->SetText(L"云手机😀01");
        const RECT part = control->GetPos();
        int found = 0;
        EXPECT_TRUE(testgui::PumpUntil([&] {
            const platform::Bitmap picture = win::hooks::WindowPicture(h);
            found = picture.IsNull() ? 0 : PixelsIn(picture, part, yellow);
            return found > 30;
        })) << found
            << " yellow pixels";
    }
    win::DestroyWindow(h);
}

TEST(Window, AnEditSubclassMayTakeTheKeysBeforeTheEditor) {
    CControlFactory::GetInstance()->RegistControl(L"CKeyBoxUI", [] { return new CKeyBoxUI; });
    TestWindow w(L"<Window size='200,60'><VerticalLayout><KeyBox name='k'/></VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    QLineEdit* line = win::hooks::WidgetOf(h)->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    SendKeys(line, QStringLiteral("w"));
    EXPECT_EQ(w.GetPaintManager().FindControl(L"k")->GetText(), L"87");  // 'W'
    EXPECT_EQ(line->text(), QStringLiteral("87"));
    CControlFactory::GetInstance()->UnregistControl(L"CKeyBoxUI");
    win::DestroyWindow(h);
}

TEST(Window, ShowModalReturnsTheCodeGivenToClose) {
    TestWindow w(L"<VerticalLayout name='root'/>");
    w.Create(HWND{}, L"modal", win::WS_POPUP, 0);
    w.rec.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"windowinit") w.Close(42);
    };
    EXPECT_EQ(w.ShowModal(), 42u);
    EXPECT_TRUE(w.finalMessage);
}

TEST(Window, ShowModalEndsOnQuitAndPassesTheQuitOn) {
    TestWindow w(L"<VerticalLayout name='root'/>");
    HWND h = w.Create(HWND{}, L"modal", win::WS_POPUP, 0);
    w.rec.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"windowinit") win::PostQuitMessage(3);
    };
    EXPECT_EQ(w.ShowModal(), 0u);
    WinMsg msg;
    EXPECT_EQ(win::GetMessage(&msg, HWND{}, 0, 0), 0);  // the outer loop gets its quit too
    win::DestroyWindow(h);
}

// A press on the size box starts a resize from the edge or corner under it, before the caption
// band can take it for a move.
TEST(Window, APressOnTheSizeBoxResizesFromTheEdgeUnderIt) {
    TestWindow w(L"<Window size='200,100' caption='0,0,0,30' sizebox='4,4,4,4'><VerticalLayout/></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    const struct {
        int x, y;
        LRESULT hit;
        WPARAM command;
    } cases[] = {
        {1, 1, win::HTTOPLEFT, win::SC_SIZE | 4},
        {198, 1, win::HTTOPRIGHT, win::SC_SIZE | 5},
        {1, 98, win::HTBOTTOMLEFT, win::SC_SIZE | 7},
        {198, 98, win::HTBOTTOMRIGHT, win::SC_SIZE | 8},
        {1, 50, win::HTLEFT, win::SC_SIZE | 1},
        {198, 50, win::HTRIGHT, win::SC_SIZE | 2},
        {100, 1, win::HTTOP, win::SC_SIZE | 3},
        {100, 98, win::HTBOTTOM, win::SC_SIZE | 6},
        {100, 10, win::HTCAPTION, win::SC_MOVE | win::HTCAPTION},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(w.HitTest(POINT{c.x, c.y}), c.hit) << c.x << "," << c.y;
        w.sysCommands.clear();
        win::SendMessage(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON,
                         win::MAKELPARAM(static_cast<unsigned>(c.x), static_cast<unsigned>(c.y)));
        win::SendMessage(h, win::WM_LBUTTONUP, 0,
                         win::MAKELPARAM(static_cast<unsigned>(c.x), static_cast<unsigned>(c.y)));
        EXPECT_EQ(w.sysCommands, std::vector<WPARAM>{c.command}) << c.x << "," << c.y;
    }
    // Inside, a press is the client's own.
    EXPECT_EQ(w.HitTest(POINT{100, 60}), win::HTCLIENT);
    w.sysCommands.clear();
    win::SendMessage(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(100u, 60u));
    win::SendMessage(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(100u, 60u));
    EXPECT_TRUE(w.sysCommands.empty());
    win::DestroyWindow(h);
}

TEST(Window, TheCaptionCloseButtonClosesTheWindow) {
    TestWindow w(
        L"<Window size='200,100' caption='0,0,0,30'><VerticalLayout><HorizontalLayout height='30'>"
        L"<Label name='title'/><Button name='closebtn' "
        L"width='30'/></HorizontalLayout></VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    EXPECT_EQ(w.HitTest(POINT{50, 10}), win::HTCAPTION);
    EXPECT_EQ(w.HitTest(POINT{185, 10}), win::HTCLIENT);
    EXPECT_EQ(w.HitTest(POINT{50, 60}), win::HTCLIENT);
    ASSERT_TRUE(dui::hooks::ClickControl(h, L"closebtn"));
    EXPECT_TRUE(Pump([&] { return !win::IsWindow(h); }));
    EXPECT_FALSE(dui::hooks::ClickControl(h, L"closebtn"));
    EXPECT_TRUE(w.finalMessage);
}

TEST(Window, TheSizeBoxIsTheWindowsEdgeUntilItIsTakenAway) {
    TestWindow w(L"<Window size='200,100' sizebox='5,5,5,5'><VerticalLayout/></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    EXPECT_EQ(w.HitTest(POINT{198, 98}), win::HTBOTTOMRIGHT);
    EXPECT_EQ(w.HitTest(POINT{2, 50}), win::HTLEFT);
    EXPECT_EQ(w.HitTest(POINT{100, 50}), win::HTCLIENT);
    w.GetPaintManager().SetSizeBox(RECT{});
    EXPECT_EQ(w.HitTest(POINT{198, 98}), win::HTCLIENT);
    win::DestroyWindow(h);
}

TEST(Window, AnAnimationPlaysOnTheClockAndSwitchesFiles) {
    TestWindow w(L"<VerticalLayout><GifAnim name='gif' bkimage='img/anim.gif'/></VerticalLayout>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    auto* gif = static_cast<CGifAnimUI*>(dui::hooks::FindControl(h, L"gif"));
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->GetFrameCount(), 2);
    EXPECT_TRUE(gif->IsPlaying());
    platform::DriveClock();
    int start = gif->GetCurrentFrame();
    platform::AdvanceClock(1000);
    EXPECT_TRUE(Pump([&] { return gif->GetCurrentFrame() != start; }));
    // Its own frame timer is no "timer" notification of the window.
    for (const Seen& s : w.rec.seen) EXPECT_NE(s.type, L"timer");
    gif->SetBkImage(L"img/red.png");
    EXPECT_EQ(gif->GetFrameCount(), 1);
    EXPECT_FALSE(gif->IsPlaying());
    platform::ReleaseClock();
    win::DestroyWindow(h);
}

TEST(Window, AnAnimationKeepsToItsDestinationInsideTheControl) {
    TestWindow w(
        L"<Window size='100,100'><VerticalLayout bkcolor='#FF0000FF'><GifAnim name='gif' "
        L"bkimage=\"file='img/red.png' dest='10,20,30,40'\"/></VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !win::hooks::WindowPicture(h).IsNull(); }));
    // The picture is scaled into its destination, so its red may come out a shade off.
    auto reddish = [](uint32_t pixel) {
        return platform::RedOf(pixel) > 0xF0 && platform::GreenOf(pixel) < 0x10 &&
               platform::BlueOf(pixel) < 0x10;
    };
    ASSERT_TRUE(Pump([&] { return reddish(win::hooks::WindowPicture(h).PixelAt(20, 30)); }));
    const platform::Bitmap picture = win::hooks::WindowPicture(h);
    for (POINT outside : {POINT{5, 5}, POINT{50, 30}, POINT{20, 60}, POINT{90, 90}})
        EXPECT_EQ(picture.PixelAt(outside.x, outside.y), 0xFF0000FFu) << outside.x << "," << outside.y;
    win::DestroyWindow(h);
}

TEST(Window, ATooltipShowsWhenTheMouseRestsOnItsControl) {
    TestWindow w(
        L"<Window size='200,60'><HorizontalLayout><Button name='tip' tooltip='最小化' width='100'/>"
        L"<Control name='none'/></HorizontalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    platform::DriveClock();
    win::SendMessage(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(50, 30));
    EXPECT_EQ(WindowToolTipText(), L"");  // not before the mouse has rested
    platform::AdvanceClock(CPaintManagerUI::kToolTipDelayMs);
    EXPECT_TRUE(Pump([&] { return WindowToolTipText() == L"最小化"; }));
    win::SendMessage(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(150, 30));
    EXPECT_EQ(WindowToolTipText(), L"");
    platform::ReleaseClock();
    win::DestroyWindow(h);
}

// A page switched away under the resting mouse takes its control's tip with it, and a tip still
// waiting for the mouse to rest is not shown over the new page.
TEST(Window, ATooltipGoesWithItsPage) {
    TestWindow w(
        L"<Window size='200,60'><TabLayout name='pages'><HorizontalLayout><Button name='tip' tooltip='刷新' "
        L"width='100'/><Control/></HorizontalLayout><HorizontalLayout><Control "
        L"name='other'/></HorizontalLayout>"
        L"</TabLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    auto* pages = static_cast<CTabLayoutUI*>(w.GetPaintManager().FindControl(L"pages"));
    ASSERT_NE(pages, nullptr);
    platform::DriveClock();
    win::SendMessage(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(50, 30));
    platform::AdvanceClock(CPaintManagerUI::kToolTipDelayMs);
    ASSERT_TRUE(Pump([&] { return WindowToolTipText() == L"刷新"; }));
    pages->SelectItem(1);
    EXPECT_EQ(WindowToolTipText(), L"");

    pages->SelectItem(0);
    win::SendMessage(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(150, 30));
    win::SendMessage(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(50, 30));
    pages->SelectItem(1);
    platform::AdvanceClock(CPaintManagerUI::kToolTipDelayMs);
    // The tip's time has come; half a second for it to show wrongly.
    EXPECT_FALSE(
        testgui::PumpUntil([&] { return WindowToolTipText() == L"刷新"; }, std::chrono::milliseconds(500)));
    platform::ReleaseClock();
    win::DestroyWindow(h);
}

// A tip lies over the control below the one it tells of (tool bar buttons sit close together): a
// click there is the user's click on that control, not on the tip.
TEST(Window, AClickOnATooltipReachesTheControlUnderIt) {
    TestWindow w(
        L"<Window size='200,160'><VerticalLayout><Button name='tip' tooltip='最小化' height='20'/>"
        L"<Button name='next'/></VerticalLayout></Window>");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    platform::DriveClock();
    win::SendMessage(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(60, 10));
    platform::AdvanceClock(CPaintManagerUI::kToolTipDelayMs);
    ASSERT_TRUE(Pump([&] { return WindowToolTipText() == L"最小化"; }));
    platform::ReleaseClock();
    QRect tip;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget->geometry();
    ASSERT_FALSE(tip.isEmpty());
    win::POINT centre{tip.center().x(), tip.center().y()};
    ASSERT_TRUE(win::ScreenToClient(h, &centre));
    const RECT next = w.GetPaintManager().FindControl(L"next")->GetPos();
    ASSERT_TRUE(PtInRect(next, POINT{centre.x, centre.y})) << "the tip lies over the next button";

    w.rec.Clear();
    ASSERT_TRUE(testgui::RunDisplayTool({"xdotool", "mousemove", "--sync", std::to_string(tip.center().x()),
                                         std::to_string(tip.center().y()), "click", "1"}));
    EXPECT_TRUE(Pump([&] { return w.Seen(L"click:next"); }, 2000)) << ::testing::PrintToString(w.rec.Lines());
    win::DestroyWindow(h);
}

// The program ends from inside the window's creation, with the application and the window at
// work: no teardown of the process's static objects may run under them (here a static owns the
// application, as the test environment does), so an exit handler that runs ends with another code.
TEST(WindowDeathTest, AMissingSkinShowsABoxAndEndsTheProgramWithCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(2); });
            win::hooks::QueueAnswer(win::hooks::Kind::MessageBox, {win::IDOK, {}});
            TestWindow w(L"NoSuchSkin.xml");
            w.Open();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(Window, TheGalleryAsTheWindowShowsIt) {
    TestWindow w(L"gallery.xml");
    HWND h = w.Open();
    ASSERT_TRUE(Pump([&] { return !w.rec.seen.empty(); }));
    ASSERT_TRUE(Pump([&] { return !win::hooks::WindowPicture(h).IsNull(); }));
    QWidget* window = win::hooks::WidgetOf(h);
    ASSERT_NE(window, nullptr);
    // The widget's own picture holds the Qt editors too.
    QImage shot = window->grab().toImage();
    std::filesystem::path out = std::filesystem::current_path() / "dui_gallery.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(out.string())));
    EXPECT_EQ(shot.width(), 640);
    EXPECT_EQ(shot.height(), 420);
    QLineEdit* line = window->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Edit 单行输入"));
    win::DestroyWindow(h);
}

}  // namespace
}  // namespace duitest
