#pragma once
// Self-update: at start the client asks the service for a newer version; when there is one it
// downloads the installer into the data folder, hands over to a small script that waits until
// this program has ended and then starts the installer, and quits.
//
// The service offers no signature for its installer; what protects it is where it may come from
// (https on the service's own host, redirects to https only) and that only a completed download
// is ever started.

#include <cstdint>
#include <string>

// The downloaded installer and the hand-over script, in the data folder.
inline constexpr const char* kUpgradeInstallerName = "updata.exe";
inline constexpr const char* kUpgradeScriptName = "updata.sh";

// The upgrade reply's payload; a key that is missing or of another kind keeps the default.
struct UpgradeInfo {
    bool upgrade = false;  // "upgrade": a number other than 0
    int32_t version = 0;   // "version": the leading decimal digits of the text
    std::string url;       // "url": the installer's full address
};

// True when `url` is an https address on the host of `serviceBase` (the host compared without
// regard to case; a user name or password in front of the host does not count as the host).
bool IsServiceHostAddress(const std::string& url, const std::string& serviceBase);

// The hand-over script: run in `folder`, it waits while the process `pid` is alive, checking once
// a second, then starts `installer` in its place.
std::string UpgradeHandoverScript(const std::string& folder, long pid, const std::string& installer);

// Writes the script as <folder>updata.sh and starts it with /bin/sh, detached from this program's
// input and output, with `folder` as working folder. False when it cannot be written or started.
bool StartUpgradeHandover(const std::string& folder, long pid, const std::string& installer);
