#include "stream/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/debugoutput.h"

namespace {

namespace fs = std::filesystem;

// Each test writes through a log of its own tag, so every test starts from a fresh instance.
class TableLog : public CLog<TableLog> {};
class LevelLog : public CLog<LevelLog> {};
class LongLog : public CLog<LongLog> {};
class ReopenLog : public CLog<ReopenLog> {};
class ThreadLog : public CLog<ThreadLog> {};
class EarlyLog : public CLog<EarlyLog> {};

std::string TempPath(const std::string& name) {
    return (fs::temp_directory_path() / (name + "." + std::to_string(getpid()) + ".log")).string();
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The time text "[YYYY-MM-DD HH:MM:SS.uuuuuu]" is 28 characters.
const std::string kTimePattern = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\])";

std::string Escape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Captures what a block writes to standard error, the debugger output of this build.
class StderrCapture {
public:
    StderrCapture() : path_(TempPath("stderr")) {
        platform::FlushDebugOutput();
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        FILE* file = fopen(path_.c_str(), "w");
        dup2(fileno(file), STDERR_FILENO);
        fclose(file);
    }
    std::string Finish() {
        platform::FlushDebugOutput();
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::string text = ReadAll(path_);
        fs::remove(path_);
        return text;
    }

private:
    std::string path_;
    int saved_ = -1;
};

TEST(CLog, LineFormatTable) {
    struct Case {
        int level;
        const char* file;
        int line;
        const char* message;
        std::string expectedHeaderTail;  // what follows the time text
        size_t width;                    // the header is padded to this many characters
    };
    const std::string longName(80, 'f');
    const std::vector<Case> cases = {
        {0, "tcpconnect.cpp", 120, "host parse failure!", "[ERROR][tcpconnect.cpp][120]", 60},
        {1, "playerclient.cpp", 7, "ShakeKick, 5", "[INFO][playerclient.cpp][7]", 60},
        {1, nullptr, 7, "no file", "[INFO]", 38},
        {1, "decode.cpp", 0, "line zero", "[INFO]", 38},
        {0, "x.cpp", -3, "negative line", "[ERROR]", 38},
        {-1, "odd.cpp", 1, "negative level reads INFO", "[INFO][odd.cpp][1]", 60},
        {1, longName.c_str(), 99, "long header is not cut", "[INFO][" + longName + "][99]", 60},
    };
    std::string path = TempPath("table");
    ASSERT_TRUE(TableLog::Instance().OpenFile(path));
    std::vector<const Case*> written;
    for (const Case& c : cases) {
        TableLog::Instance().Write(c.level, c.file, c.line, "%s", c.message);
        if (c.level <= LOG_LEVEL_INFO) written.push_back(&c);
    }
    std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        const Case& c = *written[i];
        size_t headerLength = 28 + c.expectedHeaderTail.size();
        size_t padding = headerLength < c.width ? c.width - headerLength : 0;
        std::regex pattern("^" + kTimePattern + Escape(c.expectedHeaderTail) + std::string(padding, ' ') +
                           Escape(c.message) + "$");
        EXPECT_TRUE(std::regex_match(lines[i], pattern)) << "line: '" << lines[i] << "'";
    }
    fs::remove(path);
}

TEST(CLog, DebugAndUnknownHighLevelsAreNotWritten) {
    std::string path = TempPath("level");
    ASSERT_TRUE(LevelLog::Instance().OpenFile(path));
    LevelLog::Instance().Write(LOG_LEVEL_DEBUG, "a.cpp", 1, "debug");
    LevelLog::Instance().Write(7, "a.cpp", 2, "seven");
    LevelLog::Instance().Write(LOG_LEVEL_INFO, "a.cpp", 3, "info");
    std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("info"), std::string::npos);
    fs::remove(path);
}

TEST(CLog, MessageIsCutAt2047CharactersAndStillEndsTheLine) {
    std::string path = TempPath("long");
    ASSERT_TRUE(LongLog::Instance().OpenFile(path));
    std::string message(5000, 'm');
    LongLog::Instance().Write(LOG_LEVEL_INFO, nullptr, 0, "%s", message.c_str());
    LongLog::Instance().Write(LOG_LEVEL_INFO, nullptr, 0, "after");
    std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(38), std::string(2047, 'm'));
    EXPECT_EQ(lines[1].substr(38), "after");
    fs::remove(path);
}

TEST(CLog, OpeningEmptiesAnOldFileAndASecondOpenKeepsTheFirstFile) {
    std::string path = TempPath("reopen");
    std::string other = TempPath("reopen-other");
    {
        std::ofstream old(path);
        old << "old contents\n";
    }
    ASSERT_TRUE(ReopenLog::Instance().OpenFile(path));
    EXPECT_EQ(ReadAll(path), "");
    ReopenLog::Instance().Write(LOG_LEVEL_INFO, nullptr, 0, "first");
    EXPECT_TRUE(ReopenLog::Instance().OpenFile(other));
    ReopenLog::Instance().Write(LOG_LEVEL_INFO, nullptr, 0, "second");
    EXPECT_FALSE(fs::exists(other));
    std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(38), "second");
    fs::remove(path);
}

TEST(CLog, BeforeOpenFileLinesGoOnlyToTheDebuggerOutput) {
    StderrCapture capture;
    EarlyLog::Instance().Write(LOG_LEVEL_ERROR, "early.cpp", 4, "before %d", 1);
    std::string out = capture.Finish();
    EXPECT_TRUE(std::regex_match(
        out, std::regex("^" + kTimePattern + R"(\[ERROR\]\[early\.cpp\]\[4\] +before 1\n$)")))
        << out;
}

TEST(CLog, LinesFromManyThreadsNeverInterleave) {
    std::string path = TempPath("threads");
    ASSERT_TRUE(ThreadLog::Instance().OpenFile(path));
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::string payload(100, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                ThreadLog::Instance().Write(LOG_LEVEL_INFO, "t.cpp", i + 1, "%s", payload.c_str());
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::regex pattern("^" + kTimePattern + R"(\[INFO\]\[t\.cpp\]\[\d+\] +(a{100}|b{100}|c{100}|d{100})$)");
    for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, pattern)) << line;
    fs::remove(path);
}

TEST(CLog, MacrosNameTheBareSourceFile) {
    EXPECT_STREQ(LogFileName("/a/b/playerclient.cpp"), "playerclient.cpp");
    EXPECT_STREQ(LogFileName("C:\\src\\stream\\log.cpp"), "log.cpp");
    EXPECT_STREQ(LogFileName("plain.cpp"), "plain.cpp");
    StderrCapture capture;
    LOG_INFO("macro %s", "line");
    std::string out = capture.Finish();
    EXPECT_NE(out.find("[INFO][log_test.cpp]["), std::string::npos) << out;
}

}  // namespace
