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
}

ConnectionShare::~ConnectionShare() {
    if (m_pShare != nullptr) curl_share_cleanup(m_pShare);
}
