// Player's main window in this process, on the display, against the simulated device server: the
// quality popup, controls repainted on their own, keep-alive on the driven clock, the clipboard
// paste, full screen and orientation, the close paths and a lost stream.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "platform/base/clock.h"
#include "platform/dui/button.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/label.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/uitesthooks.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/paint.h"
#include "platform/gui/screen.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "player/globalcontext.h"
#include "player/msgtip.h"
#include "player/playermessages.h"
#include "player/playerui.h"
#include "player/setqualityui.h"
#include "player/videocontrol.h"
#include "player/viewerstate.h"
#include "player_archive.h"
#include "realsource.h"
#include "stream/protocol.h"
#include "stream/protocol_generated.h"
#include "stream/windowsink.h"
#include "tests/support/guipump.h"

namespace {

using namespace win;

[[maybe_unused]] ::testing::Environment* const kGui =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment(
        "test_player_window",
        [] {
            hooks::Enable(true);
            dui::CPaintManagerUI::SetResourceZip(playerArchive());
            dui::CControlFactory::GetInstance()->RegistControl(CVideoControlUI::kClassName,
                                                               [] { return new CVideoControlUI; });
        },
        [] { CloseMsgTips(); }));

// Serves this thread's messages until done() holds or about 20 s of real time went by, whatever
// the program's clock does.
bool ServeUntil(const std::function<bool()>& done) {
    const bool ok = testgui::ServeModalUntil(done, std::chrono::seconds(20));
    // A window's final message ends the loop with WM_QUIT; it is not for the next test.
    MSG msg;
    while (PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    return ok;
}

// The window the launcher names; it records the exit message.
struct Launcher {
    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_PLAYER_EXITED) ++exited;
        return DefWindowProc(h, m, w, l);
    }
    Launcher() {
        RegisterClass(L"PlayerWindowTestLauncher", Proc);
        hwnd = CreateWindowEx(0, L"PlayerWindowTestLauncher", L"launcher", WS_POPUP, 0, 0, 10, 10, nullptr,
                              nullptr);
        exited = 0;
    }
    ~Launcher() { DestroyWindow(hwnd); }
    HWND hwnd = nullptr;
    static inline int exited = 0;
};

std::vector<std::string> Arguments(uint16_t port, HWND launcher = nullptr, const char* keepAlive = nullptr) {
    std::vector<std::string> args = {"PAD001",
                                     "127.0.0.1",
                                     std::to_string(port),
                                     "session-1",
                                     "user-1",
                                     "1",
                                     std::to_string(HandleValue(launcher)),
                                     "not",
                                     "0",
                                     "Title",
                                     "thumb",
                                     "0"};
    if (keepAlive) args.emplace_back(keepAlive);
    return args;
}

devserver::Options Quiet() {
    devserver::Options options;
    options.autoStream = false;
    return options;
}

size_t Frames(devserver::DevServer& server, uint8_t type, uint8_t subtype) {
    return server.Snapshot().Count(type, subtype);
}

bool LoggedIn(devserver::DevServer& server) {
    return ServeUntil([&] { return server.Snapshot().loginValid; });
}

DWORD OptionColour(CSetqualityUI* popup, int level) {
    auto* label = static_cast<dui::CLabelUI*>(
        dui::hooks::FindControl(popup->GetHWND(), CSetqualityUI::OptionName(level))->GetInterface(L"Label"));
    return label->GetTextColor();
}

// The popup's highlight is the one current level.
void ExpectHighlight(CSetqualityUI* popup, int level) {
    EXPECT_EQ(popup->Level(), level);
    for (int l = 0; l < CSetqualityUI::kLevels; ++l)
        EXPECT_EQ(OptionColour(popup, l),
                  l == level ? CSetqualityUI::kCurrentColor : CSetqualityUI::kOtherColor)
            << "option " << l;
}

