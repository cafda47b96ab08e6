// The window's messages that the toolkit does not handle itself: menu commands, the tray icon and
// the result messages of the client manager's jobs. The frame's own (the start-up job, the tray,
// the sign-out) are handled here; every other result is handed to the page that shows it, whose
// file holds its clicks and its results side by side.
//
// A job waits in SendMessage while its message is handled, so the manager's records can be read
// here; the lParam text lives on the job's stack and is read during the call only. A result can
// arrive after the sign-out emptied the lists or after a refresh replaced them: every device index
// and every list row a message names is checked before it is used, and a stale one is dropped.

#include <string>

#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// The sign-out ends the session and empties its lists while it serves the reports of the jobs
// still running. What those report belongs to the session being ended: it is dropped, rather than
// shown as a page or a box the user can no longer act on. The sign-out's own result goes through,
// and so do the start-up job's (an update belongs to the program, not to the session), the menus
// and the tray icon.
bool BelongsToTheSession(unsigned uMsg) {
    switch (uMsg) {
        case win::WM_COMMAND:
        case win::WM_DROPFILES:
        case WM_TRAY_NOTIFY:
        case WM_API_STARTUP:
        case WM_API_LOGOUT:
            return false;
        default:
            return true;
    }
}

}  // namespace

void CMainWnd::OnDownloadProgress(int percent) {
    m_pProOfDownload->SetValue(percent);
    m_pLabOfDownload->SetText(L"已完成更新 " + std::to_wstring(percent) + L"% ...");
}

void CMainWnd::OnStartupResult(dui::WPARAM code, const wchar_t* text) {
    switch (code) {
        case kStartupDone:
            m_bStartupDone = true;
            // The sign-in boxes and "登录" were off while the job ran; "登录" gets the focus the
            // window gave it when it was made.
            SetStartupRunning(false);
            m_pBtnOfLogin->SetFocus();
            RestoreRememberedLogin();
            break;
        case kStartupUpToDate:
            break;
        case kStartupDatabaseFailed:
        case kStartupInstallerStarted:
            win::PostQuitMessage(0);
            break;
        case kStartupUpdateFound:
            m_pTabOfMainWnd->SelectItem(kPageDownload);
            break;
        case kStartupUpdateFailed:
            ErrorBox(text);
            m_pTabOfMainWnd->SelectItem(kPageSignIn);
            break;
        default:
            ErrorBox(text);
            break;
    }
}

dui::LRESULT CMainWnd::HandleCustomMessage(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam,
                                           bool& bHandled) {
    bHandled = false;
    // Results only come from the manager's jobs; before it exists nothing is theirs.
    if (!m_pClientManager && uMsg != win::WM_COMMAND) return 0;
    if (m_bSigningOut && BelongsToTheSession(uMsg)) return 0;
    switch (uMsg) {
        // --- The frame ---
        case win::WM_COMMAND:
            OnCommand(static_cast<unsigned>(win::LOWORD(wParam)));
            break;
        case win::WM_DROPFILES:
            break;
        case WM_TRAY_NOTIFY:
            if (lParam == win::WM_LBUTTONUP || lParam == win::WM_LBUTTONDBLCLK) {
                win::ShowWindow(m_hWnd, win::SW_SHOW);
            } else if (lParam == win::WM_RBUTTONUP) {
                ShowSettingsMenu();
            }
            break;
        case WM_API_STARTUP:
            // Progress comes many times during the download; the cursor ends at the first message.
            EndWait();
            if (wParam == kStartupUpdateProgress) {
                OnDownloadProgress(static_cast<int>(lParam));
            } else {
                OnStartupResult(wParam, ResultText(lParam));
            }
            break;
        case WM_API_SESSION_ENDED:
            SessionRule(ResultText(lParam));
            break;
        case WM_API_LOGOUT:
            EndWait();
            // A session the service had already ended is not told about twice.
            if (m_pClientManager->m_userInfo.m_nLoginState != kLoginStateSignedOut)
                SessionRule(ResultText(lParam));
            break;

        // --- The pages: each page's results in its own file ---
        case WM_API_CAPTCHA:
        case WM_API_LOGIN_READY:
        case WM_API_LOGIN:
        case WM_API_AGENT_LOGIN:
            OnSignInPageResults(uMsg, wParam, lParam);  // signpage.cpp
            break;
        case WM_API_REGISTER:
        case WM_API_NAME_CHECKED:
        case WM_API_PHONE_CHECKED:
        case WM_API_SMS_CHECKED:
        case WM_API_SMS_SENT:
            bHandled = OnSignupPageResults(uMsg, wParam, lParam);  // signuppage.cpp
            break;
        case WM_API_USER_INFO:
        case WM_API_USER_UPDATED:
            OnAccountPageResults(uMsg, wParam, lParam);  // accountpage.cpp
            break;
        case WM_API_DEVICES:
        case WM_API_PLAY:
        case WM_API_REBOOT:
        case WM_API_DEVICE_UPLOAD:
        case WM_API_DEVICE_UPLOAD_PROGRESS:
            OnDevicePageResults(uMsg, wParam, lParam);  // devicepage.cpp
            break;
        case WM_API_GROUPS_SAVED:
            OnGroupsSaved(wParam, ResultText(lParam));  // groupeditor.cpp
            break;
        case WM_API_RECHARGE_ARGS:
        case WM_API_BUY_LIST:
        case WM_API_COUPONS:
        case WM_API_RECORDS:
        case WM_API_ORDER:
            OnBuyPageResults(uMsg, wParam, lParam);  // buypage.cpp
            break;
        case WM_API_MESSAGES:
            OnMessagesResult(wParam, ResultText(lParam));  // notifypage.cpp
            break;
        case WM_API_APPS:
        case WM_API_INSTALL:
        case WM_API_APK_UPLOAD:
        case WM_API_INSTALL_LIST:
            OnAppPageResults(uMsg, wParam, lParam);  // apppage.cpp
            break;
        case WM_API_CLOUD_UPLOAD:
        case WM_API_CLOUD_UPLOAD_PROGRESS:
        case WM_API_FILES:
            OnFilePageResults(uMsg, wParam, lParam);  // filepage.cpp
            break;
        default:
            break;
    }
    return 0;
}
