/*
 * Runs a tool looked up on PATH with its standard output on a pipe. The pipe is read without
 * blocking while the tool's end is polled, so the call never runs past 20 s. DisplayTool,
 * ShownXWindowsOf and XWindowGeometry run xdotool through RunDisplayTool and parse what it
 * printed.
 */
#include "tests/support/displaytool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace testgui {

namespace {

// Reads until read returns 0 (all writers closed) or -1 (nothing more yet on the non-blocking
// pipe).
void ReadAvailable(int fd, std::string& text) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
}

}  // namespace

bool RunDisplayTool(std::vector<std::string> args, std::string* output) {
    if (args.empty()) return false;
    int out[2];
    // O_CLOEXEC closes both ends in the tool when it starts; the copy that dup2 puts on fd 1 does
    // not carry the flag, so the tool keeps only its standard output.
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed, so only the tool holds the pipe and read returns 0 once
    // the tool closes it.
    close(out[1]);
    std::string text;
    bool ok = false;
    if (spawned == 0) {
        // Without O_NONBLOCK, ReadAvailable would block until the tool closed its output. Draining
        // the pipe during the wait also keeps a tool with much output from blocking on a full
        // pipe.
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            ReadAvailable(out[0], text);
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended) {
            // A last read picks up what the tool wrote between the previous read and its exit.
            ReadAvailable(out[0], text);
            ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        } else {
            kill(pid, SIGKILL);
            // A blocking wait reaps the killed tool, so no zombie is left.
            waitpid(pid, &status, 0);
        }
    }
    close(out[0]);
    // On failure the caller gets an empty string, never partial output.
    if (output) *output = ok ? text : std::string();
    return ok;
}

std::string DisplayTool(std::vector<std::string> args) {
    std::string text;
    RunDisplayTool(std::move(args), &text);
    return text;
}

std::vector<std::string> ShownXWindowsOf(pid_t pid) {
    std::vector<std::string> windows;
    // "--all": every condition must hold. Without it xdotool lists the windows that meet any one,
    // and the pattern alone then matches every named window on the display.
    std::istringstream ids(
        DisplayTool({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), ".*"}));
    // xdotool prints one window id a line; blank lines are skipped.
    for (std::string id; std::getline(ids, id);)
        if (!id.empty()) windows.push_back(id);
    return windows;
}

// --shell prints KEY=value lines; for example "WIDTH=160" sets width to 160. Lines without '=' and
// unknown keys are ignored, a key not printed stays 0, and atoi turns a value that is not a number
// into 0.
XGeometry XWindowGeometry(const std::string& window) {
    XGeometry g;
    std::istringstream lines(DisplayTool({"xdotool", "getwindowgeometry", "--shell", window}));
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value;
        if (key == "Y") g.y = value;
        if (key == "WIDTH") g.width = value;
        if (key == "HEIGHT") g.height = value;
    }
    return g;
}

}  // namespace testgui
