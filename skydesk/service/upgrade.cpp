/*
 * Asks the service whether a newer client exists, downloads its installer into the data folder,
 * and starts a shell script that waits for this process to exit before running the installer.
 * CheckUpgrade drives the steps and reports each one as WM_API_STARTUP. DownloadUpgrade fetches
 * and checks the file. StartUpgradeHandover writes and launches the script that
 * UpgradeHandoverScript builds. An installer address is accepted only over https from the same
 * host as the service base.
 */
#include "skydesk/service/upgrade.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/base/folders.h"
#include "platform/win/commandline.h"
#include "platform/win/process.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/filedownload.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/servicecall.h"
#include "skydesk/service/settings.h"
#include "skydesk/service/transferprogress.h"

namespace {

constexpr const wchar_t* kTextUpToDate = L"已经是最新版本！";
constexpr const wchar_t* kTextDownloaded = L"下载完成！";
constexpr const wchar_t* kTextUpdateFailed = L"获取新版本失败！";

// The scheme and host of an address as libcurl reads it; false when it is no address.
bool SchemeAndHost(const std::string& address, std::string& scheme, std::string& host) {
    // curl_url_cleanup frees the parsed handle on every return, including the early ones.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (url == nullptr || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return false;
    char* part = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
    // Each part libcurl returns is a separate allocation, freed with curl_free once it has been
    // copied.
    scheme = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
    host = part;
    curl_free(part);
    // An address with an empty host also counts as no address.
    return !host.empty();
}

// A text in single quotes for the shell: nothing in it is expanded; a quote inside is closed,
// escaped and reopened.
std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // For example, it's becomes 'it'\''s', which the shell reads back as it's.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

bool IsServiceHostAddress(const std::string& url, const std::string& serviceBase) {
    std::string scheme, host, serviceScheme, serviceHost;
    if (!SchemeAndHost(url, scheme, host) || !SchemeAndHost(serviceBase, serviceScheme, serviceHost))
        return false;
    return strcasecmp(scheme.c_str(), "https") == 0 && strcasecmp(host.c_str(), serviceHost.c_str()) == 0;
}

std::string UpgradeHandoverScript(const std::string& folder, long pid, const std::string& installer) {
    // The script polls once a second until the process with this pid has ended, then replaces
    // itself with the installer. If the folder cannot be entered, it exits without starting
    // anything.
    return "#!/bin/sh\n"
           "cd " +
           ShellQuoted(folder) +
           " || exit 1\n"
           "while kill -0 " +
           std::to_string(pid) +
           " 2>/dev/null\n"
           "do\n"
           "sleep 1\n"
           "done\n"
           "exec " +
           ShellQuoted(installer);
}

bool StartUpgradeHandover(const std::string& folder, long pid, const std::string& installer) {
    std::string script = folder + kUpgradeScriptName;
    if (!platform::WriteFileAtomic(script, UpgradeHandoverScript(folder, pid, installer), 0700)) {
        DebugLogA("StartUpgradeHandover cannot write %s\n", script.c_str());
        return false;
    }
    // The script outlives this program: it must hold none of its terminal or pipes.
    int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0) return false;
    win::ProcessOptions options;
    options.workingFolder = folder;
    options.inputFd = nothing;
    options.outputFd = nothing;
    int error = 0;
    win::Process process = win::CreateProcess(
        win::JoinCommandLine(std::vector<std::string>{"/bin/sh", script}), options, &error);
    // Closed here whether or not the process started; the child gets it as its input and output
    // through the options.
    close(nothing);
    if (!process.Valid()) {
        DebugLogA("StartUpgradeHandover cannot start %s (%d)\n", script.c_str(), error);
        return false;
    }
    return true;
}

