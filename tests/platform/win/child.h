#pragma once
// A helper child (win_helper) with a pipe on its stdin and one on its stdout+stderr, read line by
// line. Closing stdin tells the modes that wait to finish.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win/process.h"

class Child {
public:
    // `environment`: "NAME=value" entries the child gets on top of this process's.
    explicit Child(const std::string& arguments, std::vector<std::string> environment = {}) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        win::ProcessOptions options;
        options.inputFd = in[0];
        options.outputFd = out[1];
        options.environment = std::move(environment);
        process_ = win::CreateProcess("win_helper.exe " + arguments, options);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Child() {
        CloseStdin();
        if (stdout_ >= 0) close(stdout_);
        if (process_.Valid() && process_.Wait(0) == win::WAIT_TIMEOUT) {
            process_.Terminate();
            process_.Wait(win::INFINITE);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return process_.Valid(); }
    win::Process& Process() { return process_; }
    // The next line without its newline; empty at the end of the output.
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(stdout_, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    void CloseStdin() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
    }
    // Closes stdin and waits for the exit code.
    win::DWORD Finish() {
        CloseStdin();
        process_.Wait(win::INFINITE);
        return process_.ExitCode();
    }

private:
    win::Process process_;
    int stdin_ = -1;
    int stdout_ = -1;
};

// A name no other test (or test run) uses at the same time.
inline std::string UniqueName(const std::string& base) {
    return base + "-" + std::to_string(getpid());
}
