// The main page's menu and the settings page.

#include "skydesk/ui/mainwnd.h"

void CMainWnd::OnMainTabNotify(dui::TNotifyUI&, const std::wstring&, const std::wstring&, bool&) {}

void CMainWnd::OnSettingTabNotify(dui::TNotifyUI&, const std::wstring&, const std::wstring&, bool&) {}
