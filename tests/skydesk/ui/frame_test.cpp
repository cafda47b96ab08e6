// The main window's frame in this process, against the local test service: the lookup of the
// skin's named controls, closing and hiding to the tray, the settings and move-to-group menus,
// the sign-out and the update offer with its download page.

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <filesystem>
#include <future>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/profile.h"
#include "platform/dui/list.h"
#include "platform/dui/uitesthooks.h"
#include "platform/dui/windowimplbase.h"
#include "platform/gui/autostart.h"
#include "platform/gui/cursor.h"
#include "platform/gui/messagebox.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/skydeskstartup.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/common/adb/fakeadbcalls.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/ui/mainwndfixture.h"
#include "tests/skydesk/ui/systemtray.h"
#include "tests/support/waitfor.h"

// The skins with one named control renamed (built from skins/skydesk/ by this suite's build).
std::span<const unsigned char> brokenskydeskArchive();

namespace skydesktest {
namespace {

using win::hooks::Kind;
using win::hooks::Shown;

std::vector<Shown> Boxes(const std::vector<Shown>& shown) {
    std::vector<Shown> boxes;
    for (const Shown& s : shown) {
        if (s.kind == Kind::MessageBox) boxes.push_back(s);
    }
    return boxes;
}

// A viewer's window on a thread of its own that records WM_CLOSE. A hung one does not serve its
// messages until it is released, as a viewer stuck in a long call.
class ViewerWindow {
public:
    explicit ViewerWindow(bool hung) : hung_(hung) {
        std::promise<win::HWND> made;
        thread_ = std::thread([this, &made] {
            win::RegisterClass(L"FrameTestViewer", &ViewerWindow::Proc);
            win::HWND hwnd = win::CreateWindowEx(0, L"FrameTestViewer", L"viewer", win::WS_POPUP, 0, 0, 10,
                                                 10, nullptr, nullptr);
            win::SetWindowLongPtr(hwnd, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(this));
            made.set_value(hwnd);
            while (hung_ && !released_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            win::MSG msg;
            while (!closed_ && win::GetMessage(&msg, nullptr, 0, 0) != 0) win::DispatchMessage(&msg);
            win::DestroyWindow(hwnd);
        });
        hwnd_ = made.get_future().get();
    }
    ~ViewerWindow() {
        released_ = true;
        if (!closed_) win::PostMessage(hwnd_, win::WM_CLOSE, 0, 0);
        thread_.join();
    }
    void Release() { released_ = true; }
    bool Closed() const { return closed_; }
    win::HWND Hwnd() const { return hwnd_; }

private:
    static win::LRESULT Proc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
        auto* self = reinterpret_cast<ViewerWindow*>(win::GetWindowLongPtr(h, win::GWLP_USERDATA));
        if (m == win::WM_CLOSE && self != nullptr) {
            self->closed_ = true;
            return 0;
        }
        return win::DefWindowProc(h, m, w, l);
    }
    bool hung_;
    std::atomic<bool> released_{false};
    std::atomic<bool> closed_{false};
    win::HWND hwnd_ = nullptr;
    std::thread thread_;
};

class Frame : public MainWndFixture {
protected:
    // Signs the manager in with the fixture's user and reads the device list and the groups, as
    // the sign-in page's result does; the window counts as signed in.
    void SignInManager() {
        Manager().m_userInfo.m_sLoginName = Utf8ToWString(kUserName);
        Manager().m_userInfo.m_sPassword = Utf8ToWString(kPassword);
        ASSERT_TRUE(Window().StartJob(&CClientManager::UserLogin));
        // The window's own state, set when it takes the job's result: the job's field is the
        // job's until then.
        ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
        ASSERT_TRUE(Window().StartJob(&CClientManager::GetDeviceList, 0, JobList::Devices));
        ASSERT_TRUE(Window().StartJob(&CClientManager::GetDeviceGroups, 0, JobList::Groups));
        // The sign-in's result starts the first loads too (the groups among them, and after them a
        // read of the list): every job is waited for, so that none empties a list afterwards.
        ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning() && DeviceCount() > 0; }));
        Window().m_bLogin = true;
        Window().m_pTabOfMainWnd->SelectItem(1);
        // The sign-in's result started the first loads: they end before the test acts.
        ASSERT_TRUE(WaitForJobs(std::chrono::seconds(60)));
    }

    void SetSetting(const char* key, const char* value) {
        std::filesystem::create_directories(DataFolder());
        platform::WritePrivateProfileString("Login", key, value, ConfigFile());
    }
    std::string Setting(const char* key) {
        return platform::GetPrivateProfileString("Login", key, "<missing>", ConfigFile());
    }
};

