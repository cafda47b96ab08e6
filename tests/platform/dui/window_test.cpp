// Skinned windows on the display (under Xvfb in the suite): the window base, per-control timers on
// the driven clock, the Qt editors typed into, modal loops, caption and size box, a missing skin,
// and the gallery's picture as the window shows it.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <chrono>
#include <filesystem>
#include <thread>

#include "duifixture_archive.h"
#include "duitest.h"
#include "platform/base/clock.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/edit.h"
#include "platform/dui/gifanim.h"
#include "platform/dui/uiplatform.h"
#include "platform/dui/uitesthooks.h"
#include "platform/dui/windowimplbase.h"
#include "platform/gui/clipboard.h"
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

// Takes every key for itself, as a key-capture box does: the released key's code becomes the text.
class CKeyBoxUI : public CRichEditUI {
public:
    LRESULT MessageHandler(unsigned uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
        bHandled = true;
        if (uMsg == win::WM_KEYUP) SetText(std::to_wstring(wParam));
        return 0;
    }
};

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

TEST(WindowDeathTest, AMissingSkinShowsABoxAndEndsTheProgramWithCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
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