// The last quality request the device received: the level asked for, at the stream's own bitrate,
// frame rate and parameter.
void ExpectLastQualityRequest(const devserver::Record& record, int level) {
    const devserver::Frame* frame = record.Last(proto::kTypeControl, proto::kSetVideoQuality);
    ASSERT_NE(frame, nullptr);
    flatbuffers::Verifier verifier(frame->body.data(), frame->body.size());
    ASSERT_TRUE(verifier.VerifyBuffer<proto::SetVideoQuality>(nullptr));
    auto* quality = flatbuffers::GetRoot<proto::SetVideoQuality>(frame->body.data());
    EXPECT_EQ(quality->level(), level);
    EXPECT_EQ(quality->bitrate(), -1);
    EXPECT_EQ(quality->frameRate(), 25);
    EXPECT_EQ(quality->param(), 0);
}

TEST(PlayerWindow, QualityChoicesGoToTheDeviceAndReportsMoveTheHighlight) {
    devserver::DevServer server(Quiet());
    CPlayerUI window(Arguments(server.Port()));
    HWND hwnd = window.GetHWND();
    ASSERT_TRUE(LoggedIn(server));
    CSetqualityUI* popup = window.QualityPopup();
    ASSERT_NE(popup, nullptr);
    ExpectHighlight(popup, 0);
    EXPECT_EQ(dui::hooks::ControlText(hwnd, L"bitrate"), L"高清");

    // Opened centred over the button, its bottom on the button's top.
    ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"bitrate"));
    ASSERT_TRUE(ServeUntil([&] { return IsWindowVisible(popup->GetHWND()); }));
    const dui::RECT button = dui::hooks::FindControl(hwnd, L"bitrate")->GetPos();
    RECT windowRect{}, popupRect{};
    GetWindowRect(hwnd, &windowRect);
    ASSERT_TRUE(ServeUntil([&] {
        GetWindowRect(popup->GetHWND(), &popupRect);
        return popupRect.top == windowRect.top + button.top - CSetqualityUI::kHeight;
    }));
    EXPECT_EQ(popupRect.left, windowRect.left + (button.left + button.right) / 2 - CSetqualityUI::kWidth / 2);

    struct Choice {
        const wchar_t* option;
        int level;
        const wchar_t* text;
    } choices[] = {
        {L"ultrafast_option", 3, L"极速"}, {L"normal_option", 1, L"普清"}, {L"hd_option", 0, L"高清"}};
    size_t sent = 0;
    for (const Choice& c : choices) {
        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"bitrate"));
        ASSERT_TRUE(ServeUntil([&] { return IsWindowVisible(popup->GetHWND()); }));
        ASSERT_TRUE(dui::hooks::ClickControl(popup->GetHWND(), c.option)) << c.level;
        ++sent;
        ASSERT_TRUE(server.WaitFor([&](const devserver::Record& r) {
            return r.Count(proto::kTypeControl, proto::kSetVideoQuality) == sent;
        }));
        ExpectLastQualityRequest(server.Snapshot(), c.level);
        EXPECT_EQ(dui::hooks::ControlText(hwnd, L"bitrate"), c.text);
        EXPECT_FALSE(IsWindowVisible(popup->GetHWND())) << "a choice closes the popup";
        ExpectHighlight(popup, c.level);
    }

    // The server's reports: the button and the highlight follow, nothing is sent back.
    server.SendQualityState(1000000, 2);
    ASSERT_TRUE(ServeUntil([&] { return dui::hooks::ControlText(hwnd, L"bitrate") == L"高速"; }));
    ExpectHighlight(popup, 2);
    SendMessage(hwnd, WM_QUALITY_STATE, 0, 7);
    EXPECT_EQ(dui::hooks::ControlText(hwnd, L"bitrate"), L"高速") << "no such level";
    ExpectHighlight(popup, 2);
    EXPECT_EQ(Frames(server, proto::kTypeControl, proto::kSetVideoQuality), sent);
}

