#include "skydesk/service/cookiejar.h"

#include <map>
#include <mutex>

#include "platform/base/folders.h"
#include "skydesk/service/helpers.h"

namespace {

constexpr unsigned kJarMode = 0600;

struct JarState {
    uint64_t session = 0;
    // A jar nobody has signed out of yet may hold a session (tests and tools write one), so it
    // starts open.
    bool open = true;
};

std::mutex g_jarMutex;
std::map<std::string, JarState> g_jars;

thread_local const JobSession* t_jobSession = nullptr;

}  // namespace

uint64_t CookieJar::Session(const std::string& path) {
    std::lock_guard lock(g_jarMutex);
    return g_jars[path].session;
}

bool CookieJar::MayRead(const std::string& path, uint64_t session) {
    std::lock_guard lock(g_jarMutex);
    const JarState& jar = g_jars[path];
    return jar.open && session == jar.session;
}

bool CookieJar::Save(const std::string& path, uint64_t session, const std::vector<std::string>& lines,
                     bool startsSession) {
    std::lock_guard lock(g_jarMutex);
    JarState& jar = g_jars[path];
    if (session != jar.session || !(jar.open || startsSession)) {
        DebugLogA("cookie jar of an ended session not written\n");
        return false;
    }
    std::string text = "# Netscape HTTP Cookie File\n";
    for (const auto& line : lines) text += line + "\n";
    // The session cookie is a secret: the file is the user's alone. Most requests end knowing
    // exactly the cookies they read (a sync's hundreds of pages): a file that already holds them,
    // as the user's alone, is left as it is instead of being replaced by an equal copy.
    bool written =
        platform::FileHolds(path, text, kJarMode) || platform::WriteFileAtomic(path, text, kJarMode);
    if (!written) DebugLogA("cookie jar write failed\n");
    if (startsSession) {
        ++jar.session;
        jar.open = true;
    }
    return written;
}

void CookieJar::CloseSession(const std::string& path) {
    std::lock_guard lock(g_jarMutex);
    JarState& jar = g_jars[path];
    ++jar.session;
    jar.open = false;
}

void CookieJar::EndSession(const std::string& path) {
    std::lock_guard lock(g_jarMutex);
    JarState& jar = g_jars[path];
    ++jar.session;
    jar.open = false;
    platform::DeleteFile(path);
}

JobSession::JobSession(std::string path, uint64_t session)
    : path_(std::move(path)), session_(session), outer_(t_jobSession) {
    t_jobSession = this;
}

JobSession::~JobSession() {
    t_jobSession = outer_;
}

uint64_t JobSession::Of(const std::string& path) {
    for (const JobSession* job = t_jobSession; job != nullptr; job = job->outer_) {
        if (job->path_ == path) return job->session_;
    }
    return CookieJar::Session(path);
}
