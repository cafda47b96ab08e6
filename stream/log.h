#pragma once
// The viewers' file logger. One process-wide instance per tag class: MainLog is the program log,
// LuaLog the script log. Each line goes to the debugger output and, once OpenFile has succeeded,
// to the file as well. Lines from different threads never interleave: Write holds the instance
// mutex for the whole line.

#include <fstream>
#include <mutex>
#include <string>

// A log file is kept below this size: the line that would take it past starts the file afresh, and
// the lines it held move to the file of the same name with ".1" added, replacing the lines there.
// A script that logs in a loop fills no disk: at most twice this is kept.
inline constexpr size_t kLogFileLimit = size_t{4} << 20;

// Levels of a line. Instances write up to INFO; DEBUG lines are dropped.
enum LogLevel : int { LOG_LEVEL_ERROR = 0, LOG_LEVEL_INFO = 1, LOG_LEVEL_DEBUG = 2 };

class CLogBase {
public:
    virtual ~CLogBase();
    CLogBase(const CLogBase&) = delete;
    CLogBase& operator=(const CLogBase&) = delete;

    // Switches file output on and opens the file (truncating it, and removing its older lines of
    // an earlier run) unless one is open already. Returns whether a file is open.
    bool OpenFile(const std::string& name);

    // One line: "[time][LEVEL][file][line]" padded, the printf-formatted message, a newline.
    // `file` is the bare file name of the caller or null; a `line` of 0 leaves the file part out.
    // A file that starts afresh (kLogFileLimit) after older lines were dropped begins with a line
    // that says how many.
    void Write(int level, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

protected:
    CLogBase() = default;

private:
    // Under mutex_: writes text to the file, starting it afresh first when text would take it past
    // kLogFileLimit.
    void WriteToFile(const std::string& text);

    int level_ = LOG_LEVEL_INFO;  // level of the line being written; kept for debugging only
    int maxLevel_ = LOG_LEVEL_INFO;
    bool fileEnabled_ = false;
    std::mutex mutex_;
    std::ofstream file_;
    std::string fileName_;
    size_t fileBytes_ = 0;   // in the file now
    size_t fileLines_ = 0;   // in the file now
    size_t olderLines_ = 0;  // in the ".1" file
};

// Tag classes derive from CLog<Tag>; the singleton is the tag class object itself, so each tag
// is its own log with its own file and mutex.
template <class Tag>
class CLog : public CLogBase {
public:
    static Tag& Instance() {
        static Tag instance;
        return instance;
    }
};

class MainLog : public CLog<MainLog> {};
class LuaLog : public CLog<LuaLog> {};

// The bare name of a source file: everything after its last '/' or '\\'.
constexpr const char* LogFileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

#define LOG_ERROR(...) \
    ::MainLog::Instance().Write(LOG_LEVEL_ERROR, ::LogFileName(__FILE__), __LINE__, __VA_ARGS__)
#define LOG_INFO(...) \
    ::MainLog::Instance().Write(LOG_LEVEL_INFO, ::LogFileName(__FILE__), __LINE__, __VA_ARGS__)
#define LOG_DEBUG(...) \
    ::MainLog::Instance().Write(LOG_LEVEL_DEBUG, ::LogFileName(__FILE__), __LINE__, __VA_ARGS__)