// A quality chosen while the connection is still being set up (the server has not yet answered
// the hello, so nothing can be sent) is not lost: the device is asked for it once the stream
// starts, and so gets what the button shows.
TEST(PlayerWindow, AQualityChosenBeforeTheLoginReachesTheDevice) {
    devserver::DevServer server(Quiet());
    server.Stall(true);  // the connection is taken, the hello is not read
    CPlayerUI window(Arguments(server.Port()));
    HWND hwnd = window.GetHWND();
    ASSERT_TRUE(ServeUntil([&] { return server.Snapshot().connections == 1; }));
    CSetqualityUI* popup = window.QualityPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"bitrate"));
    ASSERT_TRUE(ServeUntil([&] { return IsWindowVisible(popup->GetHWND()); }));
    ASSERT_TRUE(dui::hooks::ClickControl(popup->GetHWND(), L"ultrafast_option"));
    EXPECT_EQ(dui::hooks::ControlText(hwnd, L"bitrate"), L"极速");
    EXPECT_FALSE(server.Snapshot().loginValid);

    server.Stall(false);
    ASSERT_TRUE(LoggedIn(server));
    ASSERT_TRUE(server.WaitFor([](const devserver::Record& r) {
        return r.Count(proto::kTypeControl, proto::kSetVideoQuality) == 1;
    })) << "the choice never reached the device";
    const devserver::Record record = server.Snapshot();
    ExpectLastQualityRequest(record, 3);
    const devserver::Frame* frame = record.Last(proto::kTypeControl, proto::kSetVideoQuality);
    // After the stream's start request, which the device answers first.
    bool startFirst = false;
    for (const devserver::Frame& f : record.frames) {
        if (&f == frame) break;
        startFirst = startFirst || (f.type == proto::kTypeControl && f.subtype == proto::kStartStream);
    }
    EXPECT_TRUE(startFirst);
    EXPECT_EQ(dui::hooks::ControlText(hwnd, L"bitrate"), L"极速");
    ExpectHighlight(popup, 3);
}

// What the command line asks of the device: the app to start ("not": none), direct mode, and the
// title (empty: the pad code).
TEST(PlayerWindow, StartsTheDeviceAsTheCommandLineSays) {
    struct Case {
        const char* what;
        const char* app;
        const char* direct;
        const char* title;
        const char* startedApp;  // null: no StartApp
        const wchar_t* windowText;
    } cases[] = {
        {"no app", "not", "0", "", nullptr, L"PAD001"},
        {"an app", "com.demo.app", "0", "Phone", "com.demo.app", L"Phone"},
        {"Not is an app's name", "Not", "0", "Phone", "Not", L"Phone"},
        {"direct mode", "not", "1", "Phone", nullptr, L"Phone"},
    };
    for (const Case& c : cases) {
        devserver::Options options = Quiet();
        options.directMode = std::string(c.direct) == "1";
        devserver::DevServer server(options);
        std::vector<std::string> args = Arguments(server.Port());
        args[7] = c.app;
        args[8] = c.direct;
        args[9] = c.title;
        CPlayerUI window(args);
        EXPECT_EQ(GetWindowText(window.GetHWND()), c.windowText) << c.what;
        EXPECT_EQ(dui::hooks::ControlText(window.GetHWND(), L"title"), c.windowText) << c.what;
        ASSERT_TRUE(ServeUntil([&] { return Frames(server, proto::kTypeControl, proto::kStartStream) > 0; }))
            << c.what;
        const devserver::Record record = server.Snapshot();
        EXPECT_TRUE(record.loginValid) << c.what;
        EXPECT_EQ(record.hello.empty(), options.directMode) << c.what << ": direct mode skips the hello";
        const devserver::Frame* start = record.Last(proto::kTypeControl, proto::kStartApp);
        if (c.startedApp == nullptr) {
            EXPECT_EQ(start, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(start, nullptr) << c.what;
        auto* app = flatbuffers::GetRoot<proto::StartApp>(start->body.data());
        ASSERT_NE(app->app(), nullptr);
        EXPECT_EQ(app->app()->str(), c.startedApp) << c.what;
    }
}

// Keep-alive presses an unused key once a minute on the program's clock, from a minute after
// the window opened.
TEST(PlayerWindow, KeepAliveSendsKey255EveryMinute) {
    devserver::DevServer server(Quiet());
    platform::DriveClock();
    {
        CPlayerUI window(Arguments(server.Port(), nullptr, "1"));
        // Keys go out once the client has its login answer, when it asks for the stream. The
        // minute counts from the window's first layout, which a busy display may bring later.
        ASSERT_TRUE(ServeUntil([&] {
            return Frames(server, proto::kTypeControl, proto::kStartStream) > 0 &&
                   !win::hooks::WindowPicture(window.GetHWND()).IsNull();
        }));
        auto keys = [&] {
            std::vector<std::pair<int, int>> out;
            const devserver::Record record = server.Snapshot();
            for (const devserver::Frame& f : record.frames) {
                if (f.type != proto::kTypeInput || f.subtype != proto::kKeyEvent) continue;
                auto* key = flatbuffers::GetRoot<proto::KeyEvent>(f.body.data());
                out.emplace_back(key->key(), key->down());
            }
            return out;
        };
        platform::AdvanceClock(59000);
        platform::AdvanceClock(1000);
        ASSERT_TRUE(ServeUntil([&] { return keys().size() == 2; }));
        EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{255, 1}, {255, 0}}));
        platform::AdvanceClock(60000);
        ASSERT_TRUE(ServeUntil([&] { return keys().size() == 4; }));
        EXPECT_EQ(keys()[2], (std::pair<int, int>{255, 1}));
        EXPECT_EQ(keys()[3], (std::pair<int, int>{255, 0}));
    }
    platform::ReleaseClock();
}

