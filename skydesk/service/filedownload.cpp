/*
 * Downloads that replace a target only after a completed transfer. DownloadToFile builds a
 * Clibcurl, optionally hooks up libcurl progress, and hands it to DownloadReplacing, which writes
 * a part file of its own and renames it over the target. DownloadSmallFile keeps the reply in
 * memory, up to kSmallFileLimit, and writes it in one call.
 */
#include "skydesk/service/filedownload.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/base/folders.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/libcurl.h"
#include "skydesk/service/transferprogress.h"

int DownloadReplacing(Clibcurl& request, const std::string& target) {
    // An empty target skips the part file and its rename, and the call's result is returned
    // unchanged.
    if (target.empty()) return request.downloadFile(target, "");
    // A part file of this download's own: two downloads of one target (the avatar fetched again
    // while the last fetch still runs) would otherwise write into one file, and the second to
    // finish would find it renamed away and fail after mixing its bytes into the picture.
    static std::atomic<uint64_t> downloads{0};
    // The process id keeps processes apart and the atomic counter keeps concurrent downloads
    // apart: target "a.png" in process 412 with counter 3 gives "a.png.part-412-3".
    std::string part = target + ".part-" + std::to_string(static_cast<long long>(getpid())) + "-" +
                       std::to_string(downloads.fetch_add(1));
    int result = request.downloadFile(part, "");
    // Only a finished transfer is moved into place. A failed rename is reported as -1, so the
    // caller never counts an unreplaced target as done.
    if (result == 0 && std::rename(part.c_str(), target.c_str()) != 0) {
        DebugLogA("downloadFile rename error(%d), %s\n", errno, target.c_str());
        result = -1;
    }
    // This runs on every failure, a failed rename included, so no part file is left behind.
    if (result != 0) std::remove(part.c_str());
    return result;
}

namespace {

// One open, write and close: thousands of icons are written one after another.
bool WriteWhole(const platform::OpenFolder& folder, const std::string& name, const std::string& bytes) {
    switch (folder.WriteWholeFile(name, bytes)) {
        case platform::WholeFileWrite::kDone:
            return true;
        case platform::WholeFileWrite::kOpenFailed:
            DebugLogA("downloadFile open file error(%d), %s%s\n", errno, folder.Path().c_str(), name.c_str());
            return false;
        case platform::WholeFileWrite::kWriteFailed:
            // This breaks to the write-error line below, which also catches any value outside the
            // three cases.
            break;
    }
    DebugLogA("downloadFile write error(%d), %s%s\n", errno, folder.Path().c_str(), name.c_str());
    return false;
}

}  // namespace

DownloadOutcome DownloadSmallFile(const std::string& baseUrl, const std::string& path,
                                  const platform::OpenFolder& folder, const std::string& name,
                                  ConnectionShare* share) {
    DownloadOutcome outcome;
    std::unique_ptr<Clibcurl> curl = Clibcurl::Create(baseUrl, 0, path, share);
    if (curl == nullptr) {
        outcome.initFailed = true;
        return outcome;
    }
    std::string bytes;
    outcome.transfer = curl->downloadBytes(bytes, kSmallFileLimit);
    // A reply that arrived whole but cannot be written is reported as -1, like any other local
    // failure.
    if (outcome.transfer == 0 && !WriteWhole(folder, name, bytes)) outcome.transfer = -1;
    if (outcome.transfer != 0) DebugLogA("Curl Perform FAILED,Error:%d\n", outcome.transfer);
    return outcome;
}

DownloadOutcome DownloadToFile(const std::string& baseUrl, const std::string& path, const std::string& target,
                               TransferProgress* progress, ConnectionShare* share) {
    DownloadOutcome outcome;
    std::unique_ptr<Clibcurl> curl = Clibcurl::Create(baseUrl, 0, path, share);
    if (curl == nullptr) {
        outcome.initFailed = true;
        return outcome;
    }
    if (progress != nullptr) {
        // libcurl calls no transfer-info callback until this is cleared. `progress` is used during
        // the transfer, so it must outlive the DownloadReplacing call.
        curl_easy_setopt(curl->handle(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl->handle(), CURLOPT_XFERINFOFUNCTION, &TransferProgress::Callback);
        curl_easy_setopt(curl->handle(), CURLOPT_XFERINFODATA, progress);
    }
    outcome.transfer = DownloadReplacing(*curl, target);
    if (outcome.transfer != 0) DebugLogA("Curl Perform FAILED,Error:%d\n", outcome.transfer);
    return outcome;
}
