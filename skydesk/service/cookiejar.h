#pragma once
// The session's cookie file ("cookies.txt"). Every session request reads it when its transfer
// starts and writes back what its handle then knows when it is done. Without care a request of an
// old session sends the old cookie after the user has signed out, or writes it back over the
// sign-out's deletion or over the cookie of a new sign-in.
//
// So every request belongs to a session, numbered per jar: the requests of a job to the session
// in which the job was started (JobSession, set on the job's thread), so that a job that waits for
// its list's turn or reads a list page by page stays in its session however long it takes; any
// other request to the session of the moment its transfer starts. Only a request of the current
// session reads or writes the jar, and only while the session is open:
// - a sign-out closes the session as it begins: no request of it reads or writes the jar again,
//   except the sign-out's own request, which still sends the cookie (it reads, never writes);
// - until the next sign-in no request reads or writes it (a deleted jar stays deleted);
// - a sign-in's write opens a new session, so requests that started before it cannot overwrite
//   the new cookie.
// Writes are serialised and replace the file at once; a file that already holds what a write
// would put there, with the jar's mode, is left as it is.

#include <cstdint>
#include <string>
#include <vector>

class CookieJar {
public:
    // The number of the jar's current session.
    static uint64_t Session(const std::string& path);
    // Whether a request of that session may send the cookies the jar holds.
    static bool MayRead(const std::string& path, uint64_t session);
    // Writes the cookie lines (Netscape format, as libcurl lists them) when the request's session
    // is the current one and open, or when the request signs in (`startsSession`); a sign-in's
    // write then opens a new session. False when the write was dropped or failed.
    static bool Save(const std::string& path, uint64_t session, const std::vector<std::string>& lines,
                     bool startsSession);
    // The sign-out has begun: the session's requests may no longer read or write the jar. The
    // file stays for the sign-out's own request.
    static void CloseSession(const std::string& path);
    // Ends the session on the client side: closed as above, and the file deleted.
    static void EndSession(const std::string& path);
};

// The session a job belongs to, for the thread that runs it: set by the job's thread from the
// number its starter took, for as long as the object lives.
class JobSession {
public:
    JobSession(std::string path, uint64_t session);
    ~JobSession();
    JobSession(const JobSession&) = delete;
    JobSession& operator=(const JobSession&) = delete;

    // The session a request of this thread belongs to: the running job's, or the jar's current
    // one when the thread runs no job (or a job of another jar).
    static uint64_t Of(const std::string& path);

private:
    std::string path_;
    uint64_t session_;
    const JobSession* outer_;
};