bool ToastShown() {
    bool found = false;
    EnumWindows([&](HWND h) {
        if (ProcessOfHandle(h) == GetCurrentProcessId() && GetClassName(h) == kMsgTipClass &&
            IsWindowVisible(h))
            found = true;
        return !found;
    });
    return found;
}

// Ctrl+V pastes the clipboard's text into the device's clipboard and says so; the character
// itself is no key for the device.
TEST(PlayerWindow, CtrlVSendsTheClipboardTextAndConfirmsIt) {
    devserver::DevServer server(Quiet());
    CPlayerUI window(Arguments(server.Port()));
    ASSERT_TRUE(LoggedIn(server));
    ASSERT_TRUE(
        ServeUntil([&] { return server.Snapshot().Count(proto::kTypeControl, proto::kStartStream) > 0; }));
    CloseMsgTips();  // no toast of an earlier test
    const std::string text = "云手机 clip 1";
    ASSERT_TRUE(SetClipboardText(text));
    PostMessage(window.GetHWND(), WM_CHAR, 22, 0);
    ASSERT_TRUE(ServeUntil([&] { return Frames(server, proto::kTypeInput, proto::kClipboardText) == 1; }));
    const devserver::Record record = server.Snapshot();
    const devserver::Frame* frame = record.Last(proto::kTypeInput, proto::kClipboardText);
    auto* clip = flatbuffers::GetRoot<proto::ClipboardText>(frame->body.data());
    ASSERT_NE(clip->text(), nullptr);
    EXPECT_EQ(clip->text()->str(), text);
    EXPECT_TRUE(ServeUntil(ToastShown));
    EXPECT_EQ(Frames(server, proto::kTypeInput, proto::kKeyEvent), 0u);
}

RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// Windowed sizes follow the work area and the orientation; full screen covers the screen and
// swaps the title bars.
TEST(PlayerWindow, SizesForWorkAreaOrientationAndFullScreen) {
    struct Case {
        int workBottom;
        int width, height;
    } cases[] = {{1040, 558, 1040}, {1400, 720, 1340}};
    for (const Case& c : cases) {
        hooks::SetScreen({0, 0, 1920, c.workBottom + 40}, {0, 0, 1920, c.workBottom});
        devserver::DevServer server(Quiet());
        CPlayerUI window(Arguments(server.Port()));
        HWND hwnd = window.GetHWND();
        RECT r = WindowRect(hwnd);
        EXPECT_EQ(r.right - r.left, c.width) << c.workBottom;
        EXPECT_EQ(r.bottom - r.top, c.height) << c.workBottom;
        if (c.workBottom != 1040) continue;

        ASSERT_TRUE(LoggedIn(server));
        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"screenstatu"));
        r = WindowRect(hwnd);
        EXPECT_EQ(r.right - r.left, 1280);
        EXPECT_EQ(r.bottom - r.top, 780);
        EXPECT_NE(dui::hooks::FindControl(hwnd, L"loading")->GetBkImage().find(L"loading.gif"),
                  std::wstring::npos);

        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"maxbtn"));
        r = WindowRect(hwnd);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, 1920);
        EXPECT_EQ(r.bottom, 1080);
        EXPECT_FALSE(dui::hooks::FindControl(hwnd, L"topTools")->IsVisible());
        EXPECT_TRUE(dui::hooks::FindControl(hwnd, L"topTools2")->IsVisible());

        // The bars come in at the screen's edges and go when the mouse leaves them.
        struct Move {
            int y;
            bool top, bottom;
        } moves[] = {{1079, false, true}, {540, false, false}, {0, true, false},
                     {15, true, false},   {540, false, false}, {1, true, false}};
        for (const Move& m : moves) {
            SendMessage(hwnd, WM_MOUSEMOVE, 0, LPARAM(uint32_t(m.y) << 16 | 500));
            EXPECT_EQ(dui::hooks::FindControl(hwnd, L"topTools2")->IsVisible(), m.top) << m.y;
            EXPECT_EQ(dui::hooks::FindControl(hwnd, L"bottomTools")->IsVisible(), m.bottom) << m.y;
        }

        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"restorebtn"));
        r = WindowRect(hwnd);
        EXPECT_EQ(r.right - r.left, 1280) << "back to the landscape window";
        EXPECT_TRUE(dui::hooks::FindControl(hwnd, L"topTools")->IsVisible());
        EXPECT_FALSE(dui::hooks::FindControl(hwnd, L"topTools2")->IsVisible());

        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"screenstatu"));
        r = WindowRect(hwnd);
        EXPECT_EQ(r.right - r.left, 558);
        EXPECT_EQ(r.bottom - r.top, 1040);
    }
    hooks::ResetScreen();
}

// Debug mode switches the button's picture and makes the capture folder, saying so when it cannot.
// The keys the device received: {key, down}.
std::vector<std::pair<int, int>> KeysOf(devserver::DevServer& server) {
    std::vector<std::pair<int, int>> out;
    const devserver::Record record = server.Snapshot();
    for (const devserver::Frame& f : record.frames) {
        if (f.type != proto::kTypeInput || f.subtype != proto::kKeyEvent) continue;
        auto* key = flatbuffers::GetRoot<proto::KeyEvent>(f.body.data());
        out.emplace_back(key->key(), key->down());
    }
    return out;
}

// A user's click at a point of the window: press and release through the display's events.
void ClickAt(HWND hwnd, POINT p) {
    hooks::InjectMouse(hwnd, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    hooks::InjectMouse(hwnd, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

TEST(PlayerWindow, AfterFullScreenTheBottomBarFitsTheWindowAndItsButtonsWork) {
    hooks::SetScreen({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    devserver::DevServer server(Quiet());
    CPlayerUI window(Arguments(server.Port()));
    HWND hwnd = window.GetHWND();
    ASSERT_TRUE(ServeUntil([&] { return Frames(server, proto::kTypeControl, proto::kStartStream) > 0; }));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"maxbtn"));
        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"restorebtn"));
    }
    RECT client{};
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    // The window lays itself out at its size again when it paints.
    ServeUntil([&] {
        const platform::Bitmap picture = hooks::WindowPicture(hwnd);
        return !picture.IsNull() && picture.Width() == client.right &&
               dui::hooks::FindControl(hwnd, L"bottomTools")->GetPos().right == client.right;
    });
    const RECT bar = dui::hooks::FindControl(hwnd, L"bottomTools")->GetPos();
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.right, client.right) << "as wide as the window again";
    const RECT home = dui::hooks::FindControl(hwnd, L"home")->GetPos();
    EXPECT_GE(home.left, 0);
    EXPECT_LE(home.right, client.right) << "inside the window";
    ClickAt(hwnd, POINT{(home.left + home.right) / 2, (home.top + home.bottom) / 2});
    ASSERT_TRUE(ServeUntil([&] { return KeysOf(server).size() >= 2; }));
    EXPECT_EQ(KeysOf(server), (std::vector<std::pair<int, int>>{{172, 1}, {172, 0}}));
    hooks::ResetScreen();
}

