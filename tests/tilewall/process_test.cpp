#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/testhooks.h"
#include "platform/win/filemapping.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "realsource.h"
#include "stream/protocol.h"
#include "stream/protocol_generated.h"
#include "stream/windowsink.h"
#include "tests/peers/media/testpicture.h"
#include "tests/support/displaytool.h"
#include "tests/support/shownpicture.h"
#include "tests/support/waitfor.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Tilewall started as Skydesk starts it (no arguments), in a folder of its own, with the display
// hooks scripted from outside: `answers` answers its boxes, and what it showed lands in "shown.txt".
struct Outcome {
    int exitCode = -1;
    std::string shown;
};

pid_t StartTilewall(const fs::path& folder, const std::string& answers) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "SKY_TEST_", 9) != 0) env.emplace_back(*e);
    }
    env.emplace_back("SKY_TEST_HOOKS=1");
    env.emplace_back("SKY_TEST_BOX_ANSWERS=" + answers);
    env.emplace_back("SKY_TEST_SHOWN_FILE=" + (folder / "shown.txt").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string path = TILEWALL_PATH;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << path;
        return -1;
    }
    return pid;
}

// Ends a Tilewall that a failed test left running, so that the suite itself can end.
struct Reaper {
    pid_t pid;
    ~Reaper() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Waits for the process's end (killing it after the limit for a child's end) and reads what it
// showed.
Outcome WaitTilewall(pid_t pid, const fs::path& folder) {
    Outcome run;
    if (pid <= 0) return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kChildEndLimit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "Tilewall did not end";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    std::ifstream in(folder / "shown.txt");
    std::stringstream text;
    text << in.rdbuf();
    run.shown = text.str();
    return run;
}

Outcome RunTilewall(const fs::path& folder, const std::string& answers) {
    return WaitTilewall(StartTilewall(folder, answers), folder);
}

fs::path Scratch(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("tilewall-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(TilewallProcess, WithoutTheBlockShowsTheBoxAndEndsWithZero) {
    const fs::path folder = fs::temp_directory_path() / ("tilewall-run-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        std::ofstream stale(folder / "wallfeed.log");
        stale << "a line of an earlier run\n";
    }

    // The block of the case before may outlive it while that case's Tilewall is still ending;
    // this case needs the user without one.
    ASSERT_TRUE(
        testsupport::WaitFor([] { return win::OpenFileMapping(win::FILE_MAP_READ, "wallfeed") == nullptr; }));

    Outcome run = RunTilewall(folder, "1");

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.shown, "box\t错误\t无法打开 wallfeed.\n");
    // The log was opened in the working folder, truncating the earlier run's.
    ASSERT_TRUE(fs::exists(folder / "wallfeed.log"));
    std::ifstream log(folder / "wallfeed.log");
    std::string first;
    std::getline(log, first);
    EXPECT_EQ(first.find("earlier run"), std::string::npos);
    fs::remove_all(folder);
}

// The devices of a wall, streaming real pictures, and the "wallfeed" block that names them.
struct Devices {
    explicit Devices(int count, const std::string& keep = "0") {
        std::string json = "[";
        for (int i = 0; i < count; ++i) {
            devserver::Options options;
            options.padCode = "PAD" + std::to_string(i);
            options.videoIntervalMs = 50;
            peers::H264Config video;
            video.width = 576;
            video.height = 1024;
            servers.push_back(std::make_unique<devserver::DevServer>(
                options, devserver::MakeRealSource(video, std::nullopt)));
            json += std::string(i ? "," : "") + R"({"SessionID":")" + options.sessionId + R"(","UserID":")" +
                    options.userId + R"(","PadCode":")" + options.padCode + R"(","Ip":"127.0.0.1","Port":)" +
                    std::to_string(servers.back()->Port()) + R"(,"PadName":"设备)" + std::to_string(i) +
                    R"(","PadID":")" + std::to_string(i) + R"(","Keep":")" + keep + R"("})";
        }
        json += "]";
        // The block is the user's one: a suite of another checkout may hold it for a while.
        for (int i = 0; i < 600; ++i) {
            block = win::CreateFileMapping("wallfeed", 1 << 20);
            if (block && block->Creator()) break;
            block.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(block);
        if (!block) return;
        view = win::MapViewOfFile(*block, win::FILE_MAP_ALL_ACCESS);
        if (view.Data()) std::memcpy(view.Data(), json.data(), json.size());
    }
    std::vector<std::unique_ptr<devserver::DevServer>> servers;
    std::unique_ptr<win::FileMapping> block;
    win::MappedView view;
};

