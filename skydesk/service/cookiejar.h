#pragma once
// The session's cookie file ("cookies.txt"). Every session request reads it when its transfer
// starts and writes back what its handle then knows when it is done, so without care a request
// of an old session that ends late writes the old cookie back over a sign-out or over the cookie
// of a new sign-in. Here each request notes the jar's generation when its transfer starts; a
// write from an earlier generation is dropped. A sign-out ends a generation (and deletes the
// file); a sign-in's write starts a new one. Writes are serialised and replace the file at once.

#include <cstdint>
#include <string>
#include <vector>

class CookieJar {
public:
    // The generation of the jar at `path` now.
    static uint64_t Generation(const std::string& path);
    // Writes the cookie lines (Netscape format, as libcurl lists them) unless the jar moved past
    // `generation`. A session-starting write then moves it on, so that requests that started
    // before it cannot overwrite the new session's cookie. False when the write was dropped or failed.
    static bool Save(const std::string& path, uint64_t generation, const std::vector<std::string>& lines,
                     bool startsSession);
    // Ends the session on the client side: the file is deleted and no request that started
    // before may write it again.
    static void EndSession(const std::string& path);
};
