#include "skydesk/service/filedownload.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "skydesk/service/connectionshare.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/libcurl.h"
#include "skydesk/service/transferprogress.h"

int DownloadReplacing(Clibcurl& request, const std::string& target) {
    if (target.empty()) return request.downloadFile(target, "");
    std::string part = target + ".part";
    int result = request.downloadFile(part, "");
    if (result == 0 && std::rename(part.c_str(), target.c_str()) != 0) {
        DebugLogA("downloadFile rename error(%d), %s\n", errno, target.c_str());
        result = -1;
    }
    if (result != 0) std::remove(part.c_str());
    return result;
}

DownloadOutcome DownloadToFile(const std::string& baseUrl, const std::string& path, const std::string& target,
                               TransferProgress* progress, ConnectionShare* share) {
    DownloadOutcome outcome;
    std::unique_ptr<Clibcurl> curl(new (std::nothrow) Clibcurl(baseUrl, 0, "", ""));
    if (curl == nullptr) {
        DebugLogA("New Clibcurl FAILED!\n");
        outcome.initFailed = true;
        return outcome;
    }
    curl->m_pCurl = curl_easy_init();
    if (curl->m_pCurl == nullptr) {
        DebugLogA("curl easy init failure \n");
        DebugLogA("Curl init FAILED,Error:%d\n", -1);
        outcome.initFailed = true;
        return outcome;
    }
    curl->m_sPath = path;
    if (share != nullptr) curl->shareConnections(share->Handle());
    if (progress != nullptr) {
        curl_easy_setopt(curl->m_pCurl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl->m_pCurl, CURLOPT_XFERINFOFUNCTION, &TransferProgress::Callback);
        curl_easy_setopt(curl->m_pCurl, CURLOPT_XFERINFODATA, progress);
    }
    outcome.transfer = DownloadReplacing(*curl, target);
    if (outcome.transfer != 0) DebugLogA("Curl Perform FAILED,Error:%d\n", outcome.transfer);
    return outcome;
}
