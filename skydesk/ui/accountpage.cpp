// The account page: the user's profile, avatar and password.

#include "skydesk/ui/mainwnd.h"

void CMainWnd::OnAccountTabNotify(dui::TNotifyUI&, const std::wstring&, const std::wstring&, bool&) {}

void CMainWnd::RequestUserInfo() {}

void CMainWnd::OnUserInfoResult(dui::WPARAM, const wchar_t*) {}