// A click into the picture while the quality popup is open only closes the popup: the device gets
// no touch. The next click into the picture is a touch again.
TEST(PlayerWindow, TheClickThatClosesTheQualityPopupSendsNoTouch) {
    devserver::DevServer server(devserver::Options{}, devserver::MakeRealSource({}, std::nullopt));
    CPlayerUI window(Arguments(server.Port()));
    HWND hwnd = window.GetHWND();
    auto* video = static_cast<CVideoControlUI*>(dui::hooks::FindControl(hwnd, L"video"));
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(ServeUntil([&] { return video->HasFrame() && video->IsVisible(); }));
    HWND popup = nullptr;
    EnumWindows([&](HWND h) {
        if (ProcessOfHandle(h) == GetCurrentProcessId() && GetClassName(h) == L"setqualiity") popup = h;
        return popup == nullptr;
    });
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"bitrate"));
    ASSERT_TRUE(ServeUntil([&] { return IsWindowVisible(popup); }));

    const RECT r = video->GetPos();
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClickAt(hwnd, centre);
    ASSERT_TRUE(ServeUntil([&] { return !IsWindowVisible(popup); }))
        << "touches sent: " << Frames(server, proto::kTypeInput, proto::kTouchEvent);
    ClickAt(hwnd, centre);
    // The second click's touch and release arrive; nothing came before them.
    ASSERT_TRUE(ServeUntil([&] { return Frames(server, proto::kTypeInput, proto::kTouchEvent) >= 2; }));
    testgui::ServeModalUntil([] { return false; }, std::chrono::seconds(1));  // anything later would show
    EXPECT_EQ(Frames(server, proto::kTypeInput, proto::kTouchEvent), 2u);
}

TEST(PlayerWindow, DebugModeMakesTheCaptureFolderOrSaysItCouldNot) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::current_path() / "player_window_debug";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "not_a_folder") << "x";
    const std::string savedFolder = GlobalContext::Instance().programFolder;
    devserver::DevServer server(Quiet());
    CPlayerUI window(Arguments(server.Port()));
    HWND hwnd = window.GetHWND();
    auto image = [&] {
        return static_cast<dui::CButtonUI*>(dui::hooks::FindControl(hwnd, L"debug")->GetInterface(L"Button"))
            ->GetNormalImage();
    };

    CloseMsgTips();  // no toast of an earlier test
    GlobalContext::Instance().programFolder = (dir / "not_a_folder").string() + "/";
    ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"debug"));
    EXPECT_EQ(image(), L"debug_on.png");
    EXPECT_TRUE(ServeUntil(ToastShown)) << "Create Directory error.";
    ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"debug"));
    EXPECT_EQ(image(), L"debug_off.png");

    GlobalContext::Instance().programFolder = dir.string() + "/";
    ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"debug"));
    EXPECT_TRUE(fs::is_directory(dir / "capture"));
    ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"debug"));
    GlobalContext::Instance().programFolder = savedFolder;
}

// Watches a control's rectangle in what the window shows until it shows what the control tree
// draws now, and no longer what it showed before. A paint comes only when no posted message
// waits, so the costly comparison with a fresh drawing is made only when the shown picture
// changed: a slow check would otherwise keep the serving loop from ever reaching the paint.
class RepaintWatch {
public:
    RepaintWatch(CPlayerUI& window, const wchar_t* control)
        : window_(window), control_(control), before_(hooks::WindowPicture(window.GetHWND())) {}