bool ApiResult::ParseUpgradeInfo(UpgradeInfo& info) const {
    if (m_pData == nullptr) return false;
    const cJSON* upgrade = cJSON_GetObjectItem(m_pData, "upgrade");
    // Any nonzero number means an update is offered. A missing or non-numeric field leaves info's
    // value unchanged.
    if (cJSON_IsNumber(upgrade)) info.upgrade = upgrade->valuedouble != 0;
    const cJSON* version = cJSON_GetObjectItem(m_pData, "version");
    if (cJSON_IsString(version) && version->valuestring != nullptr)
        info.version = StringToInt(version->valuestring);
    const cJSON* url = cJSON_GetObjectItem(m_pData, "url");
    if (cJSON_IsString(url) && url->valuestring != nullptr) info.url = url->valuestring;
    // Returns true whenever a payload exists, even one with none of the three fields.
    return true;
}

win::WPARAM CClientManager::CheckUpgrade() {
    std::wstring parts;
    int own = GetVersionNumber(parts);
    ServiceRequest request("/api/qvt/front_app_upgrade", "front_app_upgrade");
    // The service is told this client's version as a single number; "type" is a fixed raw value.
    request.body.leadingSeparator().addRaw("type", "21").addRaw("version", std::to_string(own));
    ServiceOutcome outcome = CallService(request);

    // A check that failed counts as no update: the user sees nothing. Equal versions do not update.
    UpgradeInfo info;
    // With an own version of 105, a reply with upgrade 1 and version 106 continues. Version 105 or
    // 104, upgrade 0, or a failed call all report that the client is up to date.
    if (!outcome.ok() || !outcome.reply->ParseUpgradeInfo(info) || !info.upgrade || own >= info.version) {
        Report(WM_API_STARTUP, kStartupUpToDate, std::wstring(kTextUpToDate));
        return kStartupUpToDate;
    }
    if (!IsServiceHostAddress(info.url, ServiceBaseUrl())) {
        DebugLogA("CheckUpgrade: the installer is not offered over https from the service's host\n");
        Report(WM_API_STARTUP, kStartupUpdateFailed, std::wstring(kTextUpdateFailed));
        return kStartupUpdateFailed;
    }
    // The window learns that an update was found before the download starts. Progress then arrives
    // as WM_API_STARTUP with kStartupUpdateProgress as its wParam.
    Report(WM_API_STARTUP, kStartupUpdateFound, std::wstring());
    if (!DownloadUpgrade(info.url)) {
        Report(WM_API_STARTUP, kStartupUpdateFailed, std::wstring(kTextUpdateFailed));
        return kStartupUpdateFailed;
    }
    Report(WM_API_STARTUP, kStartupInstallerStarted, std::wstring(kTextDownloaded));
    // This process keeps running; the script holds the installer back until it exits.
    return kStartupInstallerStarted;
}

bool CClientManager::DownloadUpgrade(const std::string& url) {
    std::string folder = platform::SkydeskDataFolder();
    std::string installer = folder + kUpgradeInstallerName;
    TransferProgress progress{WM_API_STARTUP, kStartupUpdateProgress, TransferProgress::Direction::Download};
    DownloadOutcome outcome = DownloadToFile(url, "", installer, &progress);
    // Any nonzero transfer code fails the upgrade.
    if (outcome.transfer != 0) return false;
    // A 200 without a byte (a misconfigured mirror) is no installer: started, it would do nothing
    // while this program quits as if the update were on its way.
    struct stat st;
    if (stat(installer.c_str(), &st) != 0 || st.st_size == 0) {
        DebugLogA("DownloadUpgrade: %s arrived empty\n", installer.c_str());
        std::remove(installer.c_str());
        return false;
    }
    // Reached only with a non-empty file on disk.
    if (chmod(installer.c_str(), 0700) != 0) {
        DebugLogA("DownloadUpgrade cannot make %s executable\n", installer.c_str());
        return false;
    }
    // Passing this process's own pid makes the script wait until this program has exited.
    return StartUpgradeHandover(folder, static_cast<long>(getpid()), installer);
}
