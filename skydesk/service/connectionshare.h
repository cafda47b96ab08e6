#pragma once
// ConnectionShare: the connections (with their TLS sessions and resolved names) that the requests
// of one job hand on to each other. A job that sends many requests one after another (the
// catalogue sync: every app page and every icon) would otherwise pay a new TCP and TLS handshake
// per request. What goes on the wire per request stays the same; cookies are never shared.
//
// One job, one thread: the share has no lock and must not be used by two threads at once. It
// outlives every request made with it (the requests are done before the job drops it).

#include <curl/curl.h>

class ConnectionShare {
public:
    ConnectionShare();
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

    // Null when libcurl could not make it: requests then go as if there were none.
    CURLSH* Handle() const { return m_pShare; }

private:
    CURLSH* m_pShare = nullptr;
};
