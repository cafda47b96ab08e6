/*
 * Keeps one lock file per name in the runtime folder and holds it with an exclusive, non-blocking
 * flock. EncodeObjectName turns the name into a safe file-name part, and the destructor gives the
 * lock up by closing the descriptor.
 */
#include "platform/win/namedmutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/folders.h"

namespace win {

// Writes each byte outside the plain set as % followed by two uppercase hex digits, so "a b/c"
// becomes "a%20b%2Fc" and no name can add a folder to the path.
std::string EncodeObjectName(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '{' || c == '}';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // "." and ".." would name folders, not lock files.
    if (out == "." || out == "..") out = "%2E" + out.substr(1);
    return out;
}

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name, bool* alreadyExisted) {
    if (alreadyExisted) *alreadyExisted = false;
    std::string folder = platform::RuntimeFolder();
    if (folder.empty()) return nullptr;
    std::string path = folder + "mutex-" + EncodeObjectName(name) + ".lock";
    // O_CLOEXEC keeps child processes from inheriting the descriptor, and with it the lock;
    // O_NOFOLLOW refuses a symbolic link placed at this path.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    int r;
    while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // EWOULDBLOCK means another holder has the lock; that case still returns a mutex, with Held
    // false.
    if (r != 0 && errno != EWOULDBLOCK) {
        close(fd);
        return nullptr;
    }
    bool held = r == 0;
    if (!held && alreadyExisted) *alreadyExisted = true;
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd, held));
}

NamedMutex::~NamedMutex() {
    // Closing the descriptor releases the lock; the file stays, so a later holder never races with
    // its removal.
    close(fd_);
}

}  // namespace win
