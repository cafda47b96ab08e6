#include "stream/log.h"

#include "platform/base/debugoutput.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

// The message part of a line: vsnprintf into a buffer of this size keeps at most 2,047
// characters, so one runaway message cannot make a line of unbounded length.
constexpr size_t kMessageBuffer = 2048;
// Header widths, so that messages line up in a column whether or not the file part is present.
constexpr int kWideHeader = 60;
constexpr int kShortHeader = 38;

// The first line of a file that starts afresh after older lines were dropped.
constexpr char kDroppedLine[] = "日志超过 %zu MB, 此前的 %zu 行已删除.";

const char* LevelWord(int level) {
    if (level == LOG_LEVEL_ERROR) return "ERROR";
    if (level == LOG_LEVEL_DEBUG) return "DEBUG";
    return "INFO";
}

std::string OlderName(const std::string& name) {
    return name + ".1";
}

std::string TimeText() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char date[32] = {};
    strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    long long micros = (static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec) % 1000000;
    char text[48] = {};
    snprintf(text, sizeof text, "%s.%06lld", date, micros);
    return text;
}

// The header, left-justified in its column, the message and a newline.
std::string Line(int level, const char* file, int line, const char* message) {
    // Appended piece by piece: g++ 12 at -O2 warns (falsely) about "literal" + std::string.
    std::string header = "[";
    header += TimeText();
    header += "][";
    header += LevelWord(level);
    header += "]";
    int width = kShortHeader;
    if (file != nullptr && line > 0) {
        header += "[" + std::string(file) + "][" + std::to_string(line) + "]";
        width = kWideHeader;
    }
    if (header.size() < static_cast<size_t>(width)) header.append(width - header.size(), ' ');
    return header + message + "\n";
}

}  // namespace

CLogBase::~CLogBase() {
    if (file_.is_open()) file_.close();
}

bool CLogBase::OpenFile(const std::string& name) {
    maxLevel_ = LOG_LEVEL_INFO;
    fileEnabled_ = true;
    if (!name.empty() && !file_.is_open()) {
        file_.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
        // Older lines beside it are of an earlier run.
        std::error_code ignored;
        std::filesystem::remove(OlderName(name), ignored);
        fileName_ = name;
        fileBytes_ = fileLines_ = olderLines_ = 0;
    }
    return file_.is_open();
}

void CLogBase::WriteToFile(const std::string& text) {
    if (fileBytes_ > 0 && fileBytes_ + text.size() > kLogFileLimit) {
        file_.close();
        std::error_code failed;
        std::filesystem::rename(fileName_, OlderName(fileName_), failed);
        // Without the older file the lines of this one go.
        const size_t dropped = failed ? fileLines_ : olderLines_;
        if (!failed) olderLines_ = fileLines_;
        file_.open(fileName_, std::ios::out | std::ios::trunc | std::ios::binary);
        fileBytes_ = fileLines_ = 0;
        if (!file_.is_open()) return;
        if (dropped > 0) {
            char message[128] = {};
            snprintf(message, sizeof message, kDroppedLine, kLogFileLimit >> 20, dropped);
            WriteToFile(Line(LOG_LEVEL_INFO, nullptr, 0, message));
        }
    }
    file_ << text;
    file_.flush();
    fileBytes_ += text.size();
    ++fileLines_;
}

void CLogBase::Write(int level, const char* file, int line, const char* format, ...) {
    std::lock_guard<std::mutex> lock(mutex_);
    level_ = level;
    if (level > maxLevel_) return;

    char message[kMessageBuffer] = {};
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::string text = Line(level, file, line, message);
    platform::OutputDebugString(text);
    if (fileEnabled_ && file_.is_open()) WriteToFile(text);
}
