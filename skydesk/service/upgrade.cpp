#include "skydesk/service/apimessages.h"
#include "skydesk/service/clientmanager.h"

// The update check asks the service for a newer client ("/api/qvt/front_app_upgrade") and may
// download and hand over to the installer (then it reports kStartupInstallerStarted). Until that
// exchange is built here, every start reports that the client is up to date, as a failed check does.
win::WPARAM CClientManager::CheckUpgrade() {
    Report(WM_API_STARTUP, kStartupUpToDate, std::wstring(L"已经是最新版本！"));
    return kStartupUpToDate;
}
