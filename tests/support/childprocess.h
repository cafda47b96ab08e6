#pragma once
// A program a suite starts as a user would, with the test hooks on: its message boxes are
// answered with OK and recorded, one line each ("box", title, text, separated by tabs), in
// "shown.txt" of its working folder. It gets the suite's environment without the variables the
// caller leaves out (and without the suite's own hook settings), plus the ones the caller adds.
// Every wait has a deadline; the destructor kills a child that still runs and reaps it.
//
//     testsupport::ChildProcess skydesk({.program = SKYDESK_PATH, .folder = home,
//                                        .windowClass = L"CMainWnd"});
//     ASSERT_NE(skydesk.MainWindow(), nullptr);
//     EXPECT_EQ(skydesk.WaitExit(), 0);

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace testsupport {

class ChildProcess {
public:
    struct Launch {
        std::string program = {};            // the executable; also its argv[0]
        std::vector<std::string> args = {};  // the arguments after argv[0]
        std::filesystem::path folder = {};   // its working folder, which holds "shown.txt"
        // Variables of the suite's environment not handed on: those whose "NAME=" starts with one
        // of these.
        std::vector<std::string> leaveOut = {};
        std::vector<std::string> env = {};  // "NAME=value" added, in place of the suite's NAME
        std::wstring windowClass = {};      // the class of its main window
        // How long its start (to a shown main window) or its end may take: a sanitized program on
        // a loaded machine is slow.
        std::chrono::milliseconds limit = std::chrono::seconds(90);
    };

    explicit ChildProcess(Launch launch);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The process id; -1 when it could not be started or has been reaped.
    pid_t Pid() const { return pid_; }
    bool Running() const;
    // Its exit code, 128 + the signal for a killed process, or -1 when it still runs at the limit.
    int WaitExit();
    // Its shown top-level window of the launch's class; null when none was shown within the limit.
    win::HWND MainWindow() const;
    // The boxes it has shown so far.
    std::vector<std::string> Shown() const;

private:
    Launch launch_;
    std::filesystem::path shownFile_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
