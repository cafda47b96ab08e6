/*
 * Finds the folder to put in front of adb. RunningAdbFolders scans /proc for processes whose
 * executable file is named adb. GetAdbPrefix prefers the first of those, then a bundled copy
 * beside the program, then the first executable adb on PATH, and otherwise falls back to the
 * bundled folder. Each result ends with '/' and is converted from UTF-8 to wide text.
 */
#include "common/adbprefix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/base/folders.h"
#include "platform/base/textconv.h"

namespace {

constexpr std::string_view kAdbName = "adb";
constexpr std::string_view kBundledFolder = "android/";

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    // stat follows links, S_ISREG rejects a folder named adb, and access checks the execute right
    // for the real user.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ExeOf(const std::string& pid) {
    const std::string link = "/proc/" + pid + "/exe";
    std::string target(4096, '\0');
    const ssize_t n = readlink(link.c_str(), target.data(), target.size());
    // readlink writes no terminating zero and fills the whole buffer when the target may be cut
    // short, so a result of 4096 bytes is treated like a failure.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
    target.resize(static_cast<size_t>(n));
    return target;
}

std::string OnPath() {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest = path;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty()) continue;  // the current folder is never searched
        if (folder.back() != '/') folder += '/';
        if (IsExecutableFile(folder + std::string(kAdbName))) return folder;
    }
    return {};
}

}  // namespace

std::vector<std::string> RunningAdbFolders() {
    std::vector<long> pids;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            // Only names made wholly of digits count as processes; a name such as "self" yields no
            // number and is skipped.
            if (pid > 0 && end && *end == '\0') pids.push_back(pid);
        }
        closedir(proc);
    }
    // readdir's order is unspecified; sorting makes front() in GetAdbPrefix the lowest process id.
    std::sort(pids.begin(), pids.end());
    std::vector<std::string> folders;
    for (long pid : pids) {
        // Other users' programs and ended ones cannot be read; both are of no use here.
        const std::string exe = ExeOf(std::to_string(pid));
        if (exe.empty() || exe.front() != '/') continue;
        const size_t slash = exe.rfind('/');
        if (std::string_view(exe).substr(slash + 1) != kAdbName) continue;  // also " (deleted)"
        folders.push_back(exe.substr(0, slash + 1));
    }
    return folders;
}

std::wstring GetAdbPrefix() {
    const std::vector<std::string> running = RunningAdbFolders();
    if (!running.empty()) return platform::Utf8ToWide(running.front());
    const std::string bundled = platform::ProgramFolder() + std::string(kBundledFolder);
    if (IsExecutableFile(bundled + std::string(kAdbName))) return platform::Utf8ToWide(bundled);
    const std::string onPath = OnPath();
    if (!onPath.empty()) return platform::Utf8ToWide(onPath);
    return platform::Utf8ToWide(bundled);
}