// A skin without one of the names the window looks up stops the window with its box.
TEST_F(Frame, ASkinMissingANamedControlStopsTheWindow) {
    dui::WindowImplBase::AddResourceZip(CMainWnd::kSkinResourceId, brokenskydeskArchive());
    AnswerBox(win::IDOK);
    const bool opened = OpenWindow();
    RegisterSkydeskSkins();
    EXPECT_FALSE(opened && Window().StartupDone());
    const std::vector<Shown> boxes = Boxes(TakeShown());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"初始化界面控件句柄失败！");
    EXPECT_EQ(boxes[0].title, L"初始化错误");
    // Nothing was started for a window that cannot work.
    EXPECT_EQ(Window().Manager(), nullptr);
    EXPECT_EQ(service.requestsTo("/api/qvt/front_app_upgrade").size(), 0u);
}

// A window whose client manager cannot be made (its allocation fails) shows its box and quits;
// nothing is started and nothing leaves the window's thread as an exception.
class WindowWithoutManager : public CMainWnd {
protected:
    std::unique_ptr<CClientManager> NewClientManager() override { throw std::bad_alloc(); }
};

TEST_F(Frame, AClientManagerThatCannotBeMadeEndsTheProgramWithItsBox) {
    AnswerBox(win::IDOK);
    WindowWithoutManager window;
    ASSERT_NE(window.Create(nullptr, CMainWnd::kWindowTitle, win::WS_VISIBLE | win::WS_OVERLAPPEDWINDOW,
                            win::WS_EX_ACCEPTFILES),
              nullptr);
    window.ShowWindow();
    EXPECT_TRUE(PumpUntilQuit([] {}, testsupport::kWaitLimit));
    const std::vector<Shown> boxes = Boxes(TakeShown());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"创建客户端管理器失败！");
    EXPECT_EQ(boxes[0].title, L"初始化错误");
    EXPECT_EQ(window.Manager(), nullptr);
    EXPECT_TRUE(service.requests().empty());
    if (win::IsWindow(window.GetHWND())) win::DestroyWindow(window.GetHWND());
    window.FinishJobs();
}