// The group window of the process, once it is listed.
win::HWND WindowOf(pid_t pid) {
    for (int i = 0; i < 1500; ++i) {
        win::HWND found = nullptr;
        win::EnumWindows([&](win::HWND hwnd) {
            win::DWORD owner = 0;
            win::GetWindowThreadProcessId(hwnd, &owner);
            if (pid_t(owner) == pid && win::GetClassName(hwnd) == L"CApplication") found = hwnd;
            return found == nullptr;
        });
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

// The frame number a tile's picture rectangle shows, and whether its bands are the device's.
testgui::ShownPicture ReadTile(const platform::Bitmap& shot, win::RECT video) {
    return testgui::ReadShownPicture(shot, video, {576, 1024, 16, 23, 12, 32});
}

// Waits until the wall shows its device's picture in each of `tiles`, and returns what it read
// last. A press on a tile before its first picture has nothing to place a touch in, so a click
// waits for this.
std::vector<testgui::ShownPicture> WaitForPictures(win::HWND window, const fs::path& folder,
                                                   const std::vector<win::RECT>& tiles) {
    const std::string shotPath = (folder / "wall.png").string();
    std::vector<testgui::ShownPicture> read(tiles.size());
    testsupport::WaitFor(
        [&] {
            platform::Bitmap shot;
            if (win::hooks::SaveWindowPicture(window, shotPath)) shot = platform::LoadImageFile(shotPath);
            bool all = !shot.IsNull() && shot.Width() == 1000;
            for (size_t t = 0; all && t < tiles.size(); ++t) {
                read[t] = ReadTile(shot, tiles[t]);
                all = read[t].checked > 10 && read[t].wrong == 0;
            }
            if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return all;
        },
        std::chrono::seconds(60));
    return read;
}

// Tilewall started through the block: every device's picture in its tile, a click on the master
// on every device, and WM_CLOSE from this process ends it like its close button.
TEST(TilewallProcess, ShowsEveryDeviceRepeatsTheMasterAndClosesFromOutside) {
    Devices devices(3);
    ASSERT_TRUE(devices.view.Data());
    const fs::path folder = Scratch("wall");
    const pid_t pid = StartTilewall(folder, "");
    ASSERT_GT(pid, 0);
    Reaper reaper{pid};
    const win::HWND window = WindowOf(pid);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(win::GetWindowText(window), L"设备群控");
    for (auto& s : devices.servers)
        ASSERT_TRUE(s->WaitFor([](const devserver::Record& r) { return r.loginValid && r.videoSent > 10; },
                               std::chrono::seconds(30)));

    const std::vector<win::RECT> tiles{{20, 93, 308, 572}, {328, 93, 478, 307}, {488, 93, 638, 307}};
    const std::vector<testgui::ShownPicture> read = WaitForPictures(window, folder, tiles);
    for (size_t t = 0; t < 3; ++t) {
        EXPECT_GT(read[t].checked, 10) << "tile " << t;
        EXPECT_EQ(read[t].wrong, 0) << "tile " << t << " frame " << read[t].frame;
    }

    win::PostMessage(window, win::WM_LBUTTONDOWN, 1, win::MAKELPARAM(164, 332));
    win::PostMessage(window, win::WM_LBUTTONUP, 0, win::MAKELPARAM(164, 332));
    const std::vector<std::array<int, 3>> click{{0, 288, 510}, {1, -1, -1}};
    for (size_t d = 0; d < devices.servers.size(); ++d) {
        EXPECT_TRUE(devices.servers[d]->WaitFor(
            [](const devserver::Record& r) { return r.Touches().size() >= 2; }, testsupport::kWaitLimit));
        EXPECT_EQ(devices.servers[d]->Snapshot().Touches(), click) << "device " << d;
    }

    win::PostMessage(window, win::WM_CLOSE, 0, 0);
    const Outcome run = WaitTilewall(pid, folder);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.shown, "");
    fs::remove_all(folder);
}

TEST(TilewallProcess, AFailedMasterIsToldInABoxAndEndsTheWall) {
    Devices devices(2);
    ASSERT_TRUE(devices.view.Data());
    const fs::path folder = Scratch("master");
    const pid_t pid = StartTilewall(folder, "1");
    ASSERT_GT(pid, 0);
    Reaper reaper{pid};
    for (auto& s : devices.servers)
        ASSERT_TRUE(
            s->WaitFor([](const devserver::Record& r) { return r.loginValid; }, std::chrono::seconds(30)));
    devices.servers[0]->Kick(0x30005);
    const Outcome run = WaitTilewall(pid, folder);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.shown, "box\t提示\t已在其他设备登录\n");
    fs::remove_all(folder);
}

}  // namespace

