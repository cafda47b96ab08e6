// The app market page: the catalogue lists, tags, the install list and APK uploads.

#include "skydesk/ui/mainwnd.h"

void CMainWnd::OnAppTabNotify(dui::TNotifyUI&, const std::wstring&, const std::wstring&, bool&) {}

void CMainWnd::BuildAppIcons() {}

void CMainWnd::BuildAppTiles() {}

void CMainWnd::BuildAppTags(int) {}

void CMainWnd::BuildInstallList() {}
