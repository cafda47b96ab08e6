#include "skydesk/service/connectionshare.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>

#include "platform/base/socketwait.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/libcurl.h"

ConnectionShare::ConnectionShare() {
    Clibcurl::GlobalInit();
    m_pShare = curl_share_init();
    if (m_pShare == nullptr) {
        DebugLogA("curl share init failure\n");
        return;
    }
    for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
        if (curl_share_setopt(m_pShare, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
            DebugLogA("curl share setopt failure (%d)\n", static_cast<int>(data));
        }
    }
    m_pMulti = curl_multi_init();
    if (m_pMulti != nullptr) {
        curl_multi_setopt(m_pMulti, CURLMOPT_SOCKETFUNCTION, &ConnectionShare::OnSocket);
        curl_multi_setopt(m_pMulti, CURLMOPT_SOCKETDATA, this);
    }
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    m_bOpenSsl = version != nullptr && version->ssl_version != nullptr &&
                 std::strncmp(version->ssl_version, "OpenSSL/", 8) == 0;
}

ConnectionShare::~ConnectionShare() {
    // A handle that used the share must be gone before the share is.
    if (m_pSpare != nullptr) curl_easy_cleanup(m_pSpare);
    if (m_pMulti != nullptr) curl_multi_cleanup(m_pMulti);
    if (m_pShare != nullptr) curl_share_cleanup(m_pShare);
}

CURL* ConnectionShare::TakeHandle() {
    CURL* handle = m_pSpare;
    m_pSpare = nullptr;
    return handle != nullptr ? handle : curl_easy_init();
}

void ConnectionShare::GiveBack(CURL* handle) {
    if (handle == nullptr) return;
    if (m_pSpare != nullptr) {
        curl_easy_cleanup(handle);
        return;
    }
    // The cookies this request read or received stay with it: the next request (perhaps one
    // without the session's cookie file) starts from none, as on a new handle. A reset keeps the
    // cookies and would drop the list of cookie files without freeing it, so both go first.
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    curl_easy_reset(handle);
    m_pSpare = handle;
}

namespace {

// The longest wait for a connection before libcurl is asked again; its own timers (the
// transfer's time-outs) shorten it.
constexpr int kWaitMilliseconds = 1000;
// Read-ahead data is handed to libcurl without a wait only this many times in a row: each
// hand-out either takes a record or leaves the TLS layer waiting for the socket, so a longer run
// means something else is wrong, and a wait on the socket is the safe way on.
constexpr int kMaxHandOutsInARow = 1000;

CURLcode FailureOf(CURLMcode code) {
    // What curl_easy_perform answers when its multi handle fails.
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

}  // namespace

int ConnectionShare::OnSocket(CURL*, curl_socket_t socket, int what, void* share, void*) {
    std::vector<Watched>& watched = static_cast<ConnectionShare*>(share)->m_watched;
    auto known = std::find_if(watched.begin(), watched.end(),
                              [socket](const Watched& entry) { return entry.socket == socket; });
    if (what == CURL_POLL_REMOVE) {
        if (known != watched.end()) watched.erase(known);
    } else if (known != watched.end()) {
        known->what = what;
    } else {
        watched.push_back({socket, what});
    }
    return 0;
}

CURLcode ConnectionShare::Perform(CURL* handle) {
    if (m_pMulti == nullptr || curl_multi_add_handle(m_pMulti, handle) != CURLM_OK)
        return curl_easy_perform(handle);
    CURLcode result = Drive(handle);
    curl_multi_remove_handle(m_pMulti, handle);
    return result;
}

bool ConnectionShare::HandOutReadAhead(CURL* handle, int& running, CURLMcode& code) {
    if (!m_bOpenSsl) return false;
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
        info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr)
        return false;
    SSL* ssl = static_cast<SSL*>(info->internals);
    // From now on the connection's TLS layer fills its buffer from whatever the socket holds.
    SSL_set_read_ahead(ssl, 1);
    // Nothing buffered, or no more than the start of a record: only the socket can go on.
    if (SSL_has_pending(ssl) == 0 || SSL_want_read(ssl) != 0) return false;
    bool handed = false;
    for (size_t i = 0; i < m_watched.size() && code == CURLM_OK; ++i) {
        if ((m_watched[i].what & CURL_POLL_IN) == 0) continue;
        handed = true;
        code = curl_multi_socket_action(m_pMulti, m_watched[i].socket, CURL_CSELECT_IN, &running);
    }
    return handed;
}

CURLcode ConnectionShare::Drive(CURL* handle) {
    int running = 0;
    int handOuts = 0;
    std::vector<platform::SocketWait>& waits = m_waits;
    CURLMcode code = curl_multi_socket_action(m_pMulti, CURL_SOCKET_TIMEOUT, 0, &running);
    while (code == CURLM_OK) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_pMulti, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) return message->data.result;
        }
        if (running == 0) break;
        if (handOuts < kMaxHandOutsInARow && HandOutReadAhead(handle, running, code)) {
            ++handOuts;
            continue;
        }
        handOuts = 0;
        long timeout = -1;
        curl_multi_timeout(m_pMulti, &timeout);
        if (timeout == 0) {
            code = curl_multi_socket_action(m_pMulti, CURL_SOCKET_TIMEOUT, 0, &running);
            continue;
        }
        waits.clear();
        for (const Watched& entry : m_watched) {
            if ((entry.what & CURL_POLL_INOUT) == 0) continue;
            platform::SocketWait wait;
            wait.socket = static_cast<int>(entry.socket);
            wait.read = (entry.what & CURL_POLL_IN) != 0;
            wait.write = (entry.what & CURL_POLL_OUT) != 0;
            waits.push_back(wait);
        }
        const int limit =
            timeout < 0 || timeout > kWaitMilliseconds ? kWaitMilliseconds : static_cast<int>(timeout);
        const int ready = platform::WaitForSockets(waits.data(), waits.size(), limit);
        if (ready == 0) {
            code = curl_multi_socket_action(m_pMulti, CURL_SOCKET_TIMEOUT, 0, &running);
            continue;
        }
        for (platform::SocketWait& wait : waits) {
            int events = 0;
            if (wait.readable) events |= CURL_CSELECT_IN;
            if (wait.writable) events |= CURL_CSELECT_OUT;
            // A wait that failed as a whole counts against every socket: libcurl ends what it
            // cannot go on with instead of being asked again and again.
            if (wait.failed || ready < 0) events |= CURL_CSELECT_ERR;
            if (events == 0) continue;
            const auto socket = static_cast<curl_socket_t>(wait.socket);
            code = curl_multi_socket_action(m_pMulti, socket, events, &running);
            // libcurl was told; a failed socket it still lists is not waited on again, or every
            // wait would end at once on it.
            if ((events & CURL_CSELECT_ERR) != 0) OnSocket(handle, socket, CURL_POLL_REMOVE, this, nullptr);
            if (code != CURLM_OK) break;
        }
    }
    return FailureOf(code);
}
