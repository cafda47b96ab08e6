// The sign-in page: the sign-in boxes, the remembered sign-in, the service's picture captcha, the
// links to the service's site, and what a sign-in result does to the window.

#include <cstdio>

#include "platform/base/profile.h"
#include "platform/dui/text.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shellopen.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/settings.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/rememberedlogin.h"
#include "skydesk/ui/skydeskpaths.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// The pages of TabOfSign.
constexpr int kSignPageSignIn = 0;
constexpr int kSignPageReset = 2;

}  // namespace

void CMainWnd::RememberLogin(const std::wstring& name, const std::wstring& password) {
    const std::string config = SkydeskPaths::ConfigFile();
    platform::WritePrivateProfileString("Login", "remember_pwd", "1", config);
    platform::WritePrivateProfileString("Login", "name", WStringToString(name).c_str(), config);
    // Protected for this user only; a password that cannot be protected is not stored at all.
    platform::WritePrivateProfileString("Login", "pwd", ProtectPassword(password).c_str(), config);
}

void CMainWnd::ForgetLogin() {
    const std::string config = SkydeskPaths::ConfigFile();
    platform::WritePrivateProfileString("Login", "remember_pwd", "0", config);
    platform::WritePrivateProfileString("Login", "name", "", config);
    platform::WritePrivateProfileString("Login", "pwd", "", config);
}

void CMainWnd::OnSignTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                               bool& handled) {
    if (OnSignupNotify(msg, type, name)) {
        handled = true;
        return;
    }
    if (type == dui::DUI_MSGTYPE_CLICK) {
        if (name == L"BtnOfSigninCaptcha") {
            CClientManager* manager = Manager();
            if (manager == nullptr) return;
            std::remove((DataFolder() + WStringToUtf8(manager->m_userInfo.m_sCaptchaStem) + ".png").c_str());
            BeginWait();
            if (!StartJob(&CClientManager::RetrieveCaptcha)) EndWait();
        } else if (name == L"BtnOfLogin") {
            Login();
        } else if (name == L"BtnOfPwdResetTab") {
            m_pTabOfSign->SelectItem(kSignPageReset);
        } else if (name == L"BtnOfLoginTab") {
            m_pTabOfSign->SelectItem(kSignPageSignIn);
        } else {
            return;
        }
        handled = true;
    } else if (type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        if (name == L"CBoxOfRememberPwd") {
            if (m_pCBoxOfRememberPwd->IsSelected()) {
                RememberLogin(m_pEditOfLoginName->GetText(), m_pEditOfLoginPwd->GetText());
            } else {
                ForgetLogin();
            }
        } else if (name == L"CBoxOfAutoLogin") {
            const std::string config = SkydeskPaths::ConfigFile();
            if (m_pCBoxOfAutoLogin->IsSelected()) {
                // The remember box's own notification stores the sign-in.
                m_pCBoxOfRememberPwd->Selected(true);
                platform::WritePrivateProfileString("Login", "auto_login", "1", config);
            } else {
                platform::WritePrivateProfileString("Login", "auto_login", "0", config);
            }
        } else {
            return;
        }
        handled = true;
    } else if (type == dui::DUI_MSGTYPE_TABSELECT && name == L"TabOfSign") {
        m_pBtnOfSignup->SetFocus();
    } else if (type == dui::DUI_MSGTYPE_LINK && msg.pSender != nullptr) {
        // The page's links name pages of the service's site.
        auto* text = ControlAs<dui::CTextUI>(msg.pSender, L"Text");
        const std::wstring* link =
            text == nullptr ? nullptr : text->GetLinkContent(static_cast<int>(msg.wParam));
        if (link == nullptr) return;
        const std::wstring page = *link == L"index.html" ? L"" : *link;
        win::ShellExecute(m_hWnd, L"open", Utf8ToWString(ServiceBaseUrl()) + L"/" + page);
        handled = true;
    }
}

