// The real Skydesk process: what its start-up leaves in the data folder and the autostart folder,
// the boxes that end it, and one instance per user.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/base/profile.h"
#include "platform/base/protect.h"
#include "platform/win/crossprocess.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "skydesk/ui/rememberedlogin.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/testsupport.h"
#include "tests/skydesk/ui/privateruntime.h"
#include "tests/support/childprocess.h"
#include "tests/support/guipump.h"

namespace {

namespace fs = std::filesystem;

const skydesktest::PrivateRuntimeFolder kRuntime;
[[maybe_unused]] ::testing::Environment* const kGui =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_skydesk_startup"));

// One Skydesk process with its own data, autostart and runtime folders, against the service.
testsupport::ChildProcess::Launch SkydeskLaunch(const fs::path& home, const std::string& serviceUrl) {
    return {
        .program = SKYDESK_PATH,
        .folder = home,
        .leaveOut = {"XDG_"},
        .env = {"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                "XDG_RUNTIME_DIR=" + std::string(std::getenv("XDG_RUNTIME_DIR")),
                "SKYDESK_SERVICE_URL=" + serviceUrl,
                std::string("SKYDESK_CA_BUNDLE=") + SKY_TEST_CERT_DIR + "/ca.pem"},
        .windowClass = L"CMainWnd"};
}

class SkydeskStartup : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.start()); }

    fs::path Home(const std::string& name) {
        fs::path home = fs::path(scratch.path()) / name;
        fs::create_directories(home);
        return home;
    }
    static fs::path DataFolder(const fs::path& home) { return home / "data" / "Skydesk"; }
    static fs::path AutostartEntry(const fs::path& home) {
        return home / "config" / "autostart" / "Skydesk.desktop";
    }
    // The user "keeper" of the service, remembered in the settings of this home to sign in by
    // itself at the start, and closing the window to ask before it quits. The password is
    // protected with this suite's key, which the program gets as its own. The settings written;
    // empty when the password could not be protected.
    std::string RememberSignIn(const fs::path& home) {
        service.addUser("keeper", "kept1234");
        fs::create_directories(DataFolder(home));
        const std::string pwd = ProtectPassword(L"kept1234");
        if (pwd.empty()) return {};
        const fs::path keyFolder = home / "data" / "skydesk-protect";
        fs::create_directories(keyFolder);
        fs::permissions(keyFolder, fs::perms::owner_all);
        fs::copy_file(platform::ProtectKeyPath(), keyFolder / "key");
        fs::permissions(keyFolder / "key", fs::perms::owner_read | fs::perms::owner_write);
        const std::string settings =
            "[Login]\r\nauto_login=1\r\nremember_pwd=1\r\nhide_inwin=0\r\nauto_start=0\r\n"
            "name=keeper\r\npwd=" +
            pwd + "\r\n[User]\r\ncheck_status=1\r\n";
        testsupport::WriteAll((DataFolder(home) / "config.ini").string(), settings);
        return settings;
    }

    testsupport::TempFolder scratch;
    testservice::TestService service;
};

std::string Setting(const fs::path& config, const char* section, const char* key) {
    return platform::GetPrivateProfileString(section, key, "<missing>", config.string());
}

