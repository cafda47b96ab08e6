/*
 * Starts the demo window program as a child process with its test hooks on, and reads its window
 * handle from the child's standard output. It checks that the handle belongs to the other process,
 * then has that window save its picture as a PNG in the suite's folder and samples pixels of the
 * file. Finally it closes the window with WM_CLOSE and expects the child to exit with status 0.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "guitest.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

extern char** environ;

namespace {

using namespace win;

// The demo window as its own process, with its hooks on.
class DemoProcess {
public:
    // On any failure pid_ stays -1 and Started reports false. The write end is duplicated onto the
    // child's standard output, and dup2 clears close-on-exec on the new descriptor, so only that
    // copy survives the exec.
    DemoProcess() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "SKY_TEST_HOOKS=", 15) != 0) env.emplace_back(*e);
        env.emplace_back("SKY_TEST_HOOKS=1");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = DEMO_WINDOW_PATH;
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end is closed so a read sees end of file once the child
        // exits.
        close(fds[1]);
        out_ = fds[0];
    }
    ~DemoProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    // The handle the demo prints once it has painted.
    HWND ReadHandle() {
        std::string line;
        // Reads until a newline arrives. A 10 s poll timeout, an error or end of file gives
        // nullptr.
        while (line.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return nullptr;
            char buf[64];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return nullptr;
            line.append(buf, size_t(n));
        }
        unsigned long long value = 0;
        // The line must start "hwnd " followed by the decimal handle value.
        if (std::sscanf(line.c_str(), "hwnd %llu", &value) != 1) return nullptr;
        return HandleFromValue(value);
    }
    // The exit status, or -1 when it has not ended within about 10 s.
    int WaitExit() {
        // 1000 checks 10 ms apart make the 10 s limit. A child ended by a signal reports 128.
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // Cleared so the destructor neither kills nor reaps a child already reaped.
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Compares the blue, green and red bytes (shifts 0, 8 and 16) and ignores alpha. For example,
// 0xFFF2F5F5 is near 0xFFF5F5F5 with tolerance 3, because only red differs, by 3.
bool Near(platform::ARGB a, platform::ARGB b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) return false;
    return true;
}

// Another process's window is saved as PNG on request through the window socket; the demo
// window's picture is what the test expects, and it is kept in the suite's folder to be looked at.
TEST(RemotePicture, DemoWindowOfAnotherProcessSavesItsPicture) {
    DemoProcess demo;
    ASSERT_TRUE(demo.Started());
    HWND hwnd = demo.ReadHandle();
    ASSERT_NE(hwnd, nullptr);
    // The handle came from another process, so this checks that window handles work across
    // processes.
    EXPECT_NE(ProcessOfHandle(hwnd), GetCurrentProcessId());
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(GetWindowText(hwnd), L"Skydesk 演示");

    const std::string path = guitest::OutputFolder() + "/demo_window.png";
    // Removing an old picture first means a stale file cannot pass the checks.
    std::filesystem::remove(path);
    ASSERT_TRUE(hooks::SaveWindowPicture(hwnd, path));
    platform::Bitmap shot = platform::LoadImageFile(path);
    ASSERT_EQ(shot.Width(), 360);
    ASSERT_EQ(shot.Height(), 240);
    struct Probe {
        int x, y;
        platform::ARGB colour;
        int tolerance;
    } probes[] = {
        {5, 5, 0xFFF5F5F5, 3},     {5, 28, 0xFFE2E2E2, 3},   {340, 8, 0xFFE04343, 2},
        {20, 60, 0xFFFF0000, 0},   {60, 100, 0xFF2060E0, 3}, {60, 160, 0xFFF0D020, 3},
        {130, 216, 0xFF262626, 0}, {5, 235, 0xFFFFFFFF, 0},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(Near(shot.PixelAt(p.x, p.y), p.colour, p.tolerance))
            << p.x << "," << p.y << " " << std::hex << shot.PixelAt(p.x, p.y);

    // Refused: a path that is not an absolute PNG path.
    EXPECT_FALSE(hooks::SaveWindowPicture(hwnd, "relative.png"));
    // An absolute path is still refused without the PNG extension.
    EXPECT_FALSE(hooks::SaveWindowPicture(hwnd, guitest::OutputFolder() + "/demo_window.sh"));

    ASSERT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
    // A clean exit shows that WM_CLOSE posted from this process reached the demo's queue.
    EXPECT_EQ(demo.WaitExit(), 0);
}

}  // namespace
