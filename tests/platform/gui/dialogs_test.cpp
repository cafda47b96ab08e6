#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "guitest.h"
#include "platform/gui/filedialog.h"
#include "platform/gui/input.h"
#include "platform/gui/menu.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/qttranslations.h"
#include "platform/gui/testhooks.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "tests/support/displaytool.h"
#include "tests/support/modaluser.h"
#include "tests/support/waitfor.h"

namespace {

using namespace win;
using testgui::PumpUntil;

constexpr UINT kPing = WM_USER + 1;

LRESULT PingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kPing) return 77;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND PingWindow() {
    static const bool once = RegisterClass(L"GuiTestPing", PingProc);
    (void)once;
    return CreateWindowEx(0, L"GuiTestPing", L"ping", WS_POPUP, 500, 300, 100, 80, nullptr, nullptr);
}

// Presses a button of the open box as the user would; GUI thread.
bool PressBoxButton(QMessageBox::StandardButton which) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->button(which)) {
            box->button(which)->click();
            return true;
        }
    }
    return false;
}

// File names are UTF-8 on disk; the dialogs speak wide text.
std::wstring Wide(const std::filesystem::path& p) {
    return QString::fromStdString(p.string()).toStdWString();
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        hooks::Enable(true);
        hooks::TakeShown();
    }
    void TearDown() override { hooks::Enable(false); }
};

// A worker's box stays open while another worker sends to a window of the GUI thread: the GUI
// thread serves the send, the box still answers its caller.
TEST_F(Dialogs, BoxOfAWorkerLeavesTheGuiThreadServingSends) {
    HWND hwnd = PingWindow();
    std::atomic<int> boxResult{-1};
    std::atomic<LRESULT> sendResult{-1};
    ThreadHandle boxThread = CreateThread([&]() -> unsigned {
        boxResult = MessageBox(nullptr, L"已经有一个程序实例在运行！", L"提示",
                               MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST);
        return 0;
    });
    ASSERT_TRUE(PumpUntil([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return true;
        return false;
    }));
    ThreadHandle sender = CreateThread([&]() -> unsigned {
        sendResult = SendMessage(hwnd, kPing, 0, 0);
        return 0;
    });
    ASSERT_TRUE(PumpUntil([&] { return sendResult.load() == 77; }));
    EXPECT_EQ(boxResult.load(), -1);  // the box is still open
    ASSERT_TRUE(PressBoxButton(QMessageBox::Cancel));
    ASSERT_TRUE(PumpUntil([&] { return boxResult.load() != -1; }));
    EXPECT_EQ(boxResult.load(), IDCANCEL);
    EXPECT_EQ(WaitForThread(boxThread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForThread(sender, 5000), WAIT_OBJECT_0);

    auto shown = hooks::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, hooks::Kind::MessageBox);
    EXPECT_EQ(shown[0].title, L"提示");
    EXPECT_EQ(shown[0].text, L"已经有一个程序实例在运行！");
    EXPECT_EQ(shown[0].flags, MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST);
    DestroyWindow(hwnd);
}

// A box of the GUI thread itself: its modal loop serves a worker's send while it waits.
TEST_F(Dialogs, BoxOfTheGuiThreadServesSendsWhileOpen) {
    HWND hwnd = PingWindow();
    std::atomic<LRESULT> sendResult{-1};
    // Without the box there is no loop to serve the send: the helper then sends nothing.
    testgui::ModalUser helper([&](testgui::ModalUser& self) {
        if (!hooks::WaitShown(1)) return self.GiveUp();
        sendResult = SendMessage(hwnd, kPing, 0, 0);
        // Answer the box on the GUI thread, as a click would come.
        EXPECT_TRUE(
            self.Answer([](QWidget* open) { return testgui::PressBoxButton(open, QMessageBox::Ok); }));
    });
    int result = MessageBox(hwnd, L"请求错误", L"错误", MB_OK);
    helper.Join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(sendResult.load(), 77);
    DestroyWindow(hwnd);
}

