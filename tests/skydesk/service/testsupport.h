#pragma once
// Small fixtures of the service suites: a private temporary folder, the trace output captured
// while a block runs, and environment variables set for one test.

#include <optional>
#include <string>

namespace testsupport {

// A fresh folder under /tmp, removed with everything in it when the object ends.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // With a trailing "/".
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Everything written to standard error (the trace output) while it lives.
class CapturedTrace {
public:
    CapturedTrace();
    ~CapturedTrace();
    CapturedTrace(const CapturedTrace&) = delete;
    CapturedTrace& operator=(const CapturedTrace&) = delete;
    // Stops capturing and returns the text.
    std::string text();

private:
    int savedFd_ = -1;
    std::string file_;
    std::optional<std::string> text_;
};

// Sets (or unsets, for nullopt) an environment variable and restores it at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

}  // namespace testsupport
