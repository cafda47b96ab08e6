/*
 * Tests for the win process layer: running a command line and capturing its output and exit code,
 * finding programs, passing arguments unchanged, the default standard input, and waiting on or
 * ending a running child. Most cases launch the helper program that sits beside the test binary
 * and check what it prints. Timed waits run against the driven clock from platform/base, so long
 * limits run out without real delay.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "child.h"
#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/win/commandline.h"

using namespace win;

namespace {

TEST(Processes, AChildPrintsAndExitsWithItsCode) {
    std::string out = "unchanged";
    DWORD code = 0;
    // The helper prints its argument and exits with 42, which RunAndCapture stores in code.
    ASSERT_EQ(RunAndCapture("win_helper.exe print \"hello world\" 42", &out, &code), 0);
    EXPECT_EQ(out, "hello world\nerr\n");  // standard output and standard error through one pipe
    EXPECT_EQ(code, 42u);
}

TEST(Processes, TheProgramBesideTheCallerIsFoundFirst) {
    std::string beside = platform::ProgramFolder() + "win_helper";
    EXPECT_EQ(FindProgram("win_helper"), beside);
    EXPECT_EQ(FindProgram("win_helper.exe"), beside);
    EXPECT_EQ(FindProgram("WIN_HELPER.EXE"), "");  // file names are case-sensitive here
    // A trailing ".exe" is dropped before the search, so both spellings resolve to the same path.
    EXPECT_EQ(FindProgram("true.exe"), FindProgram("true"));
    EXPECT_EQ(FindProgram("no-such-program-anywhere"), "");
}

TEST(Processes, AMissingProgramFailsWithoutOutput) {
    std::string out = "unchanged";
    // A program that cannot be found reports ENOENT and leaves the output string as it was.
    EXPECT_EQ(RunAndCapture("no-such-program-anywhere.exe x", &out), ENOENT);
    EXPECT_EQ(out, "unchanged");
    int err = 0;
    EXPECT_FALSE(CreateProcess(std::string_view(""), {}, &err).Valid());
    EXPECT_NE(err, 0);
}

TEST(Processes, ArgumentsArriveExactlyAndNoShellSeesThem) {
    std::vector<std::string> args = {"win_helper.exe", "args",          "two words", "",    "$(echo hi)",
                                     "a;b|c",          "q\"uo\\\"te\\", "*",         "设备"};
    std::string out;
    ASSERT_EQ(RunAndCapture(JoinCommandLine(args), &out), 0);
    std::string expected;
    // Index 0 is the program and index 1 the helper's "args" command. Each later argument, the
    // empty one included, must come back as one bracketed line with no shell expansion.
    for (size_t i = 2; i < args.size(); ++i) expected += "[" + args[i] + "]\n";
    EXPECT_EQ(out, expected);
}

// A child given no input of its own reads /dev/null, whatever the caller's standard input is (here
// a pipe nobody writes to, as a terminal nobody types in would be).
TEST(Processes, AChildWithoutInputReadsNothingOfTheCallers) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(dup2(input[0], STDIN_FILENO), 0);
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ProcessOptions options;
    options.outputFd = output[1];
    Process child = CreateProcess(std::vector<std::string>{"readlink", "/proc/self/fd/0"}, options);
    // Closing the parent's write end leaves the child as the only writer, so the read loop below
    // ends at end-of-file once the child exits.
    close(output[1]);
    // Standard input is restored before any ASSERT can return, so a failure never leaves the test
    // runner reading from the pipe.
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(input[0]);
    close(input[1]);
    ASSERT_TRUE(child.Valid());
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(output[0]);
    EXPECT_EQ(child.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(out, "/dev/null\n");
}

TEST(Processes, WaitWithALimitAndExitCodeWhileRunning) {
    Child child("mutex " + UniqueName("wait"));
    ASSERT_TRUE(child.Started());
    EXPECT_NE(child.Process().Id(), 0u);
    EXPECT_EQ(child.ReadLine(), "held");
    EXPECT_EQ(child.Process().Wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(child.Process().ExitCode(), STILL_ACTIVE);
    platform::DriveClock();
    std::atomic<DWORD> result{0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        // Nothing ends this wait except the driven clock passing the ten-minute limit.
        result = child.Process().Wait(600'000);
        done = true;
    });
    while (!done) platform::AdvanceClock(600'000);
    waiter.join();
    platform::ReleaseClock();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    EXPECT_EQ(child.Finish(), 0u);
    // Finish has let the child exit, so a wait with no limit is already signalled.
    EXPECT_EQ(child.Process().Wait(0), WAIT_OBJECT_0);
}

TEST(Processes, TerminateEndsTheChild) {
    Child child("mutex " + UniqueName("term"));
    ASSERT_EQ(child.ReadLine(), "held");
    EXPECT_TRUE(child.Process().Terminate());
    EXPECT_EQ(child.Process().Wait(INFINITE), WAIT_OBJECT_0);
    // The exit code follows the 128-plus-signal-number convention, with 9 being SIGKILL.
    EXPECT_EQ(child.Process().ExitCode(), 128u + 9u);
}

}  // namespace
