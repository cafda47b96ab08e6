// The sign-in page: the sign-in boxes, the remembered login, the captcha and the sign-in result.

#include "skydesk/ui/mainwnd.h"

void CMainWnd::OnSignTabNotify(dui::TNotifyUI&, const std::wstring&, const std::wstring&, bool&) {}

void CMainWnd::Login() {}

void CMainWnd::OnLoginResult(const wchar_t*) {}