// Each start leaves the data folder, the settings and the autostart entry as the start found them
// asks; then the window closes at once from the sign-in page and the program ends with 0.
TEST_F(SkydeskStartup, FilesSettingsAndAutostartAfterAStart) {
    struct Case {
        const char* what;
        const char* configBefore;  // null: no config.ini
        bool cookiesBefore;
        bool entryBefore;
        // After the start: [Login] auto_login, remember_pwd, hide_inwin, auto_start, [User] check_status.
        const char* autoLogin;
        const char* rememberPwd;
        const char* hideInWin;
        const char* autoStart;
        const char* checkStatus;
        bool entryAfter;
    } cases[] = {
        {"first start", nullptr, false, false, "0", "1", "1", "1", "0", true},
        // Each missing first setting is written; those present keep their values.
        {"settings without hide_inwin or auto_start", "[Login]\nauto_login=0\nremember_pwd=0\n", false, false,
         "0", "0", "1", "1", "0", true},
        {"a first start ended after its first setting", "[Login]\nauto_login=0\n", false, false, "0", "1",
         "1", "1", "0", true},
        {"settings the user changed",
         "[Login]\nauto_login=1\nremember_pwd=0\nhide_inwin=0\n[User]\ncheck_status=1\n", false, false, "1",
         "0", "0", "1", "1", true},
        {"autostart switched off, an entry of another kind left alone", "[Login]\nauto_start=0\n", false,
         true, "0", "1", "1", "0", "0", true},
        {"autostart switched off", "[Login]\nauto_start=0\n", false, false, "0", "1", "1", "0", "0", false},
        {"a session of the last run", "[Login]\nauto_start=1\n", true, false, "0", "1", "1", "1", "0", true},
    };
    const std::string foreignEntry = "[Desktop Entry]\nType=Application\nExec=/somewhere/else\n";
    std::vector<fs::path> homes;
    for (const Case& c : cases) {
        fs::path home = Home("start" + std::to_string(homes.size()));
        fs::create_directories(DataFolder(home));
        if (c.configBefore) testsupport::WriteAll((DataFolder(home) / "config.ini").string(), c.configBefore);
        if (c.cookiesBefore)
            testsupport::WriteAll((DataFolder(home) / "cookies.txt").string(), "# cookies\n");
        if (c.entryBefore) {
            fs::create_directories(AutostartEntry(home).parent_path());
            testsupport::WriteAll(AutostartEntry(home).string(), foreignEntry);
        }
        homes.push_back(home);
    }
    // One after another: all share the one per-user instance lock.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const fs::path& home = homes[i];
        testsupport::ChildProcess skydesk(SkydeskLaunch(home, service.baseUrl()));
        ASSERT_GT(skydesk.Pid(), 0) << c.what;
        win::HWND window = skydesk.MainWindow();
        ASSERT_NE(window, nullptr) << c.what;
        const fs::path data = DataFolder(home);
        EXPECT_TRUE(fs::is_directory(data / "Cache")) << c.what;
        EXPECT_TRUE(fs::is_directory(data / "Icon")) << c.what;
        EXPECT_FALSE(fs::exists(data / "cookies.txt")) << c.what;
        const fs::path config = data / "config.ini";
        EXPECT_EQ(Setting(config, "Login", "auto_login"), c.autoLogin) << c.what;
        EXPECT_EQ(Setting(config, "Login", "remember_pwd"), c.rememberPwd) << c.what;
        EXPECT_EQ(Setting(config, "Login", "hide_inwin"), c.hideInWin) << c.what;
        EXPECT_EQ(Setting(config, "Login", "auto_start"), c.autoStart) << c.what;
        EXPECT_EQ(Setting(config, "User", "check_status"), c.checkStatus) << c.what;
        EXPECT_EQ(fs::exists(AutostartEntry(home)), c.entryAfter) << c.what;
        if (c.entryBefore && std::string(c.autoStart) == "0") {
            EXPECT_EQ(testsupport::ReadAll(AutostartEntry(home).string()), foreignEntry) << c.what;
        } else if (c.entryAfter) {
            EXPECT_NE(testsupport::ReadAll(AutostartEntry(home).string()).find(SKYDESK_PATH),
                      std::string::npos)
                << c.what;
        }
        // The sign-in page before any sign-in closes without a question.
        win::PostMessage(window, win::WM_CLOSE, 0, 0);
        EXPECT_EQ(skydesk.WaitExit(), 0) << c.what;
        EXPECT_EQ(skydesk.Shown(), std::vector<std::string>{}) << c.what;
    }
}

// A folder that cannot be made ends the start with its box, before any window.
TEST_F(SkydeskStartup, AFolderBlockedByAFileEndsTheStartWithItsBox) {
    struct Case {
        const char* blocked;  // relative to the data home
        const char* box;
    } cases[] = {
        {"Skydesk", "box\t提示\t创建数据缓存目录失败！"},
        {"Skydesk/Cache", "box\t提示\t创建图片缓存目录失败！"},
        {"Skydesk/Icon", "box\t提示\t创建图标缓存目录失败！"},
    };
    for (const Case& c : cases) {
        fs::path home = Home(std::string("blocked-") + fs::path(c.blocked).filename().string());
        fs::path blocked = home / "data" / c.blocked;
        fs::create_directories(blocked.parent_path());
        testsupport::WriteAll(blocked.string(), "a file where a folder belongs");
        testsupport::ChildProcess skydesk(SkydeskLaunch(home, service.baseUrl()));
        ASSERT_GT(skydesk.Pid(), 0) << c.blocked;
        EXPECT_EQ(skydesk.WaitExit(), 0) << c.blocked;
        EXPECT_EQ(skydesk.Shown(), std::vector<std::string>{c.box}) << c.blocked;
        EXPECT_TRUE(fs::is_regular_file(blocked)) << c.blocked;
        EXPECT_FALSE(fs::exists(DataFolder(home) / "config.ini")) << c.blocked;
    }
}

