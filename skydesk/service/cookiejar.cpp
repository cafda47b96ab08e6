#include "skydesk/service/cookiejar.h"

#include <map>
#include <mutex>

#include "platform/base/folders.h"
#include "skydesk/service/helpers.h"

namespace {

std::mutex g_jarMutex;
std::map<std::string, uint64_t> g_generations;

}  // namespace

uint64_t CookieJar::Generation(const std::string& path) {
    std::lock_guard lock(g_jarMutex);
    return g_generations[path];
}

bool CookieJar::Save(const std::string& path, uint64_t generation, const std::vector<std::string>& lines,
                     bool startsSession) {
    std::lock_guard lock(g_jarMutex);
    uint64_t& current = g_generations[path];
    if (generation != current) {
        DebugLogA("cookie jar of an ended session not written\n");
        return false;
    }
    std::string text = "# Netscape HTTP Cookie File\n";
    for (const auto& line : lines) text += line + "\n";
    // The session cookie is a secret: the file is the user's alone.
    bool written = platform::WriteFileAtomic(path, text, 0600);
    if (!written) DebugLogA("cookie jar write failed\n");
    if (startsSession) ++current;
    return written;
}

void CookieJar::EndSession(const std::string& path) {
    std::lock_guard lock(g_jarMutex);
    ++g_generations[path];
    platform::DeleteFile(path);
}
