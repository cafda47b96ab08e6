/*
 * Starts a program with posix_spawn in its launch folder and follows it by pid until it is reaped.
 * Its environment is the suite's own minus the left-out prefixes, plus the hook settings and the
 * launch's variables. Every wait polls waitpid or the window list every 10 ms until a deadline
 * taken from the launch's limit. Once WaitExit reaps the child it sets the pid to -1, and Running,
 * MainWindow and the destructor then do nothing.
 */
#include "tests/support/childprocess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/win/window.h"

extern char** environ;

namespace testsupport {
namespace {

constexpr std::chrono::milliseconds kPollEvery{10};
// A killed process is gone at once; this only bounds a child stuck in the kernel.
constexpr std::chrono::seconds kReapLimit{30};

// True when the entry begins with one of the prefixes; an empty list matches nothing.
bool StartsWithAny(const char* entry, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (std::string_view(entry).starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

ChildProcess::ChildProcess(Launch launch)
    : launch_(std::move(launch)), shownFile_(launch_.folder / "shown.txt") {
    std::vector<std::string> leaveOut = launch_.leaveOut;
    // The suite's own hook settings never reach the child; the three set below take their place.
    leaveOut.emplace_back("SKY_TEST_");
    // A variable the launch sets replaces the suite's own: with both, the child would read the
    // first of the two, the suite's.
    for (const std::string& e : launch_.env) leaveOut.push_back(e.substr(0, e.find('=') + 1));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!StartsWithAny(*e, leaveOut)) env.emplace_back(*e);
    }
    env.emplace_back("SKY_TEST_HOOKS=1");
    env.emplace_back("SKY_TEST_BOX_ANSWERS=1,1,1");
    env.emplace_back("SKY_TEST_SHOWN_FILE=" + shownFile_.string());
    for (const std::string& e : launch_.env) env.push_back(e);

    // The program path is also argv[0], followed by the launch's arguments.
    std::vector<std::string> argv{launch_.program};
    argv.insert(argv.end(), launch_.args.begin(), launch_.args.end());
    std::vector<char*> envp, args;
    // envp and args point into the strings of env and argv, so those vectors must stay alive and
    // unchanged until posix_spawn returns; the trailing nulls end both lists.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child changes to the launch folder before it runs, so that folder is its working folder.
    posix_spawn_file_actions_addchdir_np(&actions, launch_.folder.c_str());
    if (posix_spawn(&pid_, launch_.program.c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + kReapLimit;
    // WNOHANG makes waitpid return 0 while the child has not yet ended; a reaped child or an error
    // ends the loop.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "child %d not reaped after SIGKILL\n", static_cast<int>(pid_));
            return;
        }
        std::this_thread::sleep_for(kPollEvery);
    }
}

bool ChildProcess::Running() const {
    // Signal 0 only checks that the pid exists, and a child that ended but was not reaped still
    // does, so this stays true until WaitExit reaps it.
    return pid_ > 0 && kill(pid_, 0) == 0;
}

int ChildProcess::WaitExit() {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + launch_.limit;
    while (true) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Reaped: the destructor must not kill a pid that may now belong to another process. A
            // child killed by SIGKILL (9) returns 128 + 9 = 137.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // At the deadline pid_ is kept, so a later call can wait again and the destructor still
        // kills it.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(kPollEvery);
    }
}

win::HWND ChildProcess::MainWindow() const {
    const auto deadline = std::chrono::steady_clock::now() + launch_.limit;
    while (pid_ > 0) {
        win::HWND found = nullptr;
        // The callback returns false once a visible window of this pid and class is found, which
        // stops the enumeration.
        win::EnumWindows([&](win::HWND h) {
            if (win::ProcessOfHandle(h) == win::DWORD(pid_) && win::GetClassName(h) == launch_.windowClass &&
                win::IsWindowVisible(h)) {
                found = h;
            }
            return found == nullptr;
        });
        if (found != nullptr || std::chrono::steady_clock::now() >= deadline) return found;
        std::this_thread::sleep_for(kPollEvery);
    }
    return nullptr;
}

std::vector<std::string> ChildProcess::Shown() const {
    std::vector<std::string> lines;
    // A missing file gives an empty list, because the stream fails at the first read.
    std::ifstream in(shownFile_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace testsupport
