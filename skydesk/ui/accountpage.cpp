// The account page: the signed-in user's nickname, avatar and points (also shown in the menu column
// and the buy page), the password change, sign-out and quit, and the results of the profile jobs.

#include <vector>

#include "platform/base/profile.h"
#include "platform/win/thread.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/skydeskpaths.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// The picture the skin gives both avatar controls: a user without an avatar of their own sees it.
constexpr const wchar_t* kDefaultAvatar = L"img/sign/avatar_default.png";

// A failure that may be a nickname save's leaves "修改" off until the password change's job has
// ended; the page looks this often.
constexpr unsigned kTimerPasswordChangeEnd = 1164;
constexpr unsigned kPasswordChangeEndPollMs = 100;

bool Ended(const win::ThreadHandle& job) {
    return !job.Valid() || win::WaitForThread(job, 0) == win::WAIT_OBJECT_0;
}

}  // namespace

void CMainWnd::OnAccountTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                                  bool& handled) {
    if (type == dui::DUI_MSGTYPE_TIMER && name == L"BtnOfChangePwd" &&
        msg.wParam == kTimerPasswordChangeEnd) {
        if (Ended(m_passwordChangeJob)) SetPasswordChangeRunning(false);
        handled = true;
        return;
    }
    if (type != dui::DUI_MSGTYPE_CLICK) return;
    CClientManager* manager = Manager();
    if (manager == nullptr) return;
    if (name == L"BtnOfSetUserInfo") {
        const std::wstring nickname = m_pEditOfNickName->GetText();
        if (nickname.empty()) {
            ErrorBox(L"昵称不能为空！");
        } else {
            manager->m_userInfo.m_sNewNickName = nickname;
            // The job takes the path over; it sends nothing when neither the nickname nor the
            // picture changed.
            auto* path = m_sAvatarPath.empty() ? nullptr : new std::wstring(m_sAvatarPath);
            win::ThreadHandle job =
                StartMemberThread(manager, &CClientManager::SetUserInfo, reinterpret_cast<intptr_t>(path));
            TrackJob(job);
            if (job.Valid()) {
                std::erase_if(m_nicknameSaveJobs, Ended);
                m_nicknameSaveJobs.push_back(job);
            } else {
                delete path;
            }
        }
    } else if (name == L"BtnOfLogOut") {
        Logout();
    } else if (name == L"BtnOfQuit") {
        Close(static_cast<unsigned>(kCloseAfterAsking));
    } else if (name == L"BtnOfBuy") {
        manager->m_order.m_nQuantity = 1;
        m_pTabOfGoods->SelectItem(kGoodsRecharge);
        m_pOptOfCharge->Selected(true);
    } else if (name == L"BtnOfFileSel") {
        m_sAvatarPath = BrowseForFile(L"请选择头像图片", m_hWnd);
        if (!m_sAvatarPath.empty()) m_pBtnOfFileSel->SetBkImage(m_sAvatarPath);
    } else if (name == L"BtnOfChangePwd") {
        SubmitPasswordChange();
    } else {
        return;
    }
    handled = true;
}

void CMainWnd::RequestUserInfo() {
    StartJob(&CClientManager::GetUserInfo);
}

void CMainWnd::SubmitPasswordChange() {
    // A second change would send the old password the first one has just replaced.
    if (m_bPasswordChangeRunning) return;
    const std::wstring old = m_pEditOfOldPwd->GetText();
    const std::wstring fresh = m_pEditOfNewPwd->GetText();
    const std::wstring again = m_pEditOfVerifyPwd->GetText();
    if (old.empty() || fresh.empty() || again.empty()) {
        ErrorBox(L"密码不能为空！");
        return;
    }
    if (fresh != again) {
        ErrorBox(L"密码输入不一致");
        return;
    }
    UserInfo& user = Manager()->m_userInfo;
    user.m_sPassword = old;
    user.m_sNewPassword = fresh;
    win::ThreadHandle job = StartMemberThread(Manager(), &CClientManager::ChangePassword, 0);
    TrackJob(job);
    if (!job.Valid()) return;
    m_passwordChangeJob = job;
    SetPasswordChangeRunning(true);
}

void CMainWnd::SetPasswordChangeRunning(bool running) {
    m_bPasswordChangeRunning = running;
    m_pBtnOfChangePwd->SetEnabled(!running);
    if (running) return;
    m_pm.KillTimer(m_pBtnOfChangePwd, kTimerPasswordChangeEnd);
    m_passwordChangeJob = {};
}

void CMainWnd::OnPasswordChangeMaybeFailed() {
    // A job waits in its report until the report is handled: when this failure is a save's, that
    // save's job has not ended. With none left, it is the password change's.
    std::erase_if(m_nicknameSaveJobs, Ended);
    if (m_nicknameSaveJobs.empty())
        SetPasswordChangeRunning(false);
    else
        m_pm.SetTimer(m_pBtnOfChangePwd, kTimerPasswordChangeEnd, kPasswordChangeEndPollMs);
}