namespace {

// A wall of three devices whose pictures are up.
struct RunningWall {
    explicit RunningWall(const std::string& name) : devices(3), folder(Scratch(name)) {
        pid = StartTilewall(folder, "");
        reaper.pid = pid;
        window = WindowOf(pid);
        for (auto& s : devices.servers)
            up = up && s->WaitFor([](const devserver::Record& r) { return r.loginValid && r.videoSent > 10; },
                                  std::chrono::seconds(30));
    }
    ~RunningWall() { fs::remove_all(folder); }
    Devices devices;
    fs::path folder;
    pid_t pid = -1;
    Reaper reaper{-1};
    win::HWND window = nullptr;
    bool up = true;
};

TEST(TilewallProcess, ADoubleTapOnTheMasterReachesEveryDeviceAsTwoTaps) {
    RunningWall wall("double");
    ASSERT_TRUE(wall.devices.view.Data());
    ASSERT_NE(wall.window, nullptr);
    ASSERT_TRUE(wall.up);
    // The X window of the wall, then a real double click on the master's picture.
    testgui::XGeometry wallOnScreen;
    for (const std::string& id : testgui::ShownXWindowsOf(wall.pid)) {
        const testgui::XGeometry g = testgui::XWindowGeometry(id);
        if (g.width == 1000 && g.height == 720) wallOnScreen = g;
    }
    ASSERT_EQ(wallOnScreen.width, 1000);
    // The devices send pictures long before a slow build shows the first: only a shown picture
    // gives a press its place on the device.
    const testgui::ShownPicture master = WaitForPictures(wall.window, wall.folder, {{20, 93, 308, 572}})[0];
    ASSERT_GT(master.checked, 10);
    ASSERT_EQ(master.wrong, 0);
    ASSERT_TRUE(testgui::RunDisplayTool(
        {"xdotool", "mousemove", "--sync", std::to_string(wallOnScreen.x + 164),
         std::to_string(wallOnScreen.y + 332), "click", "--repeat", "2", "--delay", "80", "1"}));
    const std::vector<std::array<int, 3>> twoTaps{{0, 288, 510}, {1, -1, -1}, {0, 288, 510}, {1, -1, -1}};
    for (size_t d = 0; d < wall.devices.servers.size(); ++d) {
        EXPECT_TRUE(wall.devices.servers[d]->WaitFor(
            [](const devserver::Record& r) { return r.Touches().size() >= 4; }, testsupport::kWaitLimit))
            << "device " << d;
        EXPECT_EQ(wall.devices.servers[d]->Snapshot().Touches(), twoTaps) << "device " << d;
    }
}

// Asked to end by a signal, Tilewall closes as its close button closes it: exit code 0, every
// device's connection closed by the client, its log written.
TEST(TilewallProcess, EndsOnTerminationSignalsAsOnClose) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        RunningWall wall(signal == SIGTERM ? "term" : "int");
        ASSERT_TRUE(wall.devices.view.Data());
        ASSERT_NE(wall.window, nullptr);
        ASSERT_TRUE(wall.up);
        ASSERT_EQ(0, kill(wall.pid, signal));
        const Outcome run = WaitTilewall(wall.pid, wall.folder);
        EXPECT_EQ(run.exitCode, 0) << "-1: killed by the signal or still running";
        for (auto& s : wall.devices.servers)
            EXPECT_TRUE(s->WaitFor([](const devserver::Record& r) { return r.closedConnections >= 1; }));
        EXPECT_TRUE(fs::exists(wall.folder / "wallfeed.log"));
    }
}

