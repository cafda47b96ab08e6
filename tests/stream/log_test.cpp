/*
 * Checks the logger's line layout, its level filter, message cutting, reopening, thread safety,
 * output before a file is opened, the file-name macros and the size cap that rolls a full file
 * into one older file. Each test writes through a CLog specialisation of its own, so no test sees
 * another's open file or counters. Tests read the written file back line by line and match each
 * line against a regex built from the 28-character time pattern. StderrCapture redirects standard
 * error around the code whose debugger output is checked.
 */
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
class CapLog : public CLog<CapLog> {};

std::string TempPath(const std::string& name) {
    // The process id in the name keeps two test runs that share a temp directory from writing to
    // the same file.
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
    // Each regex metacharacter is prefixed with a backslash, since "$&" in the replacement stands
    // for the whole match; for example "x.cpp" becomes "x\.cpp".
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Captures what a block writes to standard error, the debugger output of this build.
class StderrCapture {
public:
    StderrCapture() : path_(TempPath("stderr")) {
        // Pending debugger output and buffered stderr are flushed first, so text written before
        // the capture does not land in the capture file.
        platform::FlushDebugOutput();
        fflush(stderr);
        // The original descriptor 2 is kept so Finish can put it back.
        saved_ = dup(STDERR_FILENO);
        FILE* file = fopen(path_.c_str(), "w");
        dup2(fileno(file), STDERR_FILENO);
        // Closing the FILE is fine here because dup2 has already given descriptor 2 its own
        // reference to the file.
        fclose(file);
    }
    std::string Finish() {
        platform::FlushDebugOutput();
        fflush(stderr);
        // Restoring comes after both flushes, so everything the block wrote reaches the capture
        // file before it is read.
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
        // Only levels at or below INFO are expected in the file; the -1 case counts as written and
        // is printed as INFO.
        if (c.level <= LOG_LEVEL_INFO) written.push_back(&c);
    }
    std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        const Case& c = *written[i];
        // Worked example: "[ERROR][tcpconnect.cpp][120]" is 28 characters, giving a 56-character
        // header and 4 spaces of padding to reach 60. Headers without file and line are "[INFO]"
        // or "[ERROR]", padded to 38. The 80-character file name gives a 92-character header, so
        // the padding is 0 and the message follows straight after it.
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
    // 38 is the 28-character time, the 6-character "[INFO]" and 4 spaces of padding. The message
    // text starts there and must hold exactly 2047 characters.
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
    // Opening the file truncates the old contents.
    EXPECT_EQ(ReadAll(path), "");
    ReopenLog::Instance().Write(LOG_LEVEL_INFO, nullptr, 0, "first");
    // The second OpenFile still returns true, but the log keeps writing to the first file and
    // never creates the other one.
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
    // No file is open for this tag, so the line can only appear in the captured stderr, with the
    // same layout as a file line.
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
    // Each payload is one letter repeated 100 times, so a line holding text from two threads fails
    // this pattern.
    std::regex pattern("^" + kTimePattern + R"(\[INFO\]\[t\.cpp\]\[\d+\] +(a{100}|b{100}|c{100}|d{100})$)");
    for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, pattern)) << line;
    fs::remove(path);
}

TEST(CLog, MacrosNameTheBareSourceFile) {
    // Both forward slashes and backslashes count as separators, and a name without either comes
    // back unchanged.
    EXPECT_STREQ(LogFileName("/a/b/playerclient.cpp"), "playerclient.cpp");
    EXPECT_STREQ(LogFileName("C:\\src\\stream\\log.cpp"), "log.cpp");
    EXPECT_STREQ(LogFileName("plain.cpp"), "plain.cpp");
    StderrCapture capture;
    LOG_INFO("macro %s", "line");
    std::string out = capture.Finish();
    // The macro must report the bare name of this source file, without its directory.
    EXPECT_NE(out.find("[INFO][log_test.cpp]["), std::string::npos) << out;
}

// A log written in a loop keeps its newest lines within the limit, the lines before them in one
// older file, and says at the top of the file that older lines were dropped; an older file of an
// earlier run goes when the log opens.
TEST(CLog, AFullFileStartsAfreshAndKeepsOneOlderFile) {
    const std::string path = TempPath("cap");
    const std::string older = path + ".1";
    {
        std::ofstream stale(older);
        stale << "a line of an earlier run\n";
    }
    ASSERT_TRUE(CapLog::Instance().OpenFile(path));
    // Opening removes a stale ".1" file left by an earlier run before anything is written.
    EXPECT_FALSE(fs::exists(older));
    // Three and a half times the limit: the file starts afresh three times.
    const std::string payload(1000, 'p');
    // Each line is about the payload size plus 60 bytes: 28 time, 18 header and 14 padding make
    // 60, then the number and a space. Dividing 3.5 times the limit by 1060 gives a line count
    // that overflows the file three times.
    const int lines = static_cast<int>(kLogFileLimit * 7 / 2 / (payload.size() + 60));
    // The capture keeps the mirrored lines, several megabytes of them, out of the test output;
    // Finish's text is thrown away.
    StderrCapture capture;  // the same lines go to the debugger output
    for (int i = 1; i <= lines; ++i)
        CapLog::Instance().Write(LOG_LEVEL_INFO, "cap.cpp", 9, "%d %s", i, payload.c_str());
    capture.Finish();

    EXPECT_LE(fs::file_size(path), kLogFileLimit);
    EXPECT_LE(fs::file_size(older), kLogFileLimit);
    const std::regex numbered("^" + kTimePattern + R"(\[INFO\]\[cap\.cpp\]\[9\] +(\d+) p{1000}$)");
    const std::regex dropped("^" + kTimePattern + R"(\[INFO\] +日志超过 4 MB, 此前的 (\d+) 行已删除\.$)");
    // Each file: the note, then lines in order, without a gap.
    const auto numbers = [&](const std::vector<std::string>& file) {
        std::vector<int> out;
        std::smatch m;
        EXPECT_FALSE(file.empty());
        // Returning early avoids reading file[0] of an empty file after the failure has been
        // recorded.
        if (file.empty()) return out;
        EXPECT_TRUE(std::regex_match(file[0], m, dropped)) << file[0];
        for (size_t i = 1; i < file.size(); ++i) {
            EXPECT_TRUE(std::regex_match(file[i], m, numbered)) << file[i].substr(0, 80);
            out.push_back(std::stoi(m[1]));
            if (out.size() > 1) {
                EXPECT_EQ(out.back(), out[out.size() - 2] + 1);
            }
        }
        return out;
    };
    const std::vector<int> kept = numbers(ReadLines(older));
    const std::vector<int> newest = numbers(ReadLines(path));
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(newest.empty());
    EXPECT_EQ(newest.back(), lines);
    // Numbering runs on across the two files, so no line is lost or repeated at the last
    // roll-over.
    EXPECT_EQ(newest.front(), kept.back() + 1);
    // Most of the limit is kept in each file.
    EXPECT_GT(newest.back() - kept.front(), lines / 3);
    fs::remove(path);
    fs::remove(older);
}

}  // namespace