    bool Repainted() {
        if (repainted_) return true;
        const platform::Bitmap shown = hooks::WindowPicture(window_.GetHWND());
        if (shown.IsNull() || (!compared_.IsNull() && shown.Image() == compared_.Image())) return false;
        dui::CPaintManagerUI& pm = window_.GetPaintManager();
        const dui::RECT part = Inside(pm.FindControl(control_)->GetPos(), shown);
        if (!Changed(shown, part)) return false;
        compared_ = shown;
        const platform::Bitmap fresh = pm.Snapshot();
        if (fresh.Width() != shown.Width() || fresh.Height() != shown.Height()) return false;
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x)
                if (shown.PixelAt(x, y) != fresh.PixelAt(x, y)) return false;
        repainted_ = true;
        return true;
    }

private:
    // The window's round corners are cut off its shape: what lies under them is never shown, so
    // the band of the window's edge is left out.
    static dui::RECT Inside(const dui::RECT& rc, const platform::Bitmap& picture) {
        constexpr int kEdge = 5;
        dui::RECT out;
        if (!dui::IntersectRect(out, rc,
                                dui::RECT{kEdge, kEdge, picture.Width() - kEdge, picture.Height() - kEdge}))
            return dui::RECT{};
        return out;
    }

    bool Changed(const platform::Bitmap& shown, const dui::RECT& part) const {
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x)
                if (shown.PixelAt(x, y) != before_.PixelAt(x, y)) return true;
        return false;
    }

    CPlayerUI& window_;
    const wchar_t* control_;
    platform::Bitmap before_;
    platform::Bitmap compared_;
    bool repainted_ = false;
};

// A control that changes repaints its own rectangle with nothing else redrawing the window: the
// key-edit tool bar after "编" (else the keyboard silently stops reaching the device), the quality
// button's text after a choice, the debug button's picture. Each change is made and then undone.
TEST(PlayerWindow, ChangedControlsShowWithoutAnotherRedraw) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::current_path() / "player_window_repaint";
    fs::create_directories(dir);
    const std::string savedFolder = GlobalContext::Instance().programFolder;
    GlobalContext::Instance().programFolder = dir.string() + "/";
    devserver::DevServer server(Quiet());
    CPlayerUI window(Arguments(server.Port()));
    HWND hwnd = window.GetHWND();
    ASSERT_TRUE(LoggedIn(server));
    CSetqualityUI* popup = window.QualityPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(ServeUntil([&] { return !hooks::WindowPicture(hwnd).IsNull(); }));

    auto choose = [&](const wchar_t* option) {
        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"bitrate"));
        ASSERT_TRUE(ServeUntil([&] { return IsWindowVisible(popup->GetHWND()); }));
        ASSERT_TRUE(dui::hooks::ClickControl(popup->GetHWND(), option));
    };
    struct Change {
        const char* what;
        std::function<void()> make;
        const wchar_t* control;
        std::function<bool()> done;
    } changes[] = {
        {"key edit on", [&] { ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"button_btn_edit")); },
         L"btn_edit_toolbar", [&] { return window.Overlays().keyEditMode.load(); }},
        {"quality 普清", [&] { choose(L"normal_option"); }, L"bitrate",
         [&] { return dui::hooks::ControlText(hwnd, L"bitrate") == L"普清"; }},
        {"debug on", [&] { ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"debug")); }, L"debug",
         [] { return Viewer().debugMode; }},
        {"key edit off", [&] { ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"button_btn_edit")); },
         L"btn_edit_toolbar", [&] { return !window.Overlays().keyEditMode.load(); }},
        {"quality 高清", [&] { choose(L"hd_option"); }, L"bitrate",
         [&] { return dui::hooks::ControlText(hwnd, L"bitrate") == L"高清"; }},
        {"debug off", [&] { ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"debug")); }, L"debug",
         [] { return !Viewer().debugMode; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        UpdateWindow(hwnd);  // nothing left to paint from before the change
        RepaintWatch watch(window, c.control);
        c.make();
        ASSERT_TRUE(c.done());
        EXPECT_TRUE(ServeUntil([&] { return watch.Repainted(); }));
    }
    GlobalContext::Instance().programFolder = savedFolder;
}

