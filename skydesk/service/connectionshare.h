#pragma once
// ConnectionShare: what the requests of one job hand on to each other. A job that sends many
// requests one after another (the catalogue sync: every app page and every icon) would otherwise
// pay, per request, a new TCP and TLS handshake and a new libcurl handle (with its own wake-up
// pipe and caches). The share keeps the connections, TLS sessions and resolved names, and the
// easy handle of the last request, reset, for the next. What goes on the wire per request stays
// the same; cookies are never shared: a handle goes back without any.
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

    // An easy handle for the next request: the one the last request gave back, or a new one
    // (null when libcurl cannot make one). It comes with libcurl's default options and no cookie.
    CURL* TakeHandle();
    // The request is done with its handle: its cookies are dropped and its options reset, and it
    // is kept for the next request (its connection stays in the share).
    void GiveBack(CURL* handle);

private:
    CURLSH* m_pShare = nullptr;
    CURL* m_pSpare = nullptr;
};