// Closing, by the page shown, the sign-in, the close code, the hide setting, whether a tray exists,
// running uploads and the answers to the questions.
TEST_F(Frame, CloseTable) {
    enum Outcome { Closed, Hidden, Kept };
    const int ok = win::IDOK, cancel = win::IDCANCEL;
    const std::wstring quit = L"要退出么？", uploading = L"还有文件正在传输，确认退出？";
    const win::WPARAM caption = dui::IDOK, asking = kCloseAfterAsking, unasked = kCloseWithoutAsking;
    struct Case {
        const char* what;
        int page;
        bool signedIn;
        win::WPARAM code;         // the caption's close button sends IDOK
        const char* hideSetting;  // null: the key is missing
        bool tray;
        bool uploads;
        std::vector<int> answers;
        std::vector<std::wstring> questions;
        Outcome outcome;
        bool viaMenu = false;  // "退出" of the settings menu (opened by the tray's right button)
    } cases[] = {
        // clang-format off
        // what                                 page signed code   hide     tray   uploads answers       questions          outcome
        // Without a tray first: once the display had one, the toolkit may still believe in it.
        {"no tray to hide to",                     1, true,  caption, "1",     false, false, {ok},         {quit},            Closed},
        {"no tray, cancelled",                     1, true,  caption, "1",     false, false, {cancel},     {quit},            Kept},
        {"sign-in page before a sign-in",          0, false, caption, "1",     true,  false, {},           {},                Closed},
        {"to the tray",                            1, true,  caption, "1",     true,  false, {},           {},                Hidden},
        {"to the tray, setting missing",           1, true,  caption, nullptr, true,  false, {},           {},                Hidden},
        {"hiding switched off",                    1, true,  caption, "0",     true,  false, {ok},         {quit},            Closed},
        {"quit",                                   1, true,  asking,  "1",     true,  false, {ok},         {quit},            Closed},
        {"quit, cancelled",                        1, true,  asking,  "1",     true,  false, {cancel},     {quit},            Kept},
        {"quit without the question",              1, true,  unasked, "1",     true,  false, {},           {},                Closed},
        {"signed in, back on the sign-in page",    0, true,  asking,  "1",     true,  false, {ok},         {quit},            Closed},
        {"uploads running",                        1, true,  asking,  "1",     true,  true,  {ok, ok},     {quit, uploading}, Closed},
        {"uploads running, kept",                  1, true,  asking,  "1",     true,  true,  {ok, cancel}, {quit, uploading}, Kept},
        {"uploads running, no first question",     1, true,  unasked, "1",     true,  true,  {cancel},     {uploading},       Kept},
        {"the settings menu's quit",               1, true,  asking,  "1",     true,  false, {ok},         {quit},            Closed, true},
        {"the settings menu's quit, cancelled",    1, true,  asking,  "1",     true,  false, {cancel},     {quit},            Kept,   true},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<SystemTray> tray;
        if (c.tray) {
            tray.emplace();
            ASSERT_TRUE(tray->Owned());
        }
        std::filesystem::remove(ConfigFile());
        if (c.hideSetting) SetSetting("hide_inwin", c.hideSetting);
        ASSERT_TRUE(OpenWindow());
        if (c.signedIn) {
            Window().m_bLogin = true;
            Window().AddTrayIcon();
            ASSERT_EQ(Window().TrayIconShown(), c.tray);
        }
        Window().m_pTabOfMainWnd->SelectItem(c.page);
        if (c.uploads) Window().m_pListOfFileUpload->Add(new dui::CListLabelElementUI);
        TakeShown();
        for (int answer : c.answers) AnswerBox(answer);

        const win::HWND hwnd = Hwnd();
        if (c.viaMenu) {
            AnswerMenu(static_cast<int>(kCmdQuit));
            win::SendMessage(hwnd, WM_TRAY_NOTIFY, 0, win::WM_RBUTTONUP);
        } else {
            win::SendMessage(hwnd, win::WM_CLOSE, c.code, 0);
        }
        // The close is decided while WM_CLOSE is handled; a window that stays has then nothing of
        // it left in its queue.
        PumpUntil(
            [&] {
                win::MSG pending;
                return !win::IsWindow(hwnd) ||
                       (c.outcome != Closed && !win::PeekMessage(&pending, nullptr, 0, 0, win::PM_NOREMOVE));
            },
            std::chrono::seconds(c.outcome == Closed ? 30 : 1));

        const std::vector<Shown> shown = TakeShown();
        EXPECT_EQ(shown.size() - Boxes(shown).size(), c.viaMenu ? 1u : 0u) << "the menu";
        std::vector<std::wstring> asked;
        for (const Shown& box : Boxes(shown)) {
            asked.push_back(box.text);
            EXPECT_EQ(box.title, L"提示");
        }
        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(win::IsWindow(hwnd), c.outcome != Closed);
        if (c.outcome != Closed) {
            EXPECT_EQ(win::IsWindowVisible(hwnd), c.outcome == Kept);
        }
        if (c.outcome == Kept) {
            EXPECT_EQ(Window().m_pListOfFileUpload->GetCount(), c.uploads ? 1 : 0);
        }
        CloseWindow();
    }
}

// The settings menu shows the three settings as they stand and each command flips one, with its
// box on the settings page and, for autostart, the autostart entry.
TEST_F(Frame, SettingsMenuShowsAndTogglesTheSettings) {
    struct Case {
        const char* key;
        const char* before;  // null: missing
        win::UINT command;
        const char* after;
        const wchar_t* box;
    } cases[] = {
        {"auto_start", "1", kCmdAutoStart, "0", L"CBoxOfOnStartUp"},
        {"auto_start", "0", kCmdAutoStart, "1", L"CBoxOfOnStartUp"},
        {"auto_login", nullptr, kCmdAutoLogin, "1", L"CBoxOfAutologin"},
        {"auto_login", "1", kCmdAutoLogin, "0", L"CBoxOfAutologin"},
        {"hide_inwin", nullptr, kCmdHideToTray, "0", L"CBoxOfMinToTray"},
        {"hide_inwin", "0", kCmdHideToTray, "1", L"CBoxOfMinToTray"},
    };
    ASSERT_TRUE(OpenWindow());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.before ? c.before : "missing"));
        platform::WritePrivateProfileString("Login", c.key, c.before, ConfigFile());
        TakeShown();
        AnswerMenu(static_cast<int>(c.command));
        // The tray's right button opens it, as the settings button does.
        win::SendMessage(Hwnd(), WM_TRAY_NOTIFY, 0, win::WM_RBUTTONUP);
        PumpUntil([&] { return Setting(c.key) == c.after; });

        std::vector<Shown> shown = TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_EQ(shown[0].kind, Kind::Menu);
        // Read before the toggle: the menu showed the state then.
        const bool wasOn = c.before
                               ? std::string(c.before) == "1"
                               : (std::string(c.key) == "hide_inwin" || std::string(c.key) == "auto_start");
        std::vector<std::wstring> items = shown[0].items;
        ASSERT_EQ(items.size(), 4u);
        const size_t index = c.command - kCmdAutoStart;
        EXPECT_EQ(items[index], std::wstring(index == 0   ? L"开机启动"
                                             : index == 1 ? L"自动登录"
                                                          : L"隐藏到任务栏") +
                                    L"|" + std::to_wstring(c.command) + L"|" + (wasOn ? L"1" : L"0") + L"|0");
        EXPECT_EQ(items[3], L"退出|40005|0|0");

        EXPECT_EQ(Setting(c.key), c.after);
        auto* box = static_cast<dui::COptionUI*>(Find(c.box)->GetInterface(L"Option"));
        EXPECT_EQ(box->IsSelected(), std::string(c.after) == "1");
        if (c.command == kCmdAutoStart) {
            EXPECT_EQ(win::AutostartEntryExists("Skydesk"), std::string(c.after) == "1");
        }
    }
}

