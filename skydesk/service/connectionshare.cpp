#include "skydesk/service/connectionshare.h"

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

// The longest wait for the connection before the multi handle is asked again; its own timers
// (the transfer's time-outs) shorten it.
constexpr int kWaitMilliseconds = 1000;

}  // namespace

CURLcode ConnectionShare::Perform(CURL* handle) {
    if (m_pMulti == nullptr || curl_multi_add_handle(m_pMulti, handle) != CURLM_OK)
        return curl_easy_perform(handle);
    CURLcode result = CURLE_OK;
    bool done = false;
    int running = 0;
    CURLMcode code = curl_multi_perform(m_pMulti, &running);
    while (code == CURLM_OK) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_pMulti, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        code = curl_multi_wait(m_pMulti, nullptr, 0, kWaitMilliseconds, nullptr);
        if (code == CURLM_OK) code = curl_multi_perform(m_pMulti, &running);
    }
    curl_multi_remove_handle(m_pMulti, handle);
    if (done) return result;
    // What curl_easy_perform answers when its multi handle fails.
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}
