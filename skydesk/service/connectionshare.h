#pragma once
// ConnectionShare: what the requests of one job hand on to each other. A job that sends many
// requests one after another (the catalogue sync: every app page and every icon) would otherwise
// pay, per request, a new TCP and TLS handshake and a new libcurl handle (with its own wake-up
// pipe and caches). The share keeps the connections, TLS sessions and resolved names, and the
// easy handle of the last request, reset, for the next. What goes on the wire per request stays
// the same; cookies are never shared: a handle goes back without any.
//
// The requests also run through one multi handle of the share instead of the easy interface's
// own: a transfer starts at once and waits only on its connection, where the easy interface
// first polls an extra wake-up socket before every request and with every wait. The share drives
// that handle itself (libcurl's socket interface): libcurl reports which socket wants what, the
// share waits on it once and tells libcurl what is ready, so libcurl does not poll the socket
// again before it reads. The TLS layer of a connection then reads whatever the socket holds in
// one go (a reply's header and body records together) instead of a record header and a record
// at a time; what it has read ahead but not yet handed out is handed out before the next wait,
// because the socket no longer shows it.
//
// One job, one thread: the share has no lock and must not be used by two threads at once. It
// outlives every request made with it (the requests are done before the job drops it).

#include <curl/curl.h>

#include <vector>

#include "platform/base/socketwait.h"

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

    // Runs the handle's transfer to its end, as curl_easy_perform does, through the share's multi
    // handle (through curl_easy_perform when the share has none).
    CURLcode Perform(CURL* handle);

private:
    // A socket libcurl wants watched, and for what (CURL_POLL_IN, _OUT or _INOUT).
    struct Watched {
        curl_socket_t socket;
        int what;
    };
    static int OnSocket(CURL* handle, curl_socket_t socket, int what, void* share, void* socketData);
    CURLcode Drive(CURL* handle);
    // Hands libcurl what the TLS layer of the handle's connection read ahead of it; false when
    // it holds nothing (or the connection is no TLS one).
    bool HandOutReadAhead(CURL* handle, int& running, CURLMcode& code);

    CURLSH* m_pShare = nullptr;
    CURLM* m_pMulti = nullptr;
    CURL* m_pSpare = nullptr;
    std::vector<Watched> m_watched;
    std::vector<platform::SocketWait> m_waits;  // kept for its capacity: one wait per turn
    // Whether libcurl's TLS layer is OpenSSL, the one whose connections read ahead.
    bool m_bOpenSsl = false;
};