// The sign-out: viewers are asked to close without waiting for them (a hung one too), the session
// ends at the service, the tray icon goes, the cookie file goes, adb is stopped without the
// window waiting for it, and every list is empty.
TEST_F(Frame, SignOutClosesViewersEndsTheSessionAndEmptiesTheLists) {
    testservice::DeviceRecord one, two;
    one.id = "101";
    two.id = "102";
    service.devices().set(kUserName, {one, two});
    service.devices().setGroups(kUserName, R"({"1":"办公","2":"游戏"})");
    SystemTray tray;
    ASSERT_TRUE(OpenWindow());
    SignInManager();
    Window().AddTrayIcon();
    ASSERT_TRUE(Window().TrayIconShown());
    ASSERT_TRUE(std::filesystem::exists(CookieFile()));

    ViewerWindow player(false), tilewall(true);
    Manager().m_vecDevices[1].m_bViewerOpen = true;
    Manager().m_vecDevices[1].m_hViewer = player.Hwnd();
    Manager().m_hTilewall = tilewall.Hwnd();
    testsupport::TempFolder adbFolder;
    const std::string gate = adbFolder.path() + "gate";
    testsupport::WriteAll(gate, "");
    testsupport::ScopedEnv adbGate("FAKE_ADB_GATE", gate);
    testsupport::ScopedEnv adbRecord("FAKE_ADB_RECORD", adbFolder.path() + "calls");
    win::hooks::TakeTrayCalls();
    service.clearRequests();

    const win::HWND hwnd = Hwnd();
    win::SendMessage(hwnd, win::WM_CLOSE, kCloseWithoutAsking, 0);
    ASSERT_FALSE(win::IsWindow(hwnd));

    // The stop of adb was started and is still held by its gate: the window did not wait for it.
    ASSERT_TRUE(PumpUntil([&] { return !fakeadb::ReadCalls(adbFolder.path() + "calls").empty(); }));
    EXPECT_TRUE(std::filesystem::exists(gate));
    EXPECT_EQ(fakeadb::ReadCalls(adbFolder.path() + "calls"), (fakeadb::Calls{{"kill-server"}}));
    std::filesystem::remove(gate);

    EXPECT_TRUE(PumpUntil([&] { return player.Closed(); }));
    EXPECT_FALSE(tilewall.Closed());
    tilewall.Release();
    EXPECT_TRUE(PumpUntil([&] { return tilewall.Closed(); }));
    EXPECT_EQ(Manager().m_hTilewall.load(), nullptr);

    EXPECT_EQ(service.requestsTo("/api/qvt/front_user_logout").size(), 1u);
    EXPECT_EQ(Manager().m_userInfo.m_nLoginState, 2);
    EXPECT_FALSE(std::filesystem::exists(CookieFile()));
    std::vector<win::hooks::TrayCall> trayCalls = win::hooks::TakeTrayCalls();
    ASSERT_EQ(trayCalls.size(), 1u);
    EXPECT_EQ(trayCalls[0].message, win::NIM_DELETE);
    EXPECT_TRUE(trayCalls[0].accepted);
    EXPECT_FALSE(Window().SignedIn());
    EXPECT_TRUE(Manager().m_vecDevices.empty());
    EXPECT_TRUE(Manager().m_vecGroups.empty());
    EXPECT_TRUE(Manager().appList.empty());
    EXPECT_TRUE(Manager().m_vecNotify1.empty());
}