TEST_F(Dialogs, ScriptedAnswersPressTheBoxButtons) {
    struct Case {
        UINT type;
        int answer;
        int expect;
    } cases[] = {
        {MB_OK | MB_ICONINFORMATION, IDOK, IDOK},
        {MB_OKCANCEL, IDCANCEL, IDCANCEL},
        {MB_OKCANCEL | MB_ICONWARNING, IDOK, IDOK},
        {MB_YESNO, IDNO, IDNO},
    };
    for (const auto& c : cases) {
        hooks::QueueAnswer(hooks::Kind::MessageBox, {c.answer, {}});
        EXPECT_EQ(MessageBox(nullptr, L"要退出么？", L"提示", c.type), c.expect) << c.type;
    }
    EXPECT_EQ(hooks::TakeShown().size(), 4u);
}

TEST_F(Dialogs, MenusAnswerWithCommandsToTheOwner) {
    HWND hwnd = guitest::CreateRecordingWindow(L"menu owner", 200, 200, 200, 100);
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 40002, L"开机启动");
    AppendMenu(menu, MF_STRING, 40003, L"自动登录");
    AppendMenu(menu, MF_SEPARATOR, 0, L"");
    AppendMenu(menu, MF_STRING, 40005, L"退出");
    HMENU sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING, 1025, L"移动到 A");
    AppendMenu(menu, MF_POPUP, UINT_PTR(sub), L"分组");
    EXPECT_EQ(CheckMenuItem(menu, 40002, MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_EQ(EnableMenuItem(menu, 40003, MF_GRAYED), int(MF_ENABLED));
    EXPECT_EQ(EnableMenuItem(menu, 1025, MF_GRAYED), int(MF_ENABLED));
    EXPECT_EQ(CheckMenuItem(menu, 99, MF_CHECKED), DWORD(-1));
    EXPECT_EQ(GetSubMenu(menu, 4), sub);
    EXPECT_EQ(GetMenuItemCount(menu), 5);

    hooks::QueueAnswer(hooks::Kind::Menu, {40005, {}});
    EXPECT_NE(TrackPopupMenu(menu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, 600, 500, 0, hwnd, nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& s : guitest::SeenBy(hwnd))
            if (s.msg == WM_COMMAND) return true;
        return false;
    }));
    std::vector<WPARAM> commands;
    for (const auto& s : guitest::SeenBy(hwnd))
        if (s.msg == WM_COMMAND) commands.push_back(s.wParam);
    EXPECT_EQ(commands, (std::vector<WPARAM>{40005}));

    // A greyed item cannot be chosen; TPM_RETURNCMD hands the choice back instead of posting.
    hooks::QueueAnswer(hooks::Kind::Menu, {40003, {}});
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 600, 500, 0, hwnd, nullptr), 0);
    hooks::QueueAnswer(hooks::Kind::Menu, {40002, {}});
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 600, 500, 0, hwnd, nullptr), 40002);

    auto shown = hooks::TakeShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].items,
              (std::vector<std::wstring>{L"开机启动|40002|1|0", L"自动登录|40003|0|1", L"-",
                                         L"退出|40005|0|0", L"分组|0|0|0", L"分组>移动到 A|1025|0|1"}));
    EXPECT_EQ(shown[0].position.x, 600);
    EXPECT_EQ(shown[0].flags, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON);
    DestroyMenu(menu);
    DestroyWindow(hwnd);
}

