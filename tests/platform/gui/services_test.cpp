/*
 * Tests system services as the program sees them: autostart entries written under a temporary
 * config folder, shell opening limited to web addresses, UTF-8 clipboard text, and the tray with
 * no tray present. It also covers screen metrics that a test can override and integer scaling. The
 * tests that read hooks enable them, drain earlier records first, and disable them at the end.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "guitest.h"
#include "platform/gui/autostart.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/screen.h"
#include "platform/gui/shellopen.h"
#include "platform/gui/testhooks.h"
#include "platform/gui/tray.h"
#include "platform/win/messages.h"

namespace {

using namespace win;
namespace fs = std::filesystem;

// A missing file reads as an empty string, which makes the find checks fail.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ConfigHome : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder per process id keeps parallel runs apart.
        dir_ = fs::temp_directory_path() / ("gui_config_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old) saved_ = old;
        had_ = old != nullptr;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    // Restores the variable exactly, unsetting it if it was absent, then deletes the folder and
    // any entries written in it.
    void TearDown() override {
        if (had_) {
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string saved_;
    bool had_ = false;
};

TEST_F(ConfigHome, AutostartEntryQuotesThePathAndGoesAway) {
    // The path has a space, a dollar sign, quotes, a percent sign, a trailing backslash and
    // non-ASCII text, each of which needs quoting.
    const std::string program = "/opt/云 手机/bin/Sky$desk \"x\" 100%\\";
    ASSERT_TRUE(SetAutostartEntry("Skydesk", program, true));
    const std::string path = (dir_ / "autostart" / "Skydesk.desktop").string();
    EXPECT_EQ(AutostartEntryPath("Skydesk"), path);
    EXPECT_TRUE(AutostartEntryExists("Skydesk"));
    std::string text = Slurp(path);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    // Inside the quoted Exec value, the dollar sign, each quote and the backslash get a doubled
    // backslash before them, and the percent sign is doubled.
    EXPECT_NE(text.find("Exec=\"/opt/云 手机/bin/Sky\\\\$desk \\\\\"x\\\\\" 100%%\\\\\\\\\"\n"),
              std::string::npos)
        << text;

    ASSERT_TRUE(SetAutostartEntry("Skydesk", "/usr/bin/skydesk", true));  // rewritten with the new path
    EXPECT_NE(Slurp(path).find("Exec=\"/usr/bin/skydesk\"\n"), std::string::npos);
    ASSERT_TRUE(SetAutostartEntry("Skydesk", "", false));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(SetAutostartEntry("Skydesk", "", false));  // already gone is fine

    // Refused names: empty, "..", a name with a slash, and one with a newline.
    for (const char* bad : {"", "..", "a/b", "evil\n"})
        EXPECT_FALSE(SetAutostartEntry(bad, "/bin/x", true)) << bad;
    EXPECT_FALSE(SetAutostartEntry("Skydesk", "relative/path", true));
    EXPECT_FALSE(SetAutostartEntry("Skydesk", "/bin/a\nb", true));
}

TEST(ShellOpen, OnlyWebAddressesAreOpenedAndEachAsOneArgument) {
    hooks::Enable(true);
    // Drains earlier records so the list below holds only this test's opens.
    hooks::TakeShellOpens();
    struct Case {
        const wchar_t* address;
        bool opened;
    } cases[] = {
        {L"https://example.invalid/help.html", true},
        {L"HTTP://example.invalid/pay?id=1&x=2", true},
        {L"https://例子.invalid/新闻", true},
        {L"file:///etc/passwd", false},
        {L"/etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L"https://a.invalid/ --help", false},
        {L"https://a.invalid/\n", false},
        {L"https://", false},
        {L"", false},
        {L"ftp://example.invalid/", false},
    };
    for (const auto& c : cases) {
        intptr_t r = ShellExecute(nullptr, L"open", c.address);
        // Results above 32 mean opened. The address length identifies the failing case.
        EXPECT_EQ(r > 32, c.opened) << std::wstring(c.address).size();
    }
    // The runas verb is refused and not recorded, as the three-entry list below shows.
    EXPECT_EQ(ShellExecute(nullptr, L"runas", L"https://example.invalid/"), SE_ERR_ACCESSDENIED);
    auto opened = hooks::TakeShellOpens();
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"https://example.invalid/help.html",
                                                 L"HTTP://example.invalid/pay?id=1&x=2",
                                                 L"https://例子.invalid/新闻"}));
    hooks::Enable(false);
}

TEST(Clipboard, TextRoundTripsAsUtf8) {
    const std::string text = "邀请码 AB12-cd";
    ASSERT_TRUE(SetClipboardText(text));
    std::string back;
    ASSERT_TRUE(GetClipboardText(back));
    EXPECT_EQ(back, text);
}

TEST(Tray, WithoutATrayTheProgramIsToldAndCallsAreRecorded) {
    hooks::Enable(true);
    hooks::TakeTrayCalls();
    HWND hwnd = guitest::CreateRecordingWindow(L"tray owner", 0, 0, 10, 10);
    NOTIFYICONDATA nid;
    nid.hWnd = hwnd;
    nid.uID = 0;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    nid.uCallbackMessage = WM_USER + 40;
    nid.szTip = L"Talvena云手机";
    nid.szInfo = L"欢迎使用！";
    nid.szInfoTitle = L"提示";
    nid.dwInfoFlags = NIIF_INFO;
    nid.uTimeout = 1000;
    // Each call is recorded with its texts and whether it was accepted.
    const bool added = Shell_NotifyIcon(NIM_ADD, &nid);
    auto calls = hooks::TakeTrayCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, NIM_ADD);
    EXPECT_EQ(calls[0].tip, L"Talvena云手机");
    EXPECT_EQ(calls[0].info, L"欢迎使用！");
    EXPECT_EQ(calls[0].infoTitle, L"提示");
    EXPECT_EQ(calls[0].accepted, added);
    // The test display has no tray: the program hears so.
    EXPECT_FALSE(added);

    // A click on the icon reaches the owner as the callback message.
    hooks::ClickTray(hwnd, 0, WM_RBUTTONUP);
    ASSERT_TRUE(testgui::PumpUntil([&] {
        for (const auto& s : guitest::SeenBy(hwnd))
            if (s.msg == WM_USER + 40 && s.lParam == WM_RBUTTONUP && s.wParam == 0) return true;
        return false;
    }));
    // Removing reports the same result as adding did, false here.
    EXPECT_EQ(Shell_NotifyIcon(NIM_DELETE, &nid), added);
    DestroyWindow(hwnd);
    hooks::Enable(false);
}

TEST(Screen, MetricsComeFromTheScreenOrTheTest) {
    const QRect real = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), real.width());
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), real.height());
    // Sets full screen and work area, the work area 40 pixels shorter.
    hooks::SetScreen({0, 0, 1366, 768}, {0, 0, 1366, 728});
    RECT work;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.bottom, 728);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1366);
    hooks::ResetScreen();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), real.width());
    // An action the function does not handle returns false.
    EXPECT_FALSE(SystemParametersInfo(0x1234, 0, &work, 0));

    struct Case {
        int a, b, c, want;
    } cases[] = {{12, 96, 72, 16}, {9, 96, 72, 12}, {-12, 96, 72, -16},
                 {5, 1, 2, 3},     {-5, 1, 2, -3},  {1, 1, 0, -1}};
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "," << c.b << "," << c.c;
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 96);
}

}  // namespace