// A refresh of the device list whose first page the service holds back while the user signs out
// on the account page: its next page goes on after the sign-out has begun. It does not send the
// ended session's cookie, "cookies.txt" stays deleted, and the next sign-in works.
TEST_F(Frame, AListReadGoingOnPastTheSignOutLeavesTheCookieFileAlone) {
    constexpr const char* kList = "/api/qvt/front_device_list";
    constexpr const char* kLogout = "/api/qvt/front_user_logout";
    const char* const kSkysid = testservice::TestService::kSessionCookie;
    std::vector<testservice::DeviceRecord> devices(12);  // two pages
    for (size_t i = 0; i < devices.size(); ++i) devices[i].id = std::to_string(401 + i);
    service.devices().set(kUserName, devices);
    ASSERT_TRUE(OpenWindow());

    enum class SignOut { OnItsWay, RefusedAndEnded };
    for (SignOut signOut : {SignOut::OnItsWay, SignOut::RefusedAndEnded}) {
        SCOPED_TRACE(signOut == SignOut::OnItsWay ? "the sign-out on its way"
                                                  : "the sign-out ended, the service did not take it");
        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitForFirstLoads());
        ASSERT_EQ(Manager().m_vecDevices.size(), devices.size());
        service.clearRequests();
        TakeShown();

        std::promise<void> listGate, logoutGate;
        service.injectFailure(testservice::Failure::Hold(listGate.get_future().share(), kList));
        if (signOut == SignOut::OnItsWay) {
            service.injectFailure(testservice::Failure::Hold(logoutGate.get_future().share(), kLogout));
        } else {
            // The service keeps the session: only this side ends it. The window says so in a box.
            service.injectFailure(testservice::Failure::Status(500, "down", kLogout));
            AnswerBox(win::IDOK);
        }
        ASSERT_TRUE(Click(L"BtnOfRefreshDeviceList"));
        ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kList).size() == 1; }));
        ASSERT_TRUE(Click(L"OptOfAccount"));
        ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMain->GetCurSel() == 0; }));

        testsupport::TempFolder adbFolder;
        const std::string adbCalls = adbFolder.path() + "calls";
        testsupport::ScopedEnv adbRecord("FAKE_ADB_RECORD", adbCalls);
        // The sign-out waits for the list's job; this thread lets the service answer meanwhile.
        std::atomic<bool> secondPageBeforeTheSignOutEnded{false};
        std::thread serviceSide([&] {
            if (signOut == SignOut::OnItsWay) {
                testsupport::WaitFor([&] { return service.requestsTo(kLogout).size() == 1; });
                listGate.set_value();
                secondPageBeforeTheSignOutEnded =
                    testsupport::WaitFor([&] { return service.requestsTo(kList).size() == 2; });
                logoutGate.set_value();
            } else {
                // The window has deleted the file and goes on to stop adb.
                testsupport::WaitFor([&] { return !fakeadb::ReadCalls(adbCalls).empty(); });
                listGate.set_value();
            }
        });
        const bool clicked = Click(L"BtnOfLogOut");
        const bool signedOut = PumpUntil([&] { return !Window().SignedIn() && !Window().JobsRunning(); });
        serviceSide.join();
        ASSERT_TRUE(clicked);
        ASSERT_TRUE(signedOut);
        if (signOut == SignOut::OnItsWay) {
            EXPECT_TRUE(secondPageBeforeTheSignOutEnded);
        }

        EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
        const auto logouts = service.requestsTo(kLogout);
        ASSERT_EQ(logouts.size(), 1u);
        const std::optional<std::string> session = logouts[0].cookie(kSkysid);
        ASSERT_TRUE(session.has_value()) << "the sign-out itself sends the session's cookie";
        const auto lists = service.requestsTo(kList);
        ASSERT_EQ(lists.size(), 2u);
        EXPECT_EQ(lists[0].cookie(kSkysid), session);
        EXPECT_FALSE(lists[1].cookie(kSkysid).has_value()) << "the ended session's cookie was sent";
        EXPECT_FALSE(std::filesystem::exists(CookieFile()));
        if (signOut == SignOut::RefusedAndEnded) {
            const std::vector<Shown> boxes = Boxes(TakeShown());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, L"请求错误，请检查网络连接或尝试重启软件。");
        }

        // The next sign-in through the page keeps its cookie, and the calls it starts send it.
        service.clearRequests();
        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitForFirstLoads());
        EXPECT_EQ(Manager().m_vecDevices.size(), devices.size());
        const auto logins = service.requestsTo(kList);
        ASSERT_FALSE(logins.empty());
        const std::optional<std::string> next = logins.back().cookie(kSkysid);
        ASSERT_TRUE(next.has_value());
        EXPECT_NE(next, session);
        EXPECT_NE(testsupport::ReadAll(CookieFile()).find(std::string(kSkysid) + "\t" + *next),
                  std::string::npos);
        Window().Logout();
        service.expireSessions();
    }
}

