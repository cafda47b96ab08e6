// The device page: the device rows, their groups, viewers, uploads and actions.

#include "skydesk/ui/mainwnd.h"

void CMainWnd::OnDeviceTabNotify(dui::TNotifyUI&, const std::wstring&, const std::wstring&, bool&) {}

void CMainWnd::OnDevicesResult(dui::WPARAM, dui::LPARAM) {}

void CMainWnd::OnPlayResult(dui::WPARAM, dui::LPARAM) {}

void CMainWnd::OnRebootResult(dui::WPARAM, dui::LPARAM) {}

void CMainWnd::ShowGroupDevices(int) {}
