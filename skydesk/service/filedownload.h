#pragma once
// Downloads of the jobs (the avatar picture, the installer) that replace their target only when
// they completed: the bytes go to a part file of the download's own
// ("<target>.part-<process>-<number>"), which is renamed over the target once the transfer ended
// with 200, and removed otherwise. So an error page or half a file never takes the place of a good
// picture or installer, and two downloads of one target never write into the same file. No cookie
// is read or kept.

#include <cstddef>
#include <string>

class Clibcurl;
class ConnectionShare;
namespace platform {
class OpenFolder;
}
struct TransferProgress;

// Clibcurl::downloadFile's result (0 success, -1 local failure, else the HTTP status); -1 also
// when the finished file cannot be moved into place.
int DownloadReplacing(Clibcurl& request, const std::string& target);

struct DownloadOutcome {
    bool initFailed = false;  // no request object or no handle: nothing was sent
    int transfer = -1;
};

// One download as a job makes it: a Clibcurl for `baseUrl` + `path` (port 0, no credentials),
// progress reported through `progress` when given, over a connection of `share` when given, with
// the log lines every job writes.
DownloadOutcome DownloadToFile(const std::string& baseUrl, const std::string& path, const std::string& target,
                               TransferProgress* progress = nullptr, ConnectionShare* share = nullptr);

// The same for a small file (an app's icon) that the catalogue sync fetches by the thousand: the
// reply is held in memory and the file `name` of `folder` written only once it arrived whole with
// 200 (one file made instead of a part file and its rename); nothing is written otherwise, and a
// file that cannot be written whole is removed. A reply over kSmallFileLimit fails.
inline constexpr size_t kSmallFileLimit = 8u << 20;
DownloadOutcome DownloadSmallFile(const std::string& baseUrl, const std::string& path,
                                  const platform::OpenFolder& folder, const std::string& name,
                                  ConnectionShare* share = nullptr);
