#pragma once
// Child processes, started from a command line by the original platform's rules but never through
// a shell: the line is split (commandline.h) into argv for posix_spawn.
//
// The program (argv[0]) is looked for, when it names no folder, first beside the calling
// program (platform::ProgramFolder()), then in $PATH; a name ending in ".exe" that is not found as
// written is looked for again without it, so "Player.exe" starts our "Player".
//
// Usage:
//     Process p = CreateProcess(L"Player.exe " + args);   // p.Valid() false: not started
//     p.Id();  p.Wait(INFINITE);  p.ExitCode();
//     std::string out; int err = RunAndCapture("adb devices", out);
// A Process that is dropped unwaited leaves the child running; it is reaped in the background.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/thread.h"
#include "platform/win/types.h"

namespace win {

struct ProcessState;

class Process {
public:
    Process() = default;
    explicit Process(std::shared_ptr<ProcessState> state);
    ~Process();
    Process(Process&&) noexcept = default;
    Process& operator=(Process&&) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Valid() const { return state_ != nullptr; }
    DWORD Id() const;
    // WAIT_OBJECT_0 once ended, WAIT_TIMEOUT after timeoutMs on platform::SteadyMs. Several
    // threads may wait at once.
    DWORD Wait(DWORD timeoutMs) const;
    // The exit status; 128 + the signal number for a child ended by a signal; STILL_ACTIVE while
    // it runs.
    DWORD ExitCode() const;
    // Ends the child (SIGKILL).
    bool Terminate() const;

private:
    std::shared_ptr<ProcessState> state_;
};

struct ProcessOptions {
    // Empty: the caller's current folder.
    std::string workingFolder;
    // When >= 0, the child's standard output and standard error both go to this descriptor.
    int outputFd = -1;
    // When >= 0, the child's standard input (else it reads /dev/null, never the caller's).
    int inputFd = -1;
    // "NAME=value" entries the child gets on top of the caller's environment (an entry replaces
    // the caller's variable of that name): how a secret reaches a child without its command line.
    std::vector<std::string> environment;
};

// errno of the failed step in *error (0 on success) when given.
Process CreateProcess(std::string_view commandLineUtf8, const ProcessOptions& options = {},
                      int* error = nullptr);
Process CreateProcess(std::wstring_view commandLine, const ProcessOptions& options = {},
                      int* error = nullptr);
// The same with the argument vector itself (argv[0] the program, looked for as above): for
// arguments that come from outside and must reach the child exactly as they are, never re-split.
Process CreateProcess(std::vector<std::string> argv, const ProcessOptions& options = {},
                      int* error = nullptr);

// Runs the command with its standard input on /dev/null and its standard output and standard
// error into one O_CLOEXEC pipe, reads everything it writes until the pipe ends, then waits for it.
// Returns 0 and the bytes in *output, or the errno of the step that failed with *output unchanged.
int RunAndCapture(std::string_view commandLineUtf8, std::string* output, DWORD* exitCode = nullptr);
int RunAndCapture(std::vector<std::string> argv, std::string* output, DWORD* exitCode = nullptr);

// Where CreateProcess would find a program name; empty when nowhere.
std::string FindProgram(std::string_view name);

}  // namespace win
