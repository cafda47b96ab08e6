// The demo as `./run demo` starts it: demo.sh with the build's own device servers, test service
// and Skydesk. When the user closes Skydesk, the script ends and with it every process it started;
// Skydesk's settings and autostart entry lived in folders of the demo's own, gone with it, and the
// user's own folders were never touched.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/crossprocess.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "tests/peers/service/demoseed.h"
#include "tests/skydesk/service/testsupport.h"
#include "tests/support/waitfor.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A sanitized Skydesk and twelve device servers take their time on a loaded two-core machine.
constexpr auto kStartLimit = std::chrono::seconds(120);
constexpr auto kEndLimit = std::chrono::seconds(60);

// A loopback port nobody listens on now.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The parent of a process; 0 when it is gone.
pid_t ParentOf(pid_t pid) {
    const std::string stat = testsupport::ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    return static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
}

std::string ProgramOf(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename().string();
}

// Every live process below `root`.
std::set<pid_t> Descendants(pid_t root) {
    std::set<pid_t> found{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::atoi(name.c_str());
            if (found.count(pid) == 0 && found.count(ParentOf(pid)) != 0) {
                found.insert(pid);
                grew = true;
            }
        }
    }
    found.erase(root);
    return found;
}

// Gone, or a zombie nobody has reaped yet.
bool Ended(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    const std::string stat = testsupport::ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// The value of one variable in a process's environment; empty when it has none.
std::string EnvironmentOf(pid_t pid, const std::string& name) {
    const std::string all = testsupport::ReadAll("/proc/" + std::to_string(pid) + "/environ");
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (all.compare(start, name.size() + 1, name + "=") == 0)
            return all.substr(start + name.size() + 1, end - start - name.size() - 1);
        start = end + 1;
    }
    return {};
}

// Every file below a folder; none when it does not exist.
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        files.push_back(it->path().string());
    return files;
}

// demo.sh of the build, run by a user whose home, data and config folders are those of `user`
// (made empty here), with its own ports and output file; ended by a signal when the test leaves
// it running.
class DemoScript {
public:
    struct UserFolders {
        std::string home, data, config;
    };

    DemoScript(const std::string& home, const UserFolders& user) : output_(home + "demo-output.txt") {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "SKY_TEST_", 9) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 &&
                std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*e, "SKYDESK_", 8) != 0 &&
                std::strncmp(*e, "HOME=", 5) != 0)
                env.emplace_back(*e);
        }
        for (const std::string* folder : {&user.home, &user.data, &user.config})
            fs::create_directories(*folder);
        env.emplace_back("SKY_TEST_HOOKS=1");
        env.emplace_back("SKY_TEST_SHOWN_FILE=" + home + "shown.txt");
        env.emplace_back("HOME=" + user.home);
        env.emplace_back("XDG_DATA_HOME=" + user.data);
        env.emplace_back("XDG_CONFIG_HOME=" + user.config);
        env.emplace_back("SKYDESK_DEMO_PORT=" + std::to_string(FreePort()));
        env.emplace_back("SKYDESK_DEMO_UPLOAD_PORT=" + std::to_string(FreePort()));
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string bash = "/bin/bash";
        std::string script = std::string(SKY_BUILD_DIR) + "/tests/peers/demo.sh";
        std::string build = SKY_BUILD_DIR;
        char* argv[] = {bash.data(), script.data(), build.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Asked to end as Ctrl+C ends it; a script that does not end in time is killed with every
    // process below it, so a failed test leaves nothing running.
    ~DemoScript() {
        if (pid_ <= 0 || exitStatus_ >= 0) return;
        const std::set<pid_t> below = Descendants(pid_);
        kill(pid_, SIGTERM);
        if (WaitExit(kEndLimit) >= 0) return;
        kill(pid_, SIGKILL);
        for (pid_t pid : below) kill(pid, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t Pid() const { return pid_; }
    std::string Output() const { return testsupport::ReadAll(output_); }

    // The exit status once it ended within the limit; -1 otherwise.
    int WaitExit(std::chrono::milliseconds limit) {
        testsupport::WaitFor(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_)
                    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                return exitStatus_ >= 0;
            },
            limit);
        return exitStatus_;
    }

private:
    std::string output_;
    pid_t pid_ = -1;
    int exitStatus_ = -1;
};