// The "connect" button's menu offers the four direct-connect commands in their order.
TEST(PlayerWindow, TheConnectMenuOffersTheDirectConnectCommands) {
    devserver::DevServer server(Quiet());
    CPlayerUI window(Arguments(server.Port()));
    hooks::TakeShown();
    hooks::QueueAnswer(hooks::Kind::Menu, {0, {}});
    ASSERT_TRUE(dui::hooks::RightClickControl(window.GetHWND(), L"connect"));
    std::vector<hooks::Shown> shown = hooks::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, hooks::Kind::Menu);
    EXPECT_EQ(shown[0].owner, window.GetHWND());
    EXPECT_EQ(shown[0].items,
              (std::vector<std::wstring>{L"设备直连|40001|0|0", L"查看已直连设备|40003|0|0",
                                         L"断开设备直连|40002|0|0", L"停止直连服务|40004|0|0"}));
}

// Closing before the first picture destroys the window, which tells the launcher and tears down.
TEST(PlayerWindow, CloseButtonBeforeAFrameTellsTheLauncher) {
    devserver::DevServer server(Quiet());
    Launcher launcher;
    CPlayerUI window(Arguments(server.Port(), launcher.hwnd));
    HWND hwnd = window.GetHWND();
    ASSERT_TRUE(LoggedIn(server));
    ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"closebtn"));
    ASSERT_TRUE(ServeUntil([&] { return Launcher::exited == 1; }));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(server.WaitFor([](const devserver::Record& r) { return r.closedConnections == 1; }));
}

// A stream the server ends shows why, then the window closes.
TEST(PlayerWindow, ALostStreamShowsItsReasonAndCloses) {
    devserver::DevServer server(Quiet());
    Launcher launcher;
    hooks::TakeShown();
    hooks::QueueAnswer(hooks::Kind::MessageBox, {IDOK, {}});
    CPlayerUI window(Arguments(server.Port(), launcher.hwnd));
    ASSERT_TRUE(LoggedIn(server));
    server.Kick(0x30005);
    ASSERT_TRUE(ServeUntil([&] { return Launcher::exited == 1; }));
    std::vector<hooks::Shown> shown = hooks::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, L"Error");
    EXPECT_EQ(shown[0].text, L"设备PAD001 : 已在其他设备登录");
}

// The launcher closes the window while the box telling why the stream ended is still open: the
// box goes with the window, the launcher is told once, and nothing else is shown.
TEST(PlayerWindow, ClosedFromOutsideWhileTheLostStreamBoxIsOpen) {
    devserver::DevServer server(Quiet());
    Launcher launcher;
    hooks::TakeShown();
    CPlayerUI window(Arguments(server.Port(), launcher.hwnd));
    const HWND hwnd = window.GetHWND();
    ASSERT_TRUE(LoggedIn(server));
    std::atomic<int> boxes{0};
    std::thread closer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (boxes.load() == 0 && std::chrono::steady_clock::now() < until) {
            for (const hooks::Shown& shown : hooks::TakeShown())
                boxes += shown.kind == hooks::Kind::MessageBox;
            std::this_thread::yield();
        }
        PostMessage(hwnd, WM_CLOSE, 0, 0);
    });
    server.Kick(0x30005);
    const bool exited = ServeUntil([&] { return Launcher::exited >= 1; });
    closer.join();
    EXPECT_TRUE(exited);
    EXPECT_EQ(boxes.load(), 1);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(hooks::TakeShown().empty());
    EXPECT_EQ(Launcher::exited, 1);
}

}  // namespace
