/*
 * Provides Linux file and folder helpers over POSIX calls. They locate the program, the per-user
 * data folder and a private runtime folder from the environment, with fallbacks. Whole files are
 * read and written in two ways. WriteFileAtomic writes a temporary beside the target and renames
 * it, so the target holds either the old or the new bytes. WriteWholeFile truncates in place and
 * removes the file when writing fails. OpenFolder keeps a folder descriptor so later writes
 * resolve a bare name against that folder through openat. Failures come back as bool or
 * WholeFileWrite, with errno kept from the failing call where the code saves it.
 */
#include "platform/base/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// An empty path becomes "/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// HOME wins when set and non-empty, then the password entry for the real user id. If getpwuid_r
// fails, finds no entry or the 16384-byte buffer is too small, the result is "/tmp".
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    std::vector<char> buffer(16384);
    passwd pw;
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result) return pw.pw_dir;
    return "/tmp";
}

}  // namespace

// readlink writes no terminating NUL, so the string is built from the returned length. An empty
// string means the link could not be read.
std::string ProgramPath() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

// Computed once. Example: "/usr/bin/prog" gives "/usr/bin/"; an empty ProgramPath gives "./".
std::string ProgramFolder() {
    // Never destroyed: a thread still at work while the process ends (a job, a child's waiter)
    // may look for a program beside this one after the exit has destroyed the other statics.
    static const std::string* const folder = new std::string([] {
        std::string path = ProgramPath();
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    }());
    return *folder;
}

// A relative XDG_DATA_HOME is ignored, as the variable must start with '/'.
std::string LocalAppDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return WithSlash(xdg);
    return HomeFolder() + "/.local/share/";
}

// CreateFolder's result is ignored, so the returned path may not exist if creation failed.
std::string SkydeskDataFolder() {
    std::string folder = LocalAppDataFolder() + "Skydesk/";
    CreateFolder(folder);
    return folder;
}

// Returns an empty string when neither XDG_RUNTIME_DIR (absolute and an existing folder) nor a
// private /tmp/skydesk-<uid> can be used.
std::string RuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/' && FolderExists(xdg)) return WithSlash(xdg);
    std::string folder = "/tmp/skydesk-" + std::to_string(getuid());
    // EEXIST is accepted because the folder may remain from an earlier run; the checks below
    // decide whether it may be used. lstat does not follow a symlink, so a link planted in its
    // place fails S_ISDIR.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    // Someone else may have made it first to read or plant our sockets: use it only when it is ours
    // and closed to others.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 0077) != 0)
        return {};
    return folder + "/";
}

// stat follows symlinks; anything that is not a folder, sockets and devices included, counts as a
// file.
bool FileExists(std::string_view path) {
    struct stat st;
    return stat(std::string(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::string_view path) {
    struct stat st;
    return stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates missing parents first, deepest last. Example: "a/b/c/" is trimmed to "a/b/c", then "a",
// "a/b" and "a/b/c" are made as needed. "/" stays "/" and is found existing. EEXIST is tolerated
// for a folder made by someone else meanwhile, and the final check confirms it really is a folder.
// mode applies to every level created, subject to the umask.
bool CreateFolder(std::string_view path, unsigned mode) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return false;
    if (FolderExists(p)) return true;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreateFolder(p.substr(0, slash), mode)) return false;
    if (mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return false;
    return FolderExists(p);
}

// lstat means a symlink itself is removed, never its target; folders are refused.
bool DeleteFile(std::string_view path) {
    std::string p(path);
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(p.c_str()) == 0;
}

// bytes is left untouched on failure, and errno from the failed read survives the close.
bool ReadFile(std::string_view path, std::string& bytes) {
    int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    bytes = std::move(out);
    return true;
}

// The temporary lies in the target's folder, so rename stays on one filesystem and replaces the
// target in one step. fchmod gives the exact mode, which the umask does not reduce. On any failure
// the temporary is removed and the target keeps its old content.
bool WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode) {
    std::string target(path);
    std::string temp = target + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // close runs even after a failed write, and its own error also fails the whole write.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

namespace {

// A write that returns 0 counts as failure, so the loop cannot spin forever.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A whole file written at `folder` (a folder's descriptor, or AT_FDCWD for a path of its own).
WholeFileWrite WriteWholeFileAt(int folder, const char* name, std::string_view bytes, unsigned mode) {
    // O_TRUNC empties an existing file before writing, so a failed write loses its old content as
    // well. mode is used only when the file is created.
    int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return WholeFileWrite::kOpenFailed;
    bool ok = WriteAll(fd, bytes);
    // errno is saved before close and unlinkat can change it, and it is restored for the caller.
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return WholeFileWrite::kDone;
    unlinkat(folder, name, 0);
    errno = error;
    return WholeFileWrite::kWriteFailed;
}

}  // namespace

WholeFileWrite WriteWholeFile(std::string_view path, std::string_view bytes, unsigned mode) {
    return WriteWholeFileAt(AT_FDCWD, std::string(path).c_str(), bytes, mode);
}

// The open error is kept so that each later WriteWholeFile can report why the folder was unusable.
OpenFolder::OpenFolder(std::string_view path) : m_path(WithSlash(std::string(path))) {
    m_fd = open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) m_openError = errno;
}

OpenFolder::~OpenFolder() {
    if (m_fd >= 0) close(m_fd);
}

WholeFileWrite OpenFolder::WriteWholeFile(std::string_view name, std::string_view bytes,
                                          unsigned mode) const {
    // Only a name of this folder: a path would leave it.
    if (m_fd < 0 || name.empty() || name.find('/') != std::string_view::npos) {
        errno = m_fd < 0 ? m_openError : EINVAL;
        return WholeFileWrite::kOpenFailed;
    }
    return WriteWholeFileAt(m_fd, std::string(name).c_str(), bytes, mode);
}

// True only for a regular file whose permission bits equal mode exactly and whose size and content
// equal bytes. Example: for "abc" up to 4 bytes are read; a file of 4 bytes gives done 4, not 3,
// and so false.
bool FileHolds(std::string_view path, std::string_view bytes, unsigned mode) {
    int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == mode &&
                st.st_size == static_cast<off_t>(bytes.size());
    // One byte more than expected is read, so a file that grew meanwhile does not count as equal.
    std::string content(bytes.size() + 1, '\0');
    size_t done = 0;
    while (same) {
        ssize_t n = read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) same = false;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        if (done == content.size()) break;
    }
    close(fd);
    return same && done == bytes.size() && std::string_view(content.data(), done) == bytes;
}

// Both '/' and '\\' end a folder part: "a\\b/c.txt" gives "c.txt", and a trailing slash gives an
// empty name.
std::string_view FileNamePart(std::string_view path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace platform
