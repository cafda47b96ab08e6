// The test service as the demo runs it: a process of its own with the demo account.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "skydesk/service/apiresult.h"
#include "skydesk/service/formbody.h"
#include "skydesk/service/libcurl.h"
#include "tests/skydesk/service/testsupport.h"
#include "tests/support/waitfor.h"

// posix_spawn gets this environment, so the child inherits SKYDESK_CA_BUNDLE set by the test.
extern char** environ;

namespace {

TEST(TestServiceProgram, ServesTheDemoAccountUntilTerminated) {
    testsupport::ScopedEnv ca("SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem");
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child except the write end, which the file action
    // copies onto its standard output.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char program[] = TESTSERVICE_PROGRAM;
    char demo[] = "--demo";
    char* argv[] = {program, demo, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so the read end sees end of file once the child's output
    // closes, and a read cannot hang on the parent's own copy.
    close(out[1]);

    std::FILE* lines = fdopen(out[0], "r");
    int port = 0;
    int uploadPort = 0;
    // Reading the "ready" line waits until the service announces both ports, so the sign-in below
    // cannot race its start.
    ASSERT_EQ(std::fscanf(lines, "ready %d %d", &port, &uploadPort), 2);
    EXPECT_GT(port, 0);
    EXPECT_GT(uploadPort, 0);
    EXPECT_NE(port, uploadPort);

    auto signIn = [&](const std::wstring& password) {
        auto request =
            Clibcurl::Create("https://localhost:" + std::to_string(port), 0, "/api/qvt/front_user_login");
        if (request == nullptr) {
            ADD_FAILURE() << "no request made";
            return std::make_pair(false, std::string());
        }
        std::string reply;
        EXPECT_EQ(request->postMsg(FormBody().add("username", L"demo").add("password", password), reply), 0);
        return std::make_pair(ApiResult(reply).m_bOk, request->lastCookieValue());
    };
    auto [ok, session] = signIn(L"demo1234");
    EXPECT_TRUE(ok);
    // A working sign-in hands out a session id of 32 characters.
    EXPECT_EQ(session.size(), 32u);
    EXPECT_FALSE(signIn(L"wrong").first);

    // The service must end by itself on SIGTERM with exit status 0, and WaitChild fails the test
    // if it does not.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(testsupport::WaitChild(pid, status)) << "the service did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Closing the stream also closes the pipe's read end.
    std::fclose(lines);
}

}  // namespace
