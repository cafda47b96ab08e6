// The direct-connect screenshot of Player's main window ("直连截屏"), in this process, on the
// display, against the simulated device server and the adb stand-in built as "android/adb" beside
// the suite. The stand-in writes down every call and can be held at its start (FAKE_ADB_GATE), so a
// case sees what adb was asked while the window is in the middle of a screenshot.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/adbprefix.h"
#include "devserver.h"
#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/uitesthooks.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "player/playerui.h"
#include "player/videocontrol.h"
#include "player_archive.h"
#include "tests/common/adb/fakeadbcalls.h"
#include "tests/support/guipump.h"
#include "tests/support/waitfor.h"

namespace {

namespace fs = std::filesystem;
namespace hooks = win::hooks;
using Calls = fakeadb::Calls;

[[maybe_unused]] ::testing::Environment* const kGui =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_player_directcapture", [] {
        hooks::Enable(true);
        dui::CPaintManagerUI::SetResourceZip(playerArchive());
        dui::CControlFactory::GetInstance()->RegistControl(CVideoControlUI::kClassName,
                                                           [] { return new CVideoControlUI; });
    }));

bool ServeUntil(const std::function<bool()>& done) {
    return testgui::ServeModalUntil(done, std::chrono::seconds(20));
}

// The second half of a double click on the control: the press the system reports as a double
// click, and its release, where the first click left the mouse.
void SecondPressOfADoubleClick(win::HWND hwnd, const wchar_t* name) {
    const dui::RECT rc = dui::hooks::FindControl(hwnd, name)->GetPos();
    const win::LPARAM at = win::MAKELPARAM(static_cast<unsigned>((rc.left + rc.right) / 2),
                                           static_cast<unsigned>((rc.top + rc.bottom) / 2));
    win::SendMessage(hwnd, win::WM_LBUTTONDBLCLK, win::MK_LBUTTON, at);
    win::SendMessage(hwnd, win::WM_LBUTTONUP, 0, at);
}

// A device whose direct connect is on (adb port 5555), on the simulated server.
std::vector<std::string> Arguments(uint16_t port) {
    return {"PAD001", "127.0.0.1", std::to_string(port), "session-1", "user-1", "1", "0", "not", "0", "Title",
            "thumb",  "5555"};
}

class DirectCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // Another suite's sign-out stops its adb with a short run of one, which would be taken for
        // this one's: waited out. An adb of this user that goes on running makes the case a skip.
        const std::wstring bundled = platform::Utf8ToWide(platform::ProgramFolder() + "android/");
        if (!testsupport::WaitFor([&] { return GetAdbPrefix() == bundled; }) && !RunningAdbFolders().empty())
            GTEST_SKIP() << "an adb of this user runs on the machine";
        ASSERT_EQ(GetAdbPrefix(), bundled);
        std::string pattern = (fs::temp_directory_path() / "directcapture-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("FAKE_ADB_RECORD", (folder_ / "calls").c_str(), 1);
        setenv("FAKE_ADB_GATE", (folder_ / "gate").c_str(), 1);
        setenv("FAKE_ADB_CONNECT", "connected to 127.0.0.1:5555\n", 1);
        setenv("FAKE_ADB_PULL", "/sdcard/screenshot.png: 1 file pulled\n", 1);
        hooks::TakeShown();
    }
    void TearDown() override {
        unsetenv("FAKE_ADB_GATE");
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    Calls TakenCalls() const { return fakeadb::ReadCalls(folder_ / "calls"); }
    void Hold() { std::ofstream(folder_ / "gate") << "held"; }
    void Release() { fs::remove(folder_ / "gate"); }

    fs::path folder_;
};

// A second click on "直连截屏" while a screenshot is on its way (adb is slow to answer) starts no
// second run: a second run's disconnect would cut the first one's connection to the device, and
// each run would ask for a file. Once the run has ended, the button starts the next one.
TEST_F(DirectCapture, ASecondClickWhileAScreenshotRunsStartsNoSecondOne) {
    devserver::DevServer server([] {
        devserver::Options options;
        options.autoStream = false;
        return options;
    }());
    CPlayerUI window(Arguments(server.Port()));
    const win::HWND hwnd = window.GetHWND();
    // The user cancels the save dialog of every run (a path answered to a dialog that a worker
    // thread opens is not taken, see the direct-connect suite).
    for (int i = 0; i < 3; ++i) hooks::QueueAnswer(hooks::Kind::SaveFile, {0, L""});
    std::vector<hooks::Shown> shown;
    auto dialogs = [&] {
        for (hooks::Shown& s : hooks::TakeShown()) shown.push_back(std::move(s));
        return std::count_if(shown.begin(), shown.end(),
                             [](const hooks::Shown& s) { return s.kind == hooks::Kind::SaveFile; });
    };

    Hold();
    ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"connect"));
    ASSERT_TRUE(ServeUntil([&] { return !TakenCalls().empty(); }));
    SecondPressOfADoubleClick(hwnd, L"connect");
    Release();

    const Calls run = {
        {"disconnect"},
        {"connect", "127.0.0.1:5555"},
        {"-s", "127.0.0.1:5555", "shell", "/system/bin/screencap", "-p", "/sdcard/screenshot.png"}};
    ASSERT_TRUE(ServeUntil([&] { return TakenCalls().size() >= run.size() && dialogs() >= 1; }));
    EXPECT_EQ(TakenCalls(), run);
    EXPECT_EQ(dialogs(), 1);
    EXPECT_EQ(shown.size(), 1u);

    // Clicks until the run has handed its end to the window start nothing; the first one after it
    // starts the next run. The user clicks again now and then.
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(ServeUntil([&] {
        if (TakenCalls().size() > run.size()) return true;
        if (std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(100)) {
            last = std::chrono::steady_clock::now();
            EXPECT_TRUE(dui::hooks::ClickControl(hwnd, L"connect"));
        }
        return false;
    }));
    ASSERT_TRUE(ServeUntil([&] { return TakenCalls().size() >= 2 * run.size() && dialogs() >= 2; }));
    Calls twice = run;
    twice.insert(twice.end(), run.begin(), run.end());
    EXPECT_EQ(TakenCalls(), twice);
    EXPECT_EQ(dialogs(), 2);
}

}  // namespace