// The move-to-group popup lists every group, disables the device's own, and moves the device the
// popup was opened for to the chosen one at the service.
TEST_F(Frame, MoveToGroupPopupMovesTheDevice) {
    testservice::DeviceRecord one, two;
    one.id = "101";
    one.groupId = "2";
    two.id = "102";
    service.devices().set(kUserName, {one, two});
    service.devices().setGroups(kUserName, R"({"1":"办公","2":"游戏"})");
    ASSERT_TRUE(OpenWindow());
    SignInManager();
    ASSERT_EQ(Manager().m_vecGroups.size(), 2u);
    const int device = Manager().FindDevice(L"101");
    ASSERT_GE(device, 0);
    TakeShown();
    service.clearRequests();
    AnswerMenu(kCmdMoveToGroupFirst + 0);
    AnswerBox(win::IDOK);
    Window().ShowMoveToGroupMenu(device);
    ASSERT_TRUE(PumpUntil(
        [&] { return !service.requestsTo("/api/qvt/front_device_set").empty() && !Window().JobsRunning(); }));
    // The popup, then the box of the save of the device's group.
    std::vector<Shown> shown = TakeShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].items, (std::vector<std::wstring>{L"移动到 办公|1025|0|0", L"移动到 游戏|1026|0|1"}));
    EXPECT_EQ(shown[1].text, L"保存设备分组成功！");
    const auto sets = service.requestsTo("/api/qvt/front_device_set");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].body, "&id=101&name=&group_id=1");
    EXPECT_EQ(Manager().m_vecDevices[device].m_sGroupId, L"1");

    // For the checked devices every group can be chosen.
    TakeShown();
    AnswerMenu(0);
    Window().ShowMoveToGroupMenu(-1);
    shown = TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].items, (std::vector<std::wstring>{L"移动到 办公|1025|0|0", L"移动到 游戏|1026|0|0"}));
}

