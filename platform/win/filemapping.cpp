#include "platform/win/filemapping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "platform/base/folders.h"
#include "platform/win/namedmutex.h"

namespace win {

namespace {

// A block belongs to the user's session, as the named mutexes and the window sockets do, which live
// in its runtime folder: processes of one session (Skydesk and the Tilewall it starts) share it, and
// another session of the same user (another desktop, a test run beside this one) has its own. The
// object itself stays in /dev/shm, in memory only, as it may hold a session id: its name carries a
// hash of the runtime folder's path.
std::string SessionTag() {
    const std::string folder = platform::RuntimeFolder();
    if (folder.empty()) return {};
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : folder) hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text) + "-";
}

std::string ObjectName(std::string_view name) {
    return "/sky-" + std::to_string(getuid()) + "-" + SessionTag() + EncodeObjectName(name);
}

// Only an object of ours with no rights for others is used: /dev/shm is shared by every user.
bool Ours(int fd, struct stat* st) {
    return fstat(fd, st) == 0 && st->st_uid == getuid() && (st->st_mode & 0077) == 0;
}

int Flock(int fd, int op) {
    int r;
    while ((r = flock(fd, op)) != 0 && errno == EINTR) {
    }
    return r;
}

// The creator holds an exclusive lock on the object for its life. Someone probing with a shared
// lock that succeeds has found an object whose creator is gone.
bool CreatorAlive(int fd) {
    if (Flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    Flock(fd, LOCK_UN);
    return false;
}

}  // namespace

FileMapping::~FileMapping() {
    if (creator_) shm_unlink(object_.c_str());
    close(fd_);
}

std::unique_ptr<FileMapping> CreateFileMapping(std::string_view name, size_t size, bool* alreadyExisted) {
    if (alreadyExisted) *alreadyExisted = false;
    if (size == 0) return nullptr;
    std::string object = ObjectName(name);
    // A few rounds: a reader's brief probe lock can make our exclusive lock fail once.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        struct stat st;
        if (!Ours(fd, &st)) {
            close(fd);
            return nullptr;
        }
        if (Flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Ours now: new, or left by a creator that died. Start from zero bytes either way.
            if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
                close(fd);
                return nullptr;
            }
            return std::unique_ptr<FileMapping>(new FileMapping(fd, object, size, true, true));
        }
        if (errno != EWOULDBLOCK) {
            close(fd);
            return nullptr;
        }
        if (CreatorAlive(fd)) {
            if (alreadyExisted) *alreadyExisted = true;
            return std::unique_ptr<FileMapping>(
                new FileMapping(fd, object, static_cast<size_t>(st.st_size), false, true));
        }
        close(fd);
        std::this_thread::yield();
    }
    return nullptr;
}

std::unique_ptr<FileMapping> OpenFileMapping(DWORD access, std::string_view name) {
    bool writable = (access & FILE_MAP_WRITE) != 0;
    std::string object = ObjectName(name);
    int fd = shm_open(object.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct stat st;
    if (!Ours(fd, &st) || st.st_size == 0 || !CreatorAlive(fd)) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileMapping>(
        new FileMapping(fd, object, static_cast<size_t>(st.st_size), false, writable));
}

MappedView MapViewOfFile(const FileMapping& mapping, DWORD access) {
    bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && !mapping.Writable()) return {};
    void* p =
        mmap(nullptr, mapping.Size(), PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, mapping.Fd(), 0);
    if (p == MAP_FAILED) return {};
    return MappedView(p, mapping.Size());
}

MappedView::~MappedView() {
    if (data_) munmap(data_, size_);
}

MappedView::MappedView(MappedView&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    if (this != &other) {
        if (data_) munmap(data_, size_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

}  // namespace win
