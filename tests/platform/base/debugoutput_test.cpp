#include "platform/base/debugoutput.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/waitfor.h"

extern char** environ;

namespace {

// Standard error pointed at a file of its own for the fixture's life; what was written is read
// back after the output was flushed.
class DebugOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::FlushDebugOutput();
        std::fflush(stderr);
        char pattern[] = "/tmp/debugoutput-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        path_ = pattern;
        saved_ = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    void TearDown() override {
        Restore();
        std::remove(path_.c_str());
    }
    void Restore() {
        if (saved_ < 0) return;
        platform::FlushDebugOutput();
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::string Written() {
        Restore();
        std::FILE* file = std::fopen(path_.c_str(), "rb");
        std::string text;
        if (file == nullptr) return text;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
        return text;
    }

    std::string path_;
    int saved_ = -1;
};

// Checks that `text` holds exactly `lines` lines "thread T line I" for each of `threads` threads,
// whole and in each thread's order; the first fault found, or an empty text.
std::string CheckNumberedLines(const std::string& text, int threads, int lines) {
    std::map<int, int> next;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        int thread = -1;
        int index = -1;
        char tail = 0;
        if (std::sscanf(line.c_str(), "thread %d line %d%c", &thread, &index, &tail) != 2 || thread < 0 ||
            thread >= threads)
            return "a broken line: \"" + line + "\"";
        if (index != next[thread]) return "out of order: \"" + line + "\"";
        ++next[thread];
    }
    for (int t = 0; t < threads; ++t) {
        if (next[t] != lines)
            return "thread " + std::to_string(t) + " wrote " + std::to_string(next[t]) + " of " +
                   std::to_string(lines) + " lines";
    }
    return "";
}

TEST_F(DebugOutputTest, TextsFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 5000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                platform::OutputDebugString("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                            "\n");
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(CheckNumberedLines(Written(), kThreads, kLines), "");
}

TEST_F(DebugOutputTest, WideTextIsWrittenAsUtf8AndFlushWritesWhatWaits) {
    platform::OutputDebugString(std::wstring_view(L"caf\u00e9 \u4e91\n"));
    platform::OutputDebugString(std::string_view("plain\n"));
    EXPECT_EQ(Written(), "caf\xc3\xa9 \xe4\xba\x91\nplain\n");
}

// A forked child does not write again the texts its parent still held, and writes its own.
TEST_F(DebugOutputTest, AForkedChildWritesOnlyItsOwnTexts) {
    for (int i = 0; i < 200; ++i) platform::OutputDebugString("parent " + std::to_string(i) + "\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The leak check of a sanitized build at exit cannot run in the child of a many-threaded
        // process: the child ends at once.
        platform::OutputDebugString(std::string_view("child\n"));
        platform::FlushDebugOutput();
        _exit(0);
    }
    int status = 0;
    ASSERT_TRUE(testsupport::WaitChild(child, status)) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(status));
    const std::string text = Written();
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "parent " + std::to_string(i) + "\n";
    // The child's line may come before, among or after the parent's.
    const size_t childLine = text.find("child\n");
    ASSERT_NE(childLine, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, childLine) + text.substr(childLine + 6), expected);
}

// The child's environment: this one's, with a sanitized build's leak check at exit off. That check
// takes long enough for the writer thread to empty its buffer by chance; without it the process
// ends right after its last text, and only the writing at exit saves what waits.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    bool sanitizerOptions = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
        if (env.back().rfind("ASAN_OPTIONS=", 0) == 0) {
            env.back() += ":detect_leaks=0";
            sanitizerOptions = true;
        }
    }
    if (!sanitizerOptions) env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
}

// A process writes every text it was given before it ends, however it ends normally.
TEST(DebugOutputExit, EveryTextIsWrittenBeforeTheProcessEnds) {
    constexpr int kThreads = 3;
    constexpr int kLines = 20000;
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    for (const char* end : {"return", "exit"}) {
        SCOPED_TRACE(end);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string threads = std::to_string(kThreads);
        const std::string lines = std::to_string(kLines);
        char* argv[] = {const_cast<char*>(DEBUGOUTPUT_CHILD), const_cast<char*>(threads.c_str()),
                        const_cast<char*>(lines.c_str()), const_cast<char*>(end), nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, DEBUGOUTPUT_CHILD, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        ASSERT_EQ(spawned, 0);
        // Read until the child closes its end; one that hangs is given up at the limit, and killed.
        std::string text;
        char buffer[65536];
        const bool closed = testsupport::WaitFor(
            [&] {
                pollfd ready{out[0], POLLIN, 0};
                while (poll(&ready, 1, 0) > 0) {
                    const ssize_t n = read(out[0], buffer, sizeof buffer);
                    if (n <= 0) return true;
                    text.append(buffer, static_cast<size_t>(n));
                }
                return false;
            },
            testsupport::kChildEndLimit);
        close(out[0]);
        EXPECT_TRUE(closed) << "the child's output never ended";
        int status = 0;
        ASSERT_TRUE(testsupport::WaitChild(pid, status)) << "the child did not end";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(CheckNumberedLines(text, kThreads, kLines), "");
    }
}

}  // namespace