// The ADB menu of a device row (a right click on its play box): its four items in order, and what
// each starts: the direct connect of the row's device (the play address, then adb), the list of
// attached devices in a box, the disconnect and the stop of adb without a box. An account without
// direct connect gets the box that says so, and no adb runs.
TEST_F(Frame, AdbMenuCommands) {
    testservice::DeviceRecord one, two;
    one.id = "101";
    one.playHost = "127.0.0.2";
    two.id = "102";
    service.devices().set(kUserName, {one, two});
    ASSERT_TRUE(OpenWindow());
    SignInManager();
    // The groups' read refreshes the list: the rows are there once every job has ended.
    ASSERT_TRUE(PumpUntil([&] {
        return !Window().JobsRunning() && !Window().m_bListRefreshing &&
               Window().m_pTileOfDevice->GetCount() == 2;
    }));
    const int first = Manager().FindDevice(L"101");
    ASSERT_GE(first, 0);
    ASSERT_EQ(Manager().m_vecDevices[first].m_nRow, 0) << "the right click goes to the first row";
    testsupport::TempFolder adbFolder;
    const std::string calls = adbFolder.path() + "calls";
    testsupport::ScopedEnv adbRecord("FAKE_ADB_RECORD", calls);
    testsupport::ScopedEnv connectAnswer("FAKE_ADB_CONNECT", "connected to 127.0.0.2:5555\n");
    testsupport::ScopedEnv devicesAnswer("FAKE_ADB_DEVICES",
                                         "List of devices attached\n127.0.0.2:5555\tdevice\n");

    struct Case {
        const char* what;
        win::UINT command;
        bool allowed;  // direct connect switched on for the account
        fakeadb::Calls adb;
        std::vector<std::wstring> box;  // text, title, owned by the window ("1") or not ("0")
        size_t playRequests;
    } cases[] = {
        {"connect",
         kCmdAdbConnect,
         true,
         {{"disconnect"}, {"connect", "127.0.0.2:5555"}},
         {L"设备直连成功！", L"设备直连", L"1"},
         1},
        {"list",
         kCmdAdbList,
         true,
         {{"devices"}},
         {L"List of devices attached\n127.0.0.2:5555\tdevice\n", L"设备直连", L"0"},
         0},
        {"disconnect", kCmdAdbDisconnect, true, {{"disconnect"}}, {}, 0},
        {"stop", kCmdAdbKillServer, true, {{"kill-server"}}, {}, 0},
        {"connect without the right",
         kCmdAdbConnect,
         false,
         {},
         {L"请联系客服开通该设备直连功能。", L"提示", L"1"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Manager().m_userInfo.m_bAdbAllowed = c.allowed;
        Manager().m_vecDevices[first].m_sAdbPort = L"5555";
        std::filesystem::remove(calls);
        service.clearRequests();
        TakeShown();
        if (!c.box.empty()) AnswerBox(win::IDOK);
        AnswerMenu(static_cast<int>(c.command));
        ASSERT_TRUE(dui::hooks::RightClickControl(Hwnd(), L"CBoxOfCtrl"));
        EXPECT_EQ(Window().m_nAdbDevice, first);
        // The menu's command comes as a message of its own: the outcome is waited for.
        std::vector<Shown> shown;
        ASSERT_TRUE(PumpUntil([&] {
            for (Shown& record : TakeShown()) shown.push_back(std::move(record));
            return fakeadb::ReadCalls(calls).size() >= c.adb.size() &&
                   Boxes(shown).size() >= c.box.size() / 3 &&
                   service.requestsTo("/api/qvt/front_device_play_url").size() >= c.playRequests &&
                   !Window().JobsRunning();
        }));
        ASSERT_GE(shown.size(), 1u);
        ASSERT_EQ(shown[0].kind, Kind::Menu);
        EXPECT_EQ(shown[0].items,
                  (std::vector<std::wstring>{L"设备直连|40007|0|0", L"查看已直连设备|40006|0|0",
                                             L"断开设备直连|40009|0|0", L"停止直连服务|40008|0|0"}));
        const std::vector<Shown> boxes = Boxes(shown);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box[0]);
            EXPECT_EQ(boxes[0].title, c.box[1]);
            EXPECT_EQ(boxes[0].owner, c.box[2] == L"1" ? Hwnd() : nullptr);
        }
        EXPECT_EQ(fakeadb::ReadCalls(calls), c.adb);
        const auto plays = service.requestsTo("/api/qvt/front_device_play_url");
        ASSERT_EQ(plays.size(), c.playRequests);
        if (!plays.empty()) {
            EXPECT_EQ(plays[0].body, "&id=101");
        }
        // Without the right the device is marked as one without direct connect.
        EXPECT_EQ(Manager().m_vecDevices[first].m_sAdbPort, c.allowed ? L"5555" : L"0");
    }
}

// An update offer: the download page with its progress, then the program quits for the installer,
// whose hand-over script waits in the data folder.
TEST_F(Frame, UpdateOfferShowsTheDownloadAndQuits) {
    testsupport::ScopedEnv version("SKYDESK_VERSION", "1.0.2.3");
    // Large enough to come in several pieces, so that progress is reported on the way.
    const std::string installer(4 << 20, 'x');
    service.answer("/dl/updata.exe", testservice::Reply{200, installer, "application/octet-stream", {}});
    service.answer(
        "/api/qvt/front_app_upgrade",
        testservice::JsonReply(testservice::PayloadEnvelope(R"({"upgrade":1,"version":"1024","url":")" +
                                                            service.baseUrl() + "/dl/updata.exe\"}")));
    ASSERT_TRUE(CreateMainWindow());
    std::set<int> pages;
    std::vector<std::wstring> labels;
    const bool quit = PumpUntilQuit([&] {
        pages.insert(Window().m_pTabOfMainWnd->GetCurSel());
        const std::wstring label = Window().m_pLabOfDownload->GetText();
        if (labels.empty() || labels.back() != label) labels.push_back(label);
    });
    ASSERT_TRUE(quit);
    EXPECT_TRUE(pages.count(kPageDownload));
    // Every label the page showed is a percentage of the download, in order, ending at 100.
    ASSERT_GE(labels.size(), 2u);
    int last = -1;
    for (size_t i = 1; i < labels.size(); ++i) {
        int percent = -1;
        ASSERT_EQ(std::swscanf(labels[i].c_str(), L"已完成更新 %d%% ...", &percent), 1) << labels[i];
        EXPECT_EQ(labels[i], L"已完成更新 " + std::to_wstring(percent) + L"% ...");
        EXPECT_GE(percent, last);
        last = percent;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(Window().m_pProOfDownload->GetValue(), 100);
    EXPECT_EQ(testsupport::ReadAll(DataFolder() + "updata.exe"), installer);
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + "updata.sh"));
}

