// Device direct connect against an adb stand-in: a real program, built as "android/adb" beside the
// suite, that writes down its arguments and answers with the text each case gives it. Boxes and
// the save dialog are real and answered by the platform's test hooks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/adbprefix.h"
#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "player/adbdirect.h"
#include "player/playermessages.h"
#include "tests/common/adb/fakeadbcalls.h"
#include "tests/support/guipump.h"
#include "tests/support/waitfor.h"

namespace fs = std::filesystem;
namespace hooks = win::hooks;

namespace {

using Calls = std::vector<std::vector<std::string>>;

// Boxes and dialogs need the display side.
[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_adb"));

// What the window saw of WM_CAPTURE_DONE, and which boxes and dialogs were shown before it.
std::mutex g_mutex;
int g_captureDone = 0;
std::vector<win::WPARAM> g_doneParams;
std::vector<hooks::Shown> g_shownBeforeDone;

win::LRESULT WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == WM_CAPTURE_DONE) {
        std::lock_guard lock(g_mutex);
        ++g_captureDone;
        g_doneParams.push_back(wParam);
        g_doneParams.push_back(static_cast<win::WPARAM>(lParam));
        g_shownBeforeDone = hooks::TakeShown();
        return 0;
    }
    return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

// Serves the GUI thread's messages (boxes, dialogs, the window's sent messages) until done.
bool PumpUntil(const std::function<bool()>& done) {
    return testgui::PumpUntil(done, std::chrono::seconds(20));
}

class AdbDirect : public ::testing::Test {
protected:
    void SetUp() override {
        // Another suite's sign-out stops its adb with a short run of one, which would be taken for
        // this one's: waited out. An adb of this user that goes on running makes the case a skip.
        const std::wstring bundled = platform::Utf8ToWide(platform::ProgramFolder() + "android/");
        if (!testsupport::WaitFor([&] { return GetAdbPrefix() == bundled; }) && !RunningAdbFolders().empty())
            GTEST_SKIP() << "an adb of this user runs on the machine";
        ASSERT_EQ(GetAdbPrefix(), bundled);
        std::string pattern = (fs::temp_directory_path() / "adbdirect-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("FAKE_ADB_RECORD", (folder_ / "calls").c_str(), 1);
        for (const char* verb : {"FAKE_ADB_CONNECT", "FAKE_ADB_DISCONNECT", "FAKE_ADB_DEVICES",
                                 "FAKE_ADB_SHELL", "FAKE_ADB_PULL", "FAKE_ADB_KILL_SERVER"})
            unsetenv(verb);
        static const bool registered = win::RegisterClass(L"AdbTestWindow", WindowProc);
        ASSERT_TRUE(registered);
        window_ = win::CreateWindowEx(0, L"AdbTestWindow", L"player", win::WS_POPUP, 0, 0, 10, 10, nullptr,
                                      nullptr);
        ASSERT_NE(window_, nullptr);
        hooks::Enable(true);
        hooks::TakeShown();
        std::lock_guard lock(g_mutex);
        g_captureDone = 0;
        g_doneParams.clear();
        g_shownBeforeDone.clear();
    }
    void TearDown() override {
        if (window_) win::DestroyWindow(window_);
        hooks::Enable(false);
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    std::unique_ptr<AdbTaskArgs> Args(const std::string& host, const std::string& port) const {
        return std::make_unique<AdbTaskArgs>(AdbTaskArgs{window_, host, port});
    }
    // Runs a command thread to its end while this thread serves the boxes and the window.
    void RunThread(std::function<void()> body) {
        std::atomic<bool> ended{false};
        ASSERT_TRUE(win::StartThread([&ended, body = std::move(body)] {
            body();
            ended = true;
        }));
        ASSERT_TRUE(PumpUntil([&] { return ended.load(); }));
    }
    Calls TakeCalls() const {
        Calls calls = fakeadb::ReadCalls(folder_ / "calls");
        fs::remove(folder_ / "calls");
        return calls;
    }
    static void ExpectBox(const hooks::Shown& shown, const std::wstring& text, const std::wstring& caption) {
        EXPECT_EQ(shown.kind, hooks::Kind::MessageBox);
        EXPECT_EQ(shown.owner, win::HWND{});
        EXPECT_EQ(shown.text, text);
        EXPECT_EQ(shown.title, caption);
    }

    fs::path folder_;
    win::HWND window_ = nullptr;
};

TEST_F(AdbDirect, ConnectAnswersBecomeBoxTexts) {
    const struct {
        const char* output;
        std::wstring text;
    } cases[] = {
        {"already connected to 10.0.0.7:5555\n", L"设备已直连！"},
        {"connected to 10.0.0.7:5555\n", L"设备直连成功！"},
        {"failed to connect to '10.0.0.7:5555': Connection refused\n", L"设备直连失败！"},
        {"cannot resolve host\n", L"cannot resolve host\n"},
        {"", L""},  // what the user sees when adb printed nothing (also: adb could not be started)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        setenv("FAKE_ADB_CONNECT", c.output, 1);
        hooks::QueueAnswer(hooks::Kind::MessageBox, {win::IDOK, {}});
        RunThread([this] { AdbConnect(Args("10.0.0.7", "5555")); });
        const auto shown = hooks::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        ExpectBox(shown[0], c.text, L"设备直连");
        EXPECT_EQ(TakeCalls(), (Calls{{"disconnect"}, {"connect", "10.0.0.7:5555"}}));
    }
}

TEST_F(AdbDirect, ConnectWithAdbPortZeroDisconnectsAndTellsTheUser) {
    hooks::QueueAnswer(hooks::Kind::MessageBox, {win::IDOK, {}});
    RunThread([this] { AdbConnect(Args("10.0.0.7", "0")); });
    const auto shown = hooks::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    ExpectBox(shown[0], L"该设备未开通设备直连，请联系客服开通！", L"设备直连");
    EXPECT_EQ(TakeCalls(), (Calls{{"disconnect"}}));
}

TEST_F(AdbDirect, HostileAddressesNeverReachAdb) {
    const std::pair<const char*, const char*> addresses[] = {
        {"1.2.3.4 shell rm", "5555"}, {"-L", "5555"}, {"1.2.3.4", "5555 -s x"},
        {"1.2.3.4", "65536"},         {"", "5555"},   {"1.2.3.4", ""},
        {"pad;reboot", "5555"},
    };
    for (const auto& [host, port] : addresses) {
        SCOPED_TRACE(std::string(host) + " / " + port);
        hooks::QueueAnswer(hooks::Kind::MessageBox, {win::IDOK, {}});
        RunThread([&, host = host, port = port] { AdbConnect(Args(host, port)); });
        auto shown = hooks::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        ExpectBox(shown[0], L"设备直连地址无效！", L"设备直连");
        EXPECT_EQ(TakeCalls(), (Calls{{"disconnect"}}));

        hooks::QueueAnswer(hooks::Kind::MessageBox, {win::IDOK, {}});
        RunThread([&, host = host, port = port] { AdbScreenshot(Args(host, port)); });
        shown = hooks::TakeShown();
        EXPECT_TRUE(shown.empty());
        std::lock_guard lock(g_mutex);
        ASSERT_EQ(g_shownBeforeDone.size(), 1u);
        ExpectBox(g_shownBeforeDone[0], L"设备直连地址无效！", L"直连截屏");
        EXPECT_TRUE(TakeCalls().empty());
        g_shownBeforeDone.clear();
    }
}

TEST_F(AdbDirect, ListDisconnectAndStop) {
    setenv("FAKE_ADB_DEVICES", "List of devices attached\n10.0.0.7:5555\tdevice\n\n", 1);
    hooks::QueueAnswer(hooks::Kind::MessageBox, {win::IDOK, {}});
    RunThread([] { AdbDevices(); });
    const auto shown = hooks::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    ExpectBox(shown[0], L"List of devices attached\n10.0.0.7:5555\tdevice\n\n", L"设备直连");
    EXPECT_EQ(TakeCalls(), (Calls{{"devices"}}));

    RunThread([] { AdbDisconnect(); });
    RunThread([] { AdbKillServer(); });
    EXPECT_TRUE(hooks::TakeShown().empty());
    EXPECT_EQ(TakeCalls(), (Calls{{"disconnect"}, {"kill-server"}}));
}

struct ScreenshotCase {
    const char* name;
    const char* port;
    const char* connectOutput;
    const char* shellOutput;
    bool dialog;            // the save dialog is shown
    const char* savedName;  // the dialog's answer within the case folder; nullptr: cancelled
    const char* pullOutput;
    const char* pulledName;       // the local path adb gets, within the case folder
    std::wstring boxText;         // empty: no box
    bool boxIsCommandLinePrefix;  // the box text follows the connect command line
};

TEST_F(AdbDirect, ScreenshotFlows) {
    const char* const pulled =
        "/sdcard/screenshot.png: 1 file pulled, 0 skipped. 3.1 MB/s (81234 bytes in 0.025s)\n";
    // Not covered here: a path accepted in the save dialog (the ".png" rule and the pull). The
    // platform's scripted answer is not taken by the dialog when a worker thread opens it.
    const ScreenshotCase cases[] = {
        {"cancelled", "5555", "connected to 10.0.0.7:5555\n", "", true, nullptr, pulled, nullptr, L"", false},
        {"screencap failed", "5555", "connected to 10.0.0.7:5555\n", "error: closed\n", false, nullptr,
         pulled, nullptr, L"设备直连截屏失败！请断开连接并重试！", false},
        {"connect failed", "5555", "failed to connect to '10.0.0.7:5555': Connection refused\n", "", false,
         nullptr, pulled, nullptr, L"设备直连失败！", true},
        {"host unknown", "5555", "cannot resolve host '10.0.0.7'\n", "", false, nullptr, pulled, nullptr,
         L"设备直连失败！", true},
        {"not enabled", "0", "", "", false, nullptr, pulled, nullptr,
         L"该设备未开通设备直连，请联系客服开通！", false},
    };
    for (const ScreenshotCase& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("FAKE_ADB_CONNECT", c.connectOutput, 1);
        setenv("FAKE_ADB_SHELL", c.shellOutput, 1);
        setenv("FAKE_ADB_PULL", c.pullOutput, 1);
        if (c.dialog) {
            const std::wstring answer =
                c.savedName ? platform::Utf8ToWide((folder_ / c.savedName).string()) : L"";
            hooks::QueueAnswer(hooks::Kind::SaveFile, {0, answer});
        }
        if (!c.boxText.empty()) hooks::QueueAnswer(hooks::Kind::MessageBox, {win::IDOK, {}});
        {
            std::lock_guard lock(g_mutex);
            g_captureDone = 0;
            g_doneParams.clear();
        }
        RunThread([this, &c] { AdbScreenshot(Args("10.0.0.7", c.port)); });

        std::lock_guard lock(g_mutex);
        EXPECT_EQ(g_captureDone, 1);
        EXPECT_EQ(g_doneParams, (std::vector<win::WPARAM>{0, 0}));
        EXPECT_TRUE(hooks::TakeShown().empty());  // everything was shown before WM_CAPTURE_DONE
        const std::vector<hooks::Shown> shown = g_shownBeforeDone;
        size_t next = 0;
        if (c.dialog) {
            ASSERT_GT(shown.size(), next);
            EXPECT_EQ(shown[next].kind, hooks::Kind::SaveFile);
            EXPECT_EQ(shown[next].text, L"png文件(*.png) (*.png)");
            ++next;
        }
        if (!c.boxText.empty()) {
            ASSERT_GT(shown.size(), next);
            std::wstring text = c.boxText;
            if (c.boxIsCommandLinePrefix) {
                text = platform::Utf8ToWide(platform::ProgramFolder()) +
                       L"android/adb connect 10.0.0.7:5555" + text;
            }
            ExpectBox(shown[next], text, L"直连截屏");
            ++next;
        }
        EXPECT_EQ(shown.size(), next);

        Calls expected;
        if (std::string(c.port) != "0") {
            expected = {{"disconnect"}, {"connect", "10.0.0.7:5555"}};
            if (!c.boxIsCommandLinePrefix)
                expected.push_back({"-s", "10.0.0.7:5555", "shell", "/system/bin/screencap", "-p",
                                    "/sdcard/screenshot.png"});
            if (c.pulledName)
                expected.push_back({"-s", "10.0.0.7:5555", "pull", "/sdcard/screenshot.png",
                                    (folder_ / c.pulledName).string()});
        }
        EXPECT_EQ(TakeCalls(), expected);
    }
}

}  // namespace