TEST_F(Dialogs, FileDialogsAnswerWithPathsOrCancel) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("gui_dialogs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path existing = dir / fs::u8path("头像.png");
    std::ofstream(existing) << "x";

    OPENFILENAME ofn;
    ofn.title = L"请选择头像图片";
    ofn.filters = {{L"All files (*.*)", L"*.*"}};
    ofn.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    ofn.initialDir = Wide(dir);

    hooks::QueueAnswer(hooks::Kind::OpenFile, {0, Wide(existing)});
    ASSERT_TRUE(GetOpenFileName(&ofn));
    EXPECT_EQ(ofn.file, Wide(existing));

    hooks::QueueAnswer(hooks::Kind::OpenFile, {0, Wide(dir / "missing.apk")});
    EXPECT_FALSE(GetOpenFileName(&ofn));
    hooks::QueueAnswer(hooks::Kind::OpenFile, {0, L""});
    EXPECT_FALSE(GetOpenFileName(&ofn));

    OPENFILENAME save;
    save.title = L"保存截图";
    save.filters = {{L"PNG", L"*.png"}};
    hooks::QueueAnswer(hooks::Kind::SaveFile, {0, Wide(dir / "new.png")});
    ASSERT_TRUE(GetSaveFileName(&save));
    EXPECT_EQ(save.file, Wide(dir / "new.png"));

    auto shown = hooks::TakeShown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].kind, hooks::Kind::OpenFile);
    EXPECT_EQ(shown[0].title, L"请选择头像图片");
    EXPECT_EQ(shown[0].text, L"All files (*.*) (*)");
    EXPECT_EQ(shown[3].kind, hooks::Kind::SaveFile);
    EXPECT_EQ(shown[3].text, L"PNG (*.png)");
    fs::remove_all(dir);
}

// Qt's own pieces speak the language Qt is given: in Chinese the buttons of a box and of the file
// chooser read Chinese; in a language Qt has no texts for, they keep their English.
TEST_F(Dialogs, BoxesAndFileChoosersSpeakTheirLanguage) {
    struct Case {
        QLocale language;
        std::vector<std::wstring> box;
        const wchar_t* open;
    } cases[] = {
        {QLocale(QLocale::Chinese, QLocale::China), {L"确定", L"取消"}, L"打开"},
        {QLocale::c(), {L"OK", L"Cancel"}, L"Open"},
    };
    OPENFILENAME ofn;
    ofn.title = L"请选择上传文件";
    ofn.filters = {{L"All files (*.*)", L"*.*"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.name().toStdString());
        const bool found = UseQtTranslations(c.language);
        if (c.language.language() == QLocale::Chinese) {
            EXPECT_TRUE(found);
        }
        hooks::QueueAnswer(hooks::Kind::MessageBox, {IDCANCEL, {}});
        EXPECT_EQ(MessageBox(nullptr, L"要退出么？", L"提示", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
        hooks::QueueAnswer(hooks::Kind::OpenFile, {0, L""});
        EXPECT_FALSE(GetOpenFileName(&ofn));
        const auto shown = hooks::TakeShown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].items, c.box);
        bool open = false;
        for (const std::wstring& button : shown[1].items)
            open = open || button.find(c.open) != std::wstring::npos;
        EXPECT_TRUE(open) << ::testing::PrintToString(shown[1].items);
    }
    UseQtTranslations(QLocale::system());
}

// The application takes the system's language as it starts: a process whose LANGUAGE is Chinese
// shows its boxes with Chinese buttons.
TEST(DialogsDeathTest, TheApplicationStartsInTheSystemsLanguage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* before = std::getenv("LANGUAGE");
    const std::string saved = before ? before : "";
    setenv("LANGUAGE", "zh_CN", 1);
    EXPECT_EXIT(
        {
            hooks::Enable(true);
            hooks::QueueAnswer(hooks::Kind::MessageBox, {IDOK, {}});
            MessageBox(nullptr, L"要退出么？", L"提示", MB_OKCANCEL);
            std::string buttons;
            for (const auto& shown : hooks::TakeShown())
                for (const std::wstring& item : shown.items)
                    buttons += QString::fromStdWString(item).toStdString() + "|";
            std::fprintf(stderr, "buttons: %s\n", buttons.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "buttons: 确定\\|取消\\|");
    if (before)
        setenv("LANGUAGE", saved.c_str(), 1);
    else
        unsetenv("LANGUAGE");
}

}  // namespace

// The box that is up and drawn, if any; GUI thread.
QMessageBox* ShownBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w);
            b && b->isVisible() && b->windowHandle() && b->windowHandle()->isExposed())
            return b;
    return nullptr;
}

