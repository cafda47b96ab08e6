/*
 * Starts programs with posix_spawn and tracks each child through a shared ProcessState holding its
 * pid, an optional pidfd, and the reaped flag and exit code under one mutex. Wait, ExitCode and
 * the destructor all go through TryReap, so whichever call first sees the child end records its
 * status and later calls read the stored result. CreateProcess resolves the program with
 * FindProgram, wires standard input and output, resets signals and merges the environment before
 * spawning. RunAndCapture builds on it with a pipe, reading until the child's output ends and only
 * then waiting.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "platform/win/commandline.h"

extern char** environ;

namespace win {

struct ProcessState {
    pid_t pid = 0;
    int pidfd = -1;  // readable once the child has ended; lets waits have a limit without polling
    std::mutex mutex;
    bool reaped = false;
    DWORD exitCode = STILL_ACTIVE;

    ~ProcessState() {
        if (pidfd >= 0) close(pidfd);
    }

    // Reaps the child when it has ended; true when it has.
    bool TryReap() {
        std::lock_guard lock(mutex);
        if (reaped) return true;
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == 0) return false;
        // ECHILD means there is no child left to wait for, so it counts as ended and exitCode
        // keeps the value it had.
        if (r < 0 && errno != ECHILD) return false;
        reaped = true;
        if (r == pid) {
            if (WIFEXITED(status))
                exitCode = static_cast<DWORD>(WEXITSTATUS(status));
            else if (WIFSIGNALED(status))
                exitCode = 128 + static_cast<DWORD>(WTERMSIG(status));
        }
        return true;
    }
};

namespace {

// The S_ISREG test is needed because access with X_OK alone would accept a directory.
bool Executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Compares case-insensitively, so "PLAYER.EXE" also matches.
bool EndsWithExe(std::string_view name) {
    if (name.size() < 4) return false;
    std::string tail(name.substr(name.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".exe";
}

// A name containing a slash is used as written; otherwise the program folder wins over every PATH
// entry. Empty PATH entries are skipped, so the current folder is never searched.
std::string FindExact(std::string_view name) {
    std::string n(name);
    if (n.find('/') != std::string::npos) return Executable(n) ? n : std::string();
    std::string beside = platform::ProgramFolder() + n;
    if (Executable(beside)) return beside;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) continue;
        std::string candidate = std::string(dir) + "/" + n;
        if (Executable(candidate)) return candidate;
    }
    return {};
}

// The caller's environment with the given entries added; an entry replaces the caller's variable
// of the same name. The pointers stay valid while `extra` and the caller's environment do.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<char*> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(), [name](const std::string& e) {
            // The '=' test keeps an added "HOMEDIR=x" from replacing the caller's HOME: the prefix
            // matches, but the character after it is 'D', not '='.
            return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
        });
        if (!replaced) out.push_back(*entry);
    }
    // posix_spawn takes char* const[], but these strings are only read.
    for (const std::string& entry : extra) out.push_back(const_cast<char*>(entry.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

// For "Player.exe" this searches beside the program, then PATH, and only if both miss runs the
// same search for "Player".
std::string FindProgram(std::string_view name) {
    if (name.empty()) return {};
    std::string found = FindExact(name);
    if (found.empty() && EndsWithExe(name)) found = FindExact(name.substr(0, name.size() - 4));
    return found;
}

Process::Process(std::shared_ptr<ProcessState> state) : state_(std::move(state)) {}

Process::~Process() {
    // Nothing more is needed for an empty Process or for a child that has already been reaped.
    if (!state_ || state_->TryReap()) return;
    // Dropped while the child runs: the child goes on, and a background waiter keeps it from
    // lingering as a zombie.
    auto state = state_;
    try {
        std::thread([state] {
            int status;
            while (waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The old state moves into a local, so when `dropped` goes out of scope the old child gets
        // the destructor's handling: reaped, or left to a background waiter.
        Process dropped(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

DWORD Process::Id() const {
    return state_ ? static_cast<DWORD>(state_->pid) : 0;
}

DWORD Process::Wait(DWORD timeoutMs) const {
    if (!state_) return WAIT_FAILED;
    // -1 stands for no deadline. For example, timeoutMs 2500 at SteadyMs 10000 gives a deadline of
    // 12500, and the slices below are then 1000, 1000 and 500.
    int64_t deadline = timeoutMs == INFINITE ? -1 : platform::SteadyMs() + timeoutMs;
    for (;;) {
        if (state_->TryReap()) return WAIT_OBJECT_0;
        int64_t now = platform::SteadyMs();
        if (deadline >= 0 && now >= deadline) return WAIT_TIMEOUT;
        // The driven clock moves without us: re-check it in short real slices.
        int slice = deadline < 0 ? -1 : static_cast<int>(std::min<int64_t>(deadline - now, 1000));
        if (platform::IsClockDriven() && deadline >= 0) slice = 2;
        if (state_->pidfd >= 0) {
            pollfd p{state_->pidfd, POLLIN, 0};
            // poll returns early once the pidfd becomes readable, that is, once the child has
            // ended; otherwise it returns after the slice and the loop checks again.
            poll(&p, 1, slice);
        } else {
            // Without a pidfd, the child's end is noticed by checking at most every 10 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(slice < 0 ? 10 : std::min(slice, 10)));
        }
    }
}

DWORD Process::ExitCode() const {
    if (!state_) return 0;
    state_->TryReap();
    // exitCode is read under the mutex because TryReap on another thread may be writing it.
    std::lock_guard lock(state_->mutex);
    return state_->exitCode;
}

bool Process::Terminate() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    // Testing reaped and sending the signal under the same mutex TryReap takes means the child
    // cannot be reaped through this state in between; after such a reap its pid could name another
    // process.
    return !state_->reaped && kill(state_->pid, SIGKILL) == 0;
}

Process CreateProcess(std::string_view commandLine, const ProcessOptions& options, int* error) {
    return CreateProcess(SplitCommandLine(commandLine), options, error);
}

Process CreateProcess(std::vector<std::string> argv, const ProcessOptions& options, int* error) {
    int dummy;
    // err refers to a local when no error pointer is given, so every step below can write to it.
    int& err = error ? *error : dummy;
    err = 0;
    if (argv.empty()) {
        err = EINVAL;
        return {};
    }
    std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        err = ENOENT;
        return {};
    }
    std::vector<char*> args;
    // args points into argv, which this function owns by value and so stays alive past the spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.inputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.inputFd, STDIN_FILENO);
    } else {
        // Never the caller's own: a program started from a terminal would hand its children the
        // terminal, where a read blocks until someone types.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (options.outputFd >= 0) {
        // Both streams share one descriptor, so their output interleaves in the order it is
        // written.
        posix_spawn_file_actions_adddup2(&actions, options.outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, options.outputFd, STDERR_FILENO);
    }
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling, whatever the caller ignores or blocks.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // This holds pointers into options.environment and environ, and both are still alive when
    // posix_spawn uses them.
    std::vector<char*> environment = ChildEnvironment(options.environment);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environment.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) {
        err = rc;
        return {};
    }
    auto state = std::make_shared<ProcessState>();
    state->pid = pid;
    // When pidfd_open fails, the value is negative and Wait falls back to short sleeps.
    state->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // Keeps the pidfd out of programs started later.
    if (state->pidfd >= 0) fcntl(state->pidfd, F_SETFD, FD_CLOEXEC);
    return Process(state);
}

Process CreateProcess(std::wstring_view commandLine, const ProcessOptions& options, int* error) {
    return CreateProcess(std::string_view(platform::WideToUtf8(commandLine)), options, error);
}

int RunAndCapture(std::string_view commandLine, std::string* output, DWORD* exitCode) {
    return RunAndCapture(SplitCommandLine(commandLine), output, exitCode);
}

int RunAndCapture(std::vector<std::string> argv, std::string* output, DWORD* exitCode) {
    int fds[2];
    // Both ends are O_CLOEXEC; the child still gets the write end, because dup2 does not carry the
    // flag over to the copy.
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ProcessOptions options;
    options.outputFd = fds[1];
    // If /dev/null could not be opened here, devnull is -1, and CreateProcess then opens /dev/null
    // for the child itself.
    options.inputFd = devnull;
    int err = 0;
    Process p = CreateProcess(std::move(argv), options, &err);
    // The parent's copy of the write end must be closed, or read below would never return 0: the
    // pipe keeps a writer for as long as this descriptor is open.
    close(fds[1]);
    if (devnull >= 0) close(devnull);
    if (!p.Valid()) {
        close(fds[0]);
        // A failure that set no error number still reports ENOENT, never 0.
        return err ? err : ENOENT;
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // Everything is read before waiting: a child that fills the pipe blocks on write, so
        // waiting first could never end.
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    p.Wait(INFINITE);
    // The exit code is taken only after Wait, so it is the final status and not STILL_ACTIVE.
    if (exitCode) *exitCode = p.ExitCode();
    if (output) *output = std::move(bytes);
    return 0;
}

}  // namespace win