TEST(DemoScript, ClosingSkydeskEndsEveryProcessTheDemoStartedAndLeavesTheUsersFoldersAlone) {
    testsupport::TempFolder home;
    const DemoScript::UserFolders user{home.path() + "user/", home.path() + "user/data/",
                                       home.path() + "user/config/"};
    DemoScript demo(home.path(), user);
    ASSERT_GT(demo.Pid(), 0);
    const std::string prompt = std::string("sign in with the name \"") + testservice::kDemoAccount.name +
                               "\" and the password \"" + testservice::kDemoAccount.password + "\"";
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return demo.Output().find(prompt) != std::string::npos; }, kStartLimit))
        << demo.Output();

    // The sign-in window of the Skydesk the script started.
    pid_t skydesk = 0;
    win::HWND window = nullptr;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            for (pid_t pid : Descendants(demo.Pid()))
                if (ProgramOf(pid) == "Skydesk") skydesk = pid;
            if (skydesk == 0) return false;
            for (const auto& listing : win::ListWindowsOf(static_cast<win::DWORD>(skydesk))
                                           .value_or(std::vector<win::WindowListing>{}))
                if (listing.visible && listing.className == L"CMainWnd") window = listing.hwnd;
            return window != nullptr;
        },
        kStartLimit))
        << "no Skydesk window";

    // Everything the script started: the device servers (one process serves them all), the service
    // and Skydesk.
    const std::set<pid_t> started = Descendants(demo.Pid());
    std::multiset<std::string> programs;
    for (pid_t pid : started) programs.insert(ProgramOf(pid));
    EXPECT_EQ(programs.count("devserver"), 1u);
    EXPECT_EQ(programs.count("testservice"), 1u);
    EXPECT_EQ(programs.count("Skydesk"), 1u);

    // Skydesk started as it starts for a user: its settings and its autostart entry are written,
    // into the demo's own folders.
    const std::string data = EnvironmentOf(skydesk, "XDG_DATA_HOME");
    const std::string config = EnvironmentOf(skydesk, "XDG_CONFIG_HOME");
    ASSERT_FALSE(data.empty());
    ASSERT_FALSE(config.empty());
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            return fs::exists(data + "/Skydesk/config.ini") &&
                   fs::exists(config + "/autostart/Skydesk.desktop");
        },
        kStartLimit))
        << "in " << data << " and " << config;

    // The user closes the window; on the sign-in page nothing is asked.
    ASSERT_TRUE(win::PostMessage(window, win::WM_CLOSE, 0, 0));
    EXPECT_EQ(demo.WaitExit(kEndLimit), 0) << demo.Output();
    for (pid_t pid : started)
        EXPECT_TRUE(testsupport::WaitFor([&] { return Ended(pid); }, kEndLimit))
            << ProgramOf(pid) << " (" << pid << ") runs on";
    EXPECT_EQ(testsupport::ReadAll(home.path() + "shown.txt"), "") << "Skydesk showed a box";

    EXPECT_FALSE(fs::exists(data)) << "the demo left its data folder";
    EXPECT_FALSE(fs::exists(config)) << "the demo left its config folder";
    EXPECT_EQ(FilesBelow(user.data), std::vector<std::string>{})
        << "the demo wrote into the user's data folder";
    EXPECT_EQ(FilesBelow(user.config), std::vector<std::string>{})
        << "the demo wrote into the user's config folder";
    for (const char* below : {".config", ".local/share"})
        EXPECT_EQ(FilesBelow(user.home + below), std::vector<std::string>{})
            << "the demo wrote into ~/" << below;
}

}  // namespace
