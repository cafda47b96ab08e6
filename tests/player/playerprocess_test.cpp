// The real Player process under the display: its start-up with bad command lines (the box it shows
// and how it ends), and against the simulated device server, the device's picture in its window
// and the exit message to its launcher's window.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/testhooks.h"
#include "platform/win/commandline.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "realsource.h"
#include "tests/peers/media/testpicture.h"
#include "tests/support/childprocess.h"
#include "tests/support/displaytool.h"
#include "tests/support/guipump.h"
#include "tests/support/shownpicture.h"
#include "tests/support/waitfor.h"

namespace {

using namespace win;
namespace fs = std::filesystem;

[[maybe_unused]] ::testing::Environment* const kGui =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_player"));

fs::path Scratch(const std::string& name) {
    fs::path dir = fs::current_path() / "player_runs" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// One Player process, started from a launcher's command line text (split by the launcher's rules)
// in its scratch folder, without a session id of the suite's environment.
testsupport::ChildProcess::Launch PlayerLaunch(const fs::path& dir, const std::string& commandTail,
                                               std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> args = SplitCommandLine("Player " + commandTail);
    args.erase(args.begin());
    extraEnv.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    return {.program = PLAYER_PATH,
            .args = std::move(args),
            .folder = dir,
            .leaveOut = {"PLAYER_SESSION_ID="},
            .env = std::move(extraEnv),
            .windowClass = L"DarAzuruz",
            .limit = std::chrono::seconds(60)};
}

const std::string kArgumentError = "box\t错误\t启动参数错误";

// The icon the display's window of process `pid` carries for a window manager to show, as xprop
// prints it ("Icon (48 x 48):" ...); empty when it has none.
std::string IconOfProcessWindow(pid_t pid) {
    std::string icons;
    for (const std::string& id : testgui::ShownXWindowsOf(pid)) {
        const std::string icon = testgui::DisplayTool({"xprop", "-id", id, "_NET_WM_ICON"});
        if (icon.find("Icon (") != std::string::npos) icons += icon;
    }
    return icons;
}

// Every rejected command line shows the same box, and the process then ends by itself, with 0.
TEST(PlayerStartup, RejectedCommandLinesShowTheArgumentErrorAndExit) {
    struct Case {
        const char* what;
        std::string tail;
    } cases[] = {
        {"eleven arguments", "PAD001 127.0.0.1 7000 s u 1 0 not 0 Title thumb"},
        {"no arguments", ""},
        {"port 70000", "PAD001 127.0.0.1 70000 s u 1 0 not 0 Title thumb 0"},
        {"port 0", "PAD001 127.0.0.1 0 s u 1 0 not 0 Title thumb 0"},
        {"port not a number", "PAD001 127.0.0.1 80x s u 1 0 not 0 Title thumb 0"},
        {"session from a missing variable", "PAD001 127.0.0.1 7000 - u 1 0 not 0 Title thumb 0"},
    };
    // All at once: one by one, a loaded machine takes longer than the suite may.
    std::vector<std::unique_ptr<testsupport::ChildProcess>> players;
    for (const Case& c : cases)
        players.push_back(std::make_unique<testsupport::ChildProcess>(
            PlayerLaunch(Scratch("rejected" + std::to_string(players.size())), c.tail)));
    for (size_t i = 0; i < players.size(); ++i) {
        ASSERT_GT(players[i]->Pid(), 0) << cases[i].what;
        EXPECT_EQ(players[i]->WaitExit(), 0) << cases[i].what;
        EXPECT_EQ(players[i]->Shown(), std::vector<std::string>{kArgumentError}) << cases[i].what;
    }
}

// The window the launcher names; it records the exit message.
struct Launcher {
    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == 11112) exited.push_back(w);
        return DefWindowProc(h, m, w, l);
    }
    Launcher() {
        RegisterClass(L"PlayerTestLauncher", Proc);
        hwnd =
            CreateWindowEx(0, L"PlayerTestLauncher", L"launcher", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    }
    ~Launcher() { DestroyWindow(hwnd); }
    // Serves this thread's messages until the exit message came or ~10 s went by.
    bool WaitExited() {
        UINT_PTR timer = SetTimer(HWND{}, 0, 10);
        int ticks = 4000;  // about 40 s: a loaded machine tears a Player down slowly
        RunModalLoop([&] { return !exited.empty() || --ticks <= 0; });
        KillTimer(HWND{}, timer);
        return !exited.empty();
    }
    HWND hwnd = nullptr;
    static inline std::vector<WPARAM> exited;
};

// Compares the window's video area with the simulated device's picture.
testgui::ShownPicture CompareWithDevice(const platform::Bitmap& shot, RECT video) {
    return testgui::ReadShownPicture(shot, video, {720, 1280, 8, 9, 6, 24});
}

// The real process against the simulated device: it logs in with the session id from its
// environment, shows the device's picture, and when closed from outside tells its launcher.
TEST(PlayerWindow, ShowsTheDevicePictureAndTellsTheLauncherWhenClosed) {
    devserver::Options options;
    options.sessionId = "secret-session";
    devserver::DevServer server(options, devserver::MakeRealSource({}, {}));
    ASSERT_NE(server.Port(), 0);
    Launcher launcher;
    ASSERT_NE(launcher.hwnd, nullptr);
    const fs::path dir = Scratch("stream");
    const std::string tail = "PAD001 127.0.0.1 " + std::to_string(server.Port()) + " - user-1 1 " +
                             std::to_string(HandleValue(launcher.hwnd)) + " not 0 \"中文 设备\" thumb 0";
    testsupport::ChildProcess player(PlayerLaunch(dir, tail, {"PLAYER_SESSION_ID=secret-session"}));
    ASSERT_GT(player.Pid(), 0);
    HWND window = player.MainWindow();
    ASSERT_NE(window, nullptr);
    // The title is set just after the window is shown; the listing follows soon after.
    testsupport::WaitFor([&] { return GetWindowText(window) == L"中文 设备"; });
    EXPECT_EQ(GetWindowText(window), L"中文 设备");
    // The window carries the program's icon, for the task bar and the window switcher.
    EXPECT_NE(IconOfProcessWindow(player.Pid()).find("Icon (48 x 48)"), std::string::npos);
    ASSERT_TRUE(server.WaitFor([](const devserver::Record& r) { return r.loginValid && r.videoSent > 30; },
                               std::chrono::seconds(40)));

    // The picture is painted some frames after the first packets: look until it matches.
    const std::string shotPath = (dir / "window.png").string();
    testgui::ShownPicture band;
    for (int attempt = 0; attempt < 250; ++attempt) {
        // A window that has not painted yet has no picture to give.
        platform::Bitmap shot;
        if (hooks::SaveWindowPicture(window, shotPath)) shot = platform::LoadImageFile(shotPath);
        if (shot.IsNull()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        RECT video{0, 30, shot.Width(), shot.Height() - 30};
        band = CompareWithDevice(shot, video);
        // A later picture than the first: the window keeps showing what the device streams.
        if (band.checked > 40 && band.wrong == 0 && band.frame > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(band.checked, 40);
    EXPECT_EQ(band.wrong, 0) << "frame " << band.frame;
    EXPECT_GT(band.frame, 0);

    ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    ASSERT_TRUE(launcher.WaitExited());
    EXPECT_EQ(Launcher::exited.front(), WPARAM(player.Pid()));
    EXPECT_EQ(player.WaitExit(), 0);
    EXPECT_TRUE(player.Shown().empty());
    EXPECT_TRUE(fs::exists(dir / "tools.log"));
}

}  // namespace

namespace {

// Asked to end by a signal, with its sound playing, Player ends as its close button ends it: the
// thumbnail of the picture shown, and exit code 0.
TEST(PlayerWindow, EndsOnTerminationSignalsAsItsCloseButtonEnds) {
    struct Case {
        const char* name;
        int signal;
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(c.name);
        devserver::DevServer server(devserver::Options{}, devserver::MakeRealSource({}, peers::AacConfig{}));
        ASSERT_NE(server.Port(), 0);
        const fs::path dir = Scratch(std::string("signal_") + c.name);
        fs::create_directories(dir / "data" / "Skydesk" / "Cache");
        const std::string tail =
            "PAD001 127.0.0.1 " + std::to_string(server.Port()) + " session-1 user-1 1 0 not 0 Title thumb 0";
        testsupport::ChildProcess player(PlayerLaunch(dir, tail));
        ASSERT_GT(player.Pid(), 0);
        HWND window = player.MainWindow();
        ASSERT_NE(window, nullptr);
        // Sound has started (the audio output is open) and pictures are being shown.
        ASSERT_TRUE(server.WaitFor(
            [](const devserver::Record& r) { return r.loginValid && r.videoSent > 30 && r.audioSent > 30; },
            std::chrono::seconds(40)));
        const std::string shotPath = (dir / "window.png").string();
        bool painted = false;
        for (int attempt = 0; attempt < 250 && !painted; ++attempt) {
            platform::Bitmap shot;
            if (hooks::SaveWindowPicture(window, shotPath)) shot = platform::LoadImageFile(shotPath);
            if (!shot.IsNull())
                painted = CompareWithDevice(shot, RECT{0, 30, shot.Width(), shot.Height() - 30}).checked > 40;
            if (!painted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(painted);

        ASSERT_EQ(0, kill(player.Pid(), c.signal));
        EXPECT_EQ(0, player.WaitExit()) << "-1: still running; above 128: killed by the signal";
        EXPECT_TRUE(fs::exists(dir / "data" / "Skydesk" / "Cache" / "thumb.jpeg"));
        EXPECT_TRUE(fs::exists(dir / "tools.log"));
    }
}

}  // namespace
