#pragma once
// The main window in this process, on the display, against the local HTTPS test service: a
// private data folder (XDG_DATA_HOME) and autostart folder (XDG_CONFIG_HOME), the service with one
// user, the test hooks on (boxes, menus and dialogs take queued answers and are recorded; tray and
// shell-open calls are recorded), and the window created on the test's thread, which is the
// window's thread: every wait serves it through a bounded pump.
//
//     TEST_F(MainWndFixture, SignsIn) {
//         ASSERT_TRUE(OpenWindow());
//         ASSERT_TRUE(SignIn());
//         EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), 1);
//     }
//
// Each suite links skydesk_ui_fixture; its GUI environment (the application, the skin archive,
// the hooks, a private runtime folder) is registered once by the fixture library.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/testhooks.h"
#include "skydesk/ui/mainwnd.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/testsupport.h"

namespace skydesktest {

// Presses and releases a mouse button on the middle of a shown control of the window, laid out as
// it is now, as the window gets a user's click; for controls found by walking the tree (rows and
// tiles whose parts share their names). False when the control is missing or hidden.
bool ClickMiddle(win::HWND hwnd, dui::CControlUI* control, bool right = false);

class MainWndFixture : public ::testing::Test {
public:
    static constexpr const char* kUserName = "demo";
    static constexpr const char* kPassword = "demo1234";

    MainWndFixture();
    ~MainWndFixture() override;
    void SetUp() override;
    void TearDown() override;

    // Creates the window and waits until its start-up job has reported that it is done (the
    // sign-in page is then usable). False when the window could not be made or did not get there.
    bool OpenWindow();
    // Only creates and shows the window; the start-up job runs as the test pumps.
    bool CreateMainWindow();
    // Signs in as the fixture's user through the sign-in page's own boxes and button; true once
    // the window shows the main page.
    bool SignIn(const std::string& name = kUserName, const std::string& password = kPassword);
    // Serves the window until no job it started runs and no busy cursor is up: the loads a sign-in
    // or a page started, and those their results started, have ended and are shown. Pages switch
    // as those loads end (the device list shows the device page), so tests wait for this first.
    bool WaitForJobs(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // WaitForJobs after the first sign-in: the user info, the groups and the devices, the plans on
    // sale, the app market's sync and the hot list it is followed by, the notices and the cloud
    // files have ended. False when not signed in or not ended within `limit`.
    bool WaitForFirstLoads(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Destroys the window (if still there) and lets the jobs end, as the program's end does.
    void CloseWindow();

    CMainWnd& Window() { return *window_; }
    CClientManager& Manager() { return *window_->Manager(); }
    // How many devices the list holds, read under its lock: jobs replace or empty it meanwhile.
    size_t DeviceCount() {
        auto lock = Manager().LockDevices();
        return Manager().m_vecDevices.size();
    }
    win::HWND Hwnd() const { return window_ ? window_->GetHWND() : nullptr; }
    bool WindowAlive() const;

    // Serves the window's thread until done() holds or `limit` passed.
    static bool PumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Serves the window's thread until the program's quit (WM_QUIT) comes, calling look() after
    // every message; false when no quit came within `limit`.
    static bool PumpUntilQuit(const std::function<void()>& look,
                              std::chrono::milliseconds limit = std::chrono::seconds(60));

    // Queues the answers for the next boxes (IDOK, IDCANCEL …) and menus (a command id, 0 to
    // dismiss), and takes what was shown since the last call.
    static void AnswerBox(int id);
    static void AnswerMenu(int id);
    static std::vector<win::hooks::Shown> TakeShown();
    // Waits until a box with this text was shown (of those not yet taken); its record.
    std::optional<win::hooks::Shown> WaitForBox(const std::wstring& text,
                                                std::chrono::milliseconds limit = std::chrono::seconds(30));

    // Types into a named edit as the user does: a click on it, its text selected (Ctrl+A), then the
    // text key by key, the first replacing what it held. Clicks a named control.
    bool Type(const std::wstring& editName, const std::wstring& text);
    bool Click(const std::wstring& name);
    // Chooses a group in the main menu's list of groups (0: all devices): the list scrolls the
    // entry into view first, as the user scrolls to it, and the mouse presses and releases on it.
    bool ChooseGroup(int entry);
    std::wstring Text(const std::wstring& name);
    dui::CControlUI* Find(const std::wstring& name);

    // Saves what the window shows as docs/screenshots/<name>.png of the source tree.
    bool SaveScreenshot(const std::string& name);

    // Files of the private data folder.
    std::string DataFolder() const;
    std::string ConfigFile() const { return DataFolder() + "config.ini"; }
    std::string CookieFile() const { return DataFolder() + "cookies.txt"; }

    testsupport::TempFolder home;
    testsupport::ScopedEnv xdgData{"XDG_DATA_HOME", home.path() + "data"};
    testsupport::ScopedEnv xdgConfig{"XDG_CONFIG_HOME", home.path() + "config"};
    testsupport::ScopedEnv ca{"SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem"};
    testservice::TestService service;
    bool started = false;
    std::optional<testsupport::ScopedEnv> url;
    std::optional<testsupport::ScopedEnv> uploadPort;

private:
    std::unique_ptr<CMainWnd> window_;
    std::vector<win::hooks::Shown> pendingShown_;
};

}  // namespace skydesktest