// A wall of ten devices (two pages) driven at the display while its queue never empties: another
// process posts device reports to it without pause, one small device drops each connection soon
// after it is up, and another stops answering. The user's click on the master still reaches every
// device that reads, the next page shows the tenth device, the home key of its tile reaches that
// device only (not the hidden one that sat in its place), and the close button ends the program
// with every answering device's connection closed.
TEST(TilewallProcess, TheUserDrivesTheWallWhileItsQueueIsFloodedAndDevicesMisbehave) {
    constexpr int kHome = 172;
    Devices devices(10);
    ASSERT_TRUE(devices.view.Data());
    const fs::path folder = Scratch("flood");
    const pid_t pid = StartTilewall(folder, "");
    ASSERT_GT(pid, 0);
    Reaper reaper{pid};
    const win::HWND window = WindowOf(pid);
    ASSERT_NE(window, nullptr);
    const testgui::ShownPicture master = WaitForPictures(window, folder, {{20, 93, 308, 572}})[0];
    ASSERT_GT(master.checked, 10);
    ASSERT_EQ(master.wrong, 0);
    testgui::XGeometry wallOnScreen;
    for (const std::string& id : testgui::ShownXWindowsOf(pid)) {
        const testgui::XGeometry g = testgui::XWindowGeometry(id);
        if (g.width == 1000 && g.height == 720) wallOnScreen = g;
    }
    ASSERT_EQ(wallOnScreen.width, 1000);
    auto click = [&](int x, int y) {
        return testgui::RunDisplayTool({"xdotool", "mousemove", "--sync", std::to_string(wallOnScreen.x + x),
                                        std::to_string(wallOnScreen.y + y), "click", "1"});
    };

    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    // Four posters at once: each post waits for the wall's process to take it in.
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i)
        flood.emplace_back([&] {
            while (!stop && win::PostMessage(window, WM_DEVICE_RECONNECTING, 0, 0)) ++posted;
        });
    std::thread reconnecting([&] {
        for (int seen = 1; !stop; ++seen) {
            if (!devices.servers[3]->WaitFor(
                    [&](const devserver::Record& r) { return r.connections >= seen && r.loginValid; },
                    std::chrono::milliseconds(500))) {
                --seen;
                continue;
            }
            devices.servers[3]->Drop();
        }
    });
    devices.servers[2]->Stall(true);
    struct Join {
        std::atomic<bool>& stop;
        std::vector<std::thread>& flood;
        std::thread& reconnecting;
        ~Join() {
            stop = true;
            for (std::thread& t : flood) t.join();
            reconnecting.join();
        }
    } join{stop, flood, reconnecting};
    ASSERT_TRUE(testsupport::WaitFor([&] { return posted > 1000; }));

    // Group control: every device that reads gets the press and the release.
    ASSERT_TRUE(click(164, 332));
    const std::vector<std::array<int, 3>> tap{{0, 288, 510}, {1, -1, -1}};
    for (size_t d = 0; d < devices.servers.size(); ++d) {
        if (d == 2 || d == 3) continue;
        EXPECT_TRUE(devices.servers[d]->WaitFor(
            [](const devserver::Record& r) { return r.Touches().size() >= 2; }, testsupport::kWaitLimit))
            << "device " << d;
        EXPECT_EQ(devices.servers[d]->Snapshot().Touches(), tap) << "device " << d;
    }

    // The next page: the tenth device in the first place of the page, its picture shown there.
    ASSERT_TRUE(click(696, 615));
    const testgui::ShownPicture tenth = WaitForPictures(window, folder, {{328, 93, 478, 307}})[0];
    EXPECT_GT(tenth.checked, 10);
    EXPECT_EQ(tenth.wrong, 0);
    // Its home key, where the first small device's was on the first page.
    ASSERT_TRUE(click(402, 316));
    EXPECT_TRUE(devices.servers[9]->WaitFor(
        [&](const devserver::Record& r) {
            return r.Keys() == std::vector<int>{kHome * 10 + 1, kHome * 10};
        },
        testsupport::kWaitLimit))
        << "the tenth device's keys";
    // The posters never stopped (a refused post ends one): they are still at it. On a busy machine
    // of two processors they get fewer posts through than on a larger one, so this waits for them.
    EXPECT_TRUE(testsupport::WaitFor([&] { return posted > 2000; })) << "the flood went on meanwhile";
    EXPECT_TRUE(devices.servers[3]->WaitFor([](const devserver::Record& r) { return r.connections >= 2; }))
        << "the dropped device came back";
    for (size_t d = 0; d < 9; ++d) {
        if (d == 2 || d == 3) continue;
        EXPECT_TRUE(devices.servers[d]->Snapshot().Keys().empty()) << "device " << d;
    }

    ASSERT_TRUE(click(984, 15));
    const Outcome run = WaitTilewall(pid, folder);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.shown, "");
    for (size_t d = 0; d < devices.servers.size(); ++d) {
        if (d == 2 || d == 3) continue;
        EXPECT_TRUE(devices.servers[d]->WaitFor([](const devserver::Record& r) {
            return r.closedConnections >= 1;
        })) << "device "
            << d;
    }
    fs::remove_all(folder);
}

}  // namespace
