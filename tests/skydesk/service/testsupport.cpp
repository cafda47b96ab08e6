/*
 * Test helpers built on POSIX calls. TempFolder makes a unique folder with mkdtemp and removes the
 * whole tree when it ends. CapturedTrace points standard error at a mkstemp file until text()
 * restores it and reads the file back, and its destructor calls text() for the same effect.
 * ScopedEnv saves a variable's previous value, then puts it back or unsets it at the end. ReadAll
 * and WriteAll move a file's bytes unchanged, in binary mode.
 */
#include "tests/skydesk/service/testsupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/base/debugoutput.h"

namespace testsupport {

TempFolder::TempFolder() {
    // mkdtemp replaces the X's in place and creates the folder with owner-only access.
    char pattern[] = "/tmp/skydesk-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The trailing "/" lets callers append a file name directly.
    path_ = std::string(pattern) + "/";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // This overload reports errors in the code and does not throw, which keeps a destructor that
    // fails to remove files from ending the program.
    std::filesystem::remove_all(path_, ignored);
}

CapturedTrace::CapturedTrace() {
    char pattern[] = "/tmp/skydesk-trace-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    file_ = pattern;
    // Pending output is flushed before stderr is redirected, so text written earlier reaches the
    // real stderr and not the capture.
    platform::FlushDebugOutput();
    std::fflush(stderr);
    savedFd_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    // After dup2, stderr holds the file open, so this descriptor is no longer needed.
    close(fd);
}

std::string CapturedTrace::text() {
    // Only the first call restores stderr and reads the file. Later calls, and the destructor
    // after an explicit text(), return the cached text.
    if (!text_) {
        platform::FlushDebugOutput();
        std::fflush(stderr);
        dup2(savedFd_, STDERR_FILENO);
        close(savedFd_);
        savedFd_ = -1;
        text_ = ReadAll(file_);
        std::remove(file_.c_str());
    }
    return *text_;
}

CapturedTrace::~CapturedTrace() {
    text();
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The previous value is saved before any change, so the destructor can restore it or unset a
    // variable that was absent.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // trunc replaces any earlier content and does not append to it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace testsupport
