#include "stream/log.h"

#include "platform/base/debugoutput.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

// The message part of a line: vsnprintf into a buffer of this size keeps at most 2,047
// characters, so one runaway message cannot make a line of unbounded length.
constexpr size_t kMessageBuffer = 2048;
// Header widths, so that messages line up in a column whether or not the file part is present.
constexpr int kWideHeader = 60;
constexpr int kShortHeader = 38;

const char* LevelWord(int level) {
    if (level == LOG_LEVEL_ERROR) return "ERROR";
    if (level == LOG_LEVEL_DEBUG) return "DEBUG";
    return "INFO";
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

}  // namespace

CLogBase::~CLogBase() {
    if (file_.is_open()) file_.close();
}

bool CLogBase::OpenFile(const std::string& name) {
    maxLevel_ = LOG_LEVEL_INFO;
    fileEnabled_ = true;
    if (!name.empty() && !file_.is_open())
        file_.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
    return file_.is_open();
}

void CLogBase::Write(int level, const char* file, int line, const char* format, ...) {
    std::lock_guard<std::mutex> lock(mutex_);
    level_ = level;
    if (level > maxLevel_) return;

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

    char message[kMessageBuffer] = {};
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::string text = header + message + "\n";
    platform::OutputDebugString(text);
    if (fileEnabled_ && file_.is_open()) {
        file_ << text;
        file_.flush();
    }
}