void CMainWnd::Login() {
    CClientManager* manager = Manager();
    // One sign-in at a time: a second press while the service is slow would sign in twice. None
    // before the start-up job has reset the user record.
    if (manager == nullptr || m_bLoginRunning || m_bStartupRunning) return;
    const std::wstring name = m_pEditOfLoginName->GetText();
    if (name.empty()) {
        win::MessageBox(win::HWND{}, L"用户名不能为空！", L"错误", win::MB_OK);
        return;
    }
    const std::wstring password = m_pEditOfLoginPwd->GetText();
    if (password.empty()) {
        win::MessageBox(win::HWND{}, L"密码不能为空！", L"错误", win::MB_OK);
        return;
    }
    // Another user signing in where an ended session still shows: that session goes first, as at a
    // sign-out, and the sign-in then loads what a first sign-in loads. Nothing of the last user's
    // is shown to them.
    if (m_bLogin && name != m_sSessionName) Logout();
    manager->m_userInfo.m_sLoginName = name;
    manager->m_userInfo.m_sPassword = password;
    if (m_pCBoxOfRememberPwd->IsSelected()) {
        RememberLogin(name, password);
    } else {
        ForgetLogin();
    }
    BeginWait();
    if (!StartJob(&CClientManager::UserLogin)) {
        EndWait();
        return;
    }
    SetLoginRunning(true);
}

void CMainWnd::SetLoginRunning(bool running) {
    m_bLoginRunning = running;
    m_pBtnOfLogin->SetEnabled(!running && !m_bStartupRunning);
}

void CMainWnd::SetStartupRunning(bool running) {
    m_bStartupRunning = running;
    m_pEditOfLoginName->SetEnabled(!running);
    m_pEditOfLoginPwd->SetEnabled(!running);
    m_pBtnOfLogin->SetEnabled(!running && !m_bLoginRunning);
}

void CMainWnd::OnSignInPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam) {
    const wchar_t* text = ResultText(lParam);
    switch (uMsg) {
        case WM_API_CAPTCHA:
            EndWait();
            if (code == kCaptchaSaved) {
                m_pBtnOfSigninCaptcha->SetBkImage(Utf8ToWString(DataFolder()) +
                                                  Manager()->m_userInfo.m_sCaptchaStem + L".png");
            } else {
                ErrorBox(text);
            }
            break;
        case WM_API_LOGIN_READY:
            EndWait();
            if (code == kLoginReady) {
                Login();
            } else {
                ErrorBox(text);
            }
            break;
        case WM_API_LOGIN:
            OnLoginResult(text);
            break;
        case WM_API_AGENT_LOGIN:
            if (code == kAgentLoginReady) {
                StartJob(&CClientManager::AgentUserLogin);
            } else {
                EndWait();
                ErrorBox(text);
            }
            break;
        default:
            break;
    }
}

void CMainWnd::OnLoginResult(const wchar_t* text) {
    EndWait();
    SetLoginRunning(false);
    CClientManager* manager = Manager();
    if (manager == nullptr) return;
    if (manager->m_userInfo.m_nLoginState != kLoginStateSignedIn) {
        const std::wstring message = text != nullptr ? text : L"";
        // The user asked for this sign-in: its refusal is always shown, the expired-session code
        // in words.
        ErrorBox(message == AnsiToWString(kSessionExpired) ? std::wstring(kTextSignInAgain) : message);
        return;
    }
    // A new session: its end will be told again.
    m_bSessionEndTold = false;
    m_sSessionName = manager->m_userInfo.m_sLoginName;
    m_pBtnOfSetting->SetVisible(true);
    m_pTabOfMainWnd->SelectItem(kPageMain);
    // The app market's empty list asked for this sign-in: it says again what the list holds.
    const bool askedToSignIn = m_sAppListFailure == kTextSignInAgain;
    if (askedToSignIn) m_sAppListFailure.clear();
    // A sign-in after the session ended only returns to the main page.
    if (m_bLogin) {
        if (askedToSignIn) StartJob(&CClientManager::RequeryApps, 0, JobList::AppCatalogue);
        return;
    }
    AddTrayIcon();
    RequestUserInfo();
    StartJob(&CClientManager::GetDeviceGroups, 0, JobList::Groups);
    StartJob(&CClientManager::GetBuyList, 0, JobList::Shop);
    RefreshApps();
    ShowHotApps();
    PollMessages();
    m_pm.SetTimer(m_pm.GetRoot(), kTimerPollMessages, kPollMessagesMs);
    RequestFileList();
    m_bLogin = true;
}