// The sign-in page and the menu column show the release's version, whatever the build's own
// number (the one the update check sends) is.
TEST_F(Frame, VersionLabelsShowTheRelease) {
    testsupport::ScopedEnv version("SKYDESK_VERSION", "2.5.0.17");
    ASSERT_TRUE(OpenWindow());
    EXPECT_EQ(Text(L"TextOfSignVer"), L"V1.0.2.3");
    EXPECT_EQ(Text(L"TextOfMainVer"), L"V1.0.2.3");
    // The update check sent the build's number.
    const auto checks = service.requestsTo("/api/qvt/front_app_upgrade");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_NE(checks[0].body.find("version=25017"), std::string::npos) << checks[0].body;
}

// A job the user waits for shows the window's busy cursor from its start to its result, and the
// mouse moving over the window's controls meanwhile does not take it away.
TEST_F(Frame, TheWaitCursorLastsUntilTheResult) {
    testservice::DeviceRecord one;
    one.id = "101";
    service.devices().set(kUserName, {one});
    ASSERT_TRUE(OpenWindow());
    SignInManager();
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
    ASSERT_FALSE(Window().GetPaintManager().IsBusyCursor());
    service.injectFailure(
        testservice::Failure::Delay(std::chrono::milliseconds(1500), "/api/qvt/front_user_file_list"));
    service.clearRequests();
    Window().RequestFileList();
    EXPECT_TRUE(Window().GetPaintManager().IsBusyCursor());
    for (const wchar_t* over : {L"BtnOfSetting", L"OptOfDevice", L"TabOfMain"}) {
        const auto rc = Find(over)->GetPos();
        win::SendMessage(Hwnd(), win::WM_MOUSEMOVE, 0,
                         win::MAKELPARAM(static_cast<unsigned>((rc.left + rc.right) / 2),
                                         static_cast<unsigned>((rc.top + rc.bottom) / 2)));
        EXPECT_TRUE(Window().GetPaintManager().IsBusyCursor()) << over;
        EXPECT_EQ(win::GetCursor(), win::LoadCursor(nullptr, win::IDC_WAIT)) << over;
    }
    ASSERT_TRUE(PumpUntil([&] {
        return !service.requestsTo("/api/qvt/front_user_file_list").empty() && !Window().JobsRunning();
    }));
    EXPECT_FALSE(Window().GetPaintManager().IsBusyCursor());
}

// The pictures the README shows: the sign-in page at start, and the main page of a user without
// devices.
TEST_F(Frame, ScreenshotsOfTheSignInAndTheEmptyMainPage) {
    service.devices().set(kUserName, {});
    ASSERT_TRUE(OpenWindow());
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
    ASSERT_TRUE(SaveScreenshot("skydesk_signin"));
    const platform::Bitmap signIn = win::hooks::WindowPicture(Hwnd());
    Manager().m_userInfo.m_sLoginName = Utf8ToWString(kUserName);
    Manager().m_userInfo.m_sPassword = Utf8ToWString(kPassword);
    ASSERT_TRUE(Window().StartJob(&CClientManager::UserLogin));
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    // The page as it settles, once the first lists are read.
    ASSERT_TRUE(WaitForFirstLoads());
    Window().m_pTabOfMainWnd->SelectItem(kPageMain);
    ASSERT_TRUE(SaveScreenshot("skydesk_main_empty"));
    const platform::Bitmap picture = win::hooks::WindowPicture(Hwnd());
    EXPECT_EQ(picture.Width(), 930);
    EXPECT_EQ(picture.Height(), 620);
    // The main page is what the picture shows, not the sign-in page any more.
    int differing = 0;
    for (int y = 60; y < 620; y += 8) {
        for (int x = 0; x < 930; x += 8) {
            platform::ARGB now = 0, before = 0;
            picture.GetPixel(x, y, now);
            signIn.GetPixel(x, y, before);
            differing += now != before;
        }
    }
    EXPECT_GT(differing, 1000);
}

}  // namespace
}  // namespace skydesktest
