// The bounded waits the suites lean on: a child that never ends fails its case instead of holding
// it until ctest ends the suite.

#include "tests/support/waitfor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

TEST(WaitChild, ReapsAChildThatEndsAndKillsOneThatDoesNot) {
    const struct {
        const char* what;
        std::vector<std::string> command;
        bool ended;
    } cases[] = {
        {"ends", {"/bin/sh", "-c", "exit 3"}, true},
        {"never ends", {"/bin/sleep", "600"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char*> argv;
        for (const std::string& arg : c.command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        // The child that never ends is given up on quickly here; nothing is asserted of the time.
        EXPECT_EQ(testsupport::WaitChild(
                      pid, status, c.ended ? testsupport::kChildEndLimit : std::chrono::milliseconds(300)),
                  c.ended);
        if (c.ended) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        }
        // Reaped either way: no child of that id is left.
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    }
}

}  // namespace
