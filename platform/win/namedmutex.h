#pragma once
// A named mutex for "one instance per user": a lock file in the runtime folder, held with flock
// while the NamedMutex lives. The kernel releases it when the process dies, so a crashed instance
// never blocks the next start.
//
// Usage (start-up):
//     bool existed = false;
//     auto mutex = NamedMutex::Create("{31c8...}", &existed);
//     if (existed) { /* another instance runs */ }

#include <memory>
#include <string>
#include <string_view>

namespace win {

class NamedMutex {
public:
    // Null when the lock file cannot be made. *alreadyExisted is true when another holder (another
    // process, or another NamedMutex of this one) has the name; the mutex returned then does not
    // hold it.
    static std::unique_ptr<NamedMutex> Create(std::string_view name, bool* alreadyExisted);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    bool Held() const { return held_; }

private:
    NamedMutex(int fd, bool held) : fd_(fd), held_(held) {}
    int fd_;
    bool held_;
};

// The file name part for a name (characters other than letters, digits, '-', '_', '.', '{' and
// '}' are written as %XX), shared with filemapping.h.
std::string EncodeObjectName(std::string_view name);

}  // namespace win