// A settings file the user may not read (here: mode 000) is left whole by a start, which cannot
// read it and so runs on the defaults: once the file can be read again, the remembered sign-in is
// there and signs in by itself.
TEST_F(SkydeskStartup, ASettingsFileItMayNotReadKeepsTheRememberedSignIn) {
    // Root reads any file; Skydesk then runs without the capabilities that let it.
    const bool root = geteuid() == 0;
    if (root && std::string(SETPRIV_PATH).empty())
        GTEST_SKIP() << "run as root, and no setpriv to start Skydesk";
    const fs::path home = Home("unreadable");
    const std::string settings = RememberSignIn(home);
    ASSERT_FALSE(settings.empty());
    const fs::path config = DataFolder(home) / "config.ini";
    fs::permissions(config, fs::perms::none);
    {
        testsupport::ChildProcess::Launch launch = SkydeskLaunch(home, service.baseUrl());
        if (root) {
            launch.args = {"--bounding-set", "-dac_override,-dac_read_search", "--", launch.program};
            launch.program = SETPRIV_PATH;
        }
        testsupport::ChildProcess skydesk(launch);
        win::HWND window = skydesk.MainWindow();
        ASSERT_NE(window, nullptr);
        // The start read no sign-in to make: the sign-in page closes without a question.
        win::PostMessage(window, win::WM_CLOSE, 0, 0);
        EXPECT_EQ(skydesk.WaitExit(), 0);
        EXPECT_EQ(skydesk.Shown(), std::vector<std::string>{});
    }
    EXPECT_EQ(service.sessions(), std::vector<std::string>{});
    EXPECT_EQ(fs::status(config).permissions(), fs::perms::none);
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testsupport::ReadAll(config.string()), settings);

    testsupport::ChildProcess skydesk(SkydeskLaunch(home, service.baseUrl()));
    win::HWND window = skydesk.MainWindow();
    ASSERT_NE(window, nullptr);
    // Signed in with the remembered name and password; the cloud disk's list is the last of the
    // loads the window starts once it has taken in the sign-in.
    ASSERT_TRUE(
        testgui::PumpUntil([&] { return !service.requestsTo("/api/qvt/front_user_file_list").empty(); },
                           std::chrono::seconds(90)));
    const std::vector<std::string> sessions = service.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(service.sessionUser(sessions[0]), std::optional<std::string>("keeper"));
    // hide_inwin = 0: closing asks, the answer is yes, and the program signs out and ends.
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_EQ(skydesk.WaitExit(), 0);
    EXPECT_EQ(skydesk.Shown(), std::vector<std::string>{"box\t提示\t要退出么？"});
    EXPECT_EQ(Setting(config, "Login", "name"), "keeper");
}

// Quitting while a job is still at the service: the window signs out and goes at once, and the
// program ends cleanly (0, nothing reported) once the job has come back to a window that is gone.
TEST_F(SkydeskStartup, QuittingWhileAJobIsAtTheServiceEndsOnceItComesBack) {
    constexpr const char* kUserInfo = "/api/qvt/front_user_get_info";
    const fs::path home = Home("quitting");
    ASSERT_FALSE(RememberSignIn(home).empty());
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kUserInfo));
    testsupport::ChildProcess skydesk(SkydeskLaunch(home, service.baseUrl()));
    win::HWND window = skydesk.MainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(
        testgui::PumpUntil([&] { return !service.requestsTo(kUserInfo).empty(); }, std::chrono::seconds(90)));
    // The settings menu's "退出", as the tray's menu gives it.
    win::PostMessage(window, win::WM_COMMAND, 40005, 0);
    ASSERT_TRUE(testgui::PumpUntil([&] { return !win::IsWindow(window); }, std::chrono::seconds(90)));
    EXPECT_TRUE(skydesk.Running());
    release.set_value();
    EXPECT_EQ(skydesk.WaitExit(), 0);
    EXPECT_EQ(skydesk.Shown(), std::vector<std::string>{"box\t提示\t要退出么？"});
    EXPECT_EQ(service.requestsTo("/api/qvt/front_user_logout").size(), 1u);
    EXPECT_EQ(service.sessions(), std::vector<std::string>{});
}

// A second start while the first runs shows its box and ends; the first goes on untouched.
TEST_F(SkydeskStartup, ASecondInstanceShowsItsBoxAndLeavesTheFirstAlone) {
    fs::path firstHome = Home("first");
    testsupport::ChildProcess first(SkydeskLaunch(firstHome, service.baseUrl()));
    win::HWND window = first.MainWindow();
    ASSERT_NE(window, nullptr);

    fs::path secondHome = Home("second");
    testsupport::ChildProcess second(SkydeskLaunch(secondHome, service.baseUrl()));
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_EQ(second.Shown(), std::vector<std::string>{"box\t提示\t已经有一个程序实例在运行！"});
    // The second start touched nothing of its own either: the box comes first.
    EXPECT_FALSE(fs::exists(DataFolder(secondHome) / "config.ini"));

    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(win::IsWindow(window));
    EXPECT_EQ(first.Shown(), std::vector<std::string>{});
    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitExit(), 0);
}

}  // namespace