void CMainWnd::OnPasswordChanged() {
    // A remembered sign-in of this user keeps working: it now holds the new password.
    UserInfo& user = Manager()->m_userInfo;
    const std::string config = SkydeskPaths::ConfigFile();
    const bool remembered = platform::GetPrivateProfileInt("Login", "remember_pwd", 0, config) != 0;
    const std::wstring name = AnsiToWString(platform::GetPrivateProfileString("Login", "name", "", config));
    if (remembered && name == user.m_sLoginName) RememberLogin(name, user.m_sNewPassword);
    user.m_sPassword = user.m_sNewPassword;
}

void CMainWnd::ShowUserInfo() {
    const UserInfo& user = Manager()->m_userInfo;
    m_pLabOfUserNameInMainTab->SetText(user.m_sNickName);
    m_pEditOfNickName->SetText(user.m_sNickName);
    const std::wstring avatar = Utf8ToWString(DataFolder() + user.m_sId + ".png");
    if (!user.m_sId.empty() && FileExists(avatar)) {
        m_pConOfUserICON->SetBkImage(avatar);
        m_pBtnOfFileSel->SetBkImage(avatar);
    }
    m_pLabOfBalance->SetText(user.m_sPoints);
    m_pLabOfBalanceInMainTab->SetText(L"可用积分 " + user.m_sPoints);
    m_pEditOfInvitationCode->SetText(user.m_sInviteCode);
}

void CMainWnd::OnAccountPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam) {
    const wchar_t* text = ResultText(lParam);
    if (uMsg == WM_API_USER_INFO) {
        OnUserInfoResult(code, text);
        return;
    }
    if (uMsg != WM_API_USER_UPDATED) return;
    if (m_bPasswordChangeRunning) {
        if (code == kPasswordChanged)
            SetPasswordChangeRunning(false);
        else if (code == kUserUpdateFailed)
            OnPasswordChangeMaybeFailed();
    }
    switch (code) {
        case kUserInfoSaved:
            RequestUserInfo();
            break;
        case kUserUpdateFailed:
            SessionRule(text);
            break;
        case kPasswordChanged:
            OnPasswordChanged();
            m_pTabOfMainWnd->SelectItem(kPageSignIn);
            m_pEditOfLoginPwd->SetText(L"");
            break;
        case kUserUpdateSilent:
            break;
        default:
            ErrorBox(text);
            break;
    }
}

void CMainWnd::OnUserInfoResult(dui::WPARAM code, const wchar_t* text) {
    CClientManager* manager = Manager();
    if (manager == nullptr) return;
    const UserInfo& user = manager->m_userInfo;
    if (code == kUserInfoRead) {
        // Only a user who has an avatar on the service has one to download.
        if (!user.m_sAvatar.empty() && user.m_sAvatar.front() == L'/')
            StartJob(&CClientManager::RetrieveAvatars);
        ShowUserInfo();
    } else if (code == kUserInfoFailed || code == kAvatarFailed) {
        SessionRule(text);
    } else if (code == kAvatarWritten) {
        const std::wstring avatar = Utf8ToWString(DataFolder() + user.m_sId + ".png");
        // The file under the same name is new: drop the cached picture so both controls read it.
        m_pm.RemoveImage(avatar);
        m_pConOfUserICON->SetBkImage(L"");
        m_pConOfUserICON->SetBkImage(avatar);
        m_pBtnOfFileSel->SetBkImage(L"");
        m_pBtnOfFileSel->SetBkImage(avatar);
        m_sAvatarPath.clear();
    } else {
        ErrorBox(text != nullptr ? text : L"");
    }
}

void CMainWnd::ResetAccountPage() {
    // A picture chosen and not saved would otherwise go with the next user's nickname.
    m_sAvatarPath.clear();
    m_pConOfUserICON->SetBkImage(kDefaultAvatar);
    m_pBtnOfFileSel->SetBkImage(kDefaultAvatar);
    m_pLabOfUserNameInMainTab->SetText(L"");
    m_pEditOfNickName->SetText(L"");
    m_pLabOfBalance->SetText(L"0");
    m_pLabOfBalanceInMainTab->SetText(L"可用积分 0");
    m_pEditOfInvitationCode->SetText(L"");
    for (dui::CEditUI* edit : {m_pEditOfOldPwd, m_pEditOfNewPwd, m_pEditOfVerifyPwd}) edit->SetText(L"");
    // A change whose result the sign-out dropped has ended with it.
    if (m_bPasswordChangeRunning) SetPasswordChangeRunning(false);
}