// A box comes up over a window that holds the mouse (a press on the video, a drag): the user can
// still press its buttons, as the owner gives up the mouse to the box that blocks it. Clicks go
// through the display, as the user's would.
TEST_F(Dialogs, ABoxOverItsCapturingOwnerTakesTheUsersClick) {
    for (const bool captured : {false, true}) {
        SCOPED_TRACE(captured ? "owner holds the mouse" : "mouse free");
        HWND hwnd = guitest::CreateRecordingWindow(L"owner", 100, 100, 400, 300);
        ShowWindow(hwnd, SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return hooks::WidgetOf(hwnd) && hooks::WidgetOf(hwnd)->isVisible(); }));
        if (captured) {
            SetCapture(hwnd);
            ASSERT_TRUE(PumpUntil([&] { return QWidget::mouseGrabber() == hooks::WidgetOf(hwnd); }));
        }
        std::atomic<int> boxResult{-1};
        ThreadHandle boxThread = CreateThread([&]() -> unsigned {
            boxResult = MessageBox(hwnd, L"连接断开", L"错误", MB_OKCANCEL);
            return 0;
        });
        QMessageBox* box = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (box = ShownBox()) != nullptr; }));
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        const QPoint at = ok->mapToGlobal(ok->rect().center());
        ASSERT_TRUE(testgui::RunDisplayTool(
            {"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}));
        const bool answered = PumpUntil([&] { return boxResult.load() != -1; });
        EXPECT_TRUE(answered) << "the click never reached the box";
        if (!answered) PressBoxButton(QMessageBox::Cancel);
        ASSERT_TRUE(PumpUntil([&] { return boxResult.load() != -1; }));
        EXPECT_EQ(boxResult.load(), IDOK);
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(WaitForThread(boxThread, 5000), WAIT_OBJECT_0);
        DestroyWindow(hwnd);
    }
}

// The owner of an open box or menu closes meanwhile (a close from another process, a timer of
// its own): the box and the menu go with it and their callers get "nothing chosen" back, instead
// of a menu left open whose choice would go to no window.
TEST_F(Dialogs, ABoxOrMenuClosesWithItsOwner) {
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 40005, L"退出");
    const struct {
        const char* what;
        std::function<int(HWND)> show;
        int nothing;
    } cases[] = {
        {"box", [](HWND owner) { return MessageBox(owner, L"请求错误", L"错误", MB_OKCANCEL); }, IDCANCEL},
        {"menu", [&](HWND owner) { return TrackPopupMenu(menu, TPM_RETURNCMD, 300, 300, 0, owner, nullptr); },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hooks::TakeShown();
        HWND hwnd = guitest::CreateRecordingWindow(L"owner", 100, 100, 400, 300);
        ShowWindow(hwnd, SW_SHOW);
        std::atomic<bool> returned{false}, forced{false};
        // Left open, the menu or box is dismissed by the closer so that the case ends.
        testgui::ModalUser closer([&](testgui::ModalUser& self) {
            if (!hooks::WaitShown(1)) return self.GiveUp();
            PostMessage(hwnd, WM_CLOSE, 0, 0);
            if (testsupport::WaitFor([&] { return returned.load(); })) return;
            forced = true;
            self.GiveUp();
        });
        const int result = c.show(hwnd);
        returned = true;
        closer.Join();
        EXPECT_FALSE(forced.load()) << "still open after its owner closed";
        EXPECT_EQ(result, c.nothing);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_TRUE(PumpUntil([] { return !ShownBox() && !QApplication::activePopupWidget(); }));
    }

    // A menu asked for a window that is already gone does not come up at all.
    HWND gone = guitest::CreateRecordingWindow(L"gone", 100, 100, 400, 300);
    DestroyWindow(gone);
    for (const UINT flags : {UINT(TPM_RETURNCMD), UINT(0)}) {
        bool forced = false;
        // Left up, the menu is dismissed here so that the case ends.
        auto* guard = new QTimer(qApp);
        guard->setSingleShot(true);
        QObject::connect(guard, &QTimer::timeout, [&forced] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                forced = true;
                popup->close();
            }
        });
        guard->start(5000);
        EXPECT_EQ(TrackPopupMenu(menu, flags, 300, 300, 0, gone, nullptr), 0) << flags;
        EXPECT_FALSE(forced) << "shown for a window that is gone, flags " << flags;
        delete guard;
    }
    DestroyMenu(menu);
}
