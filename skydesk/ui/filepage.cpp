// The cloud disk page: the file list, uploads, deletes and pushes to devices.

#include "skydesk/ui/mainwnd.h"

void CMainWnd::OnFileTabNotify(dui::TNotifyUI&, const std::wstring&, const std::wstring&, bool&) {}

void CMainWnd::RequestFileList() {}

void CMainWnd::BuildFileRows() {}
