// The sign-up page: the form's checks as the user leaves or types into each box, the local picture
// captcha, the SMS code with its countdown, and the registration, with what the results of the
// service's checks and of the registration show.

#include <regex>
#include <span>
#include <string>
#include <vector>

#include "skydesk/service/apimessages.h"
#include "skydesk/service/captcha.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// The page of TabOfSign that holds the form.
constexpr int kSignPageSignUp = 1;

// A user name is 4 to 15 UTF-16 units long; a password at least 6 characters.
constexpr size_t kNameMin = 4;
constexpr size_t kNameMax = 15;
constexpr size_t kPasswordMin = 6;
// Mainland mobile numbers: 11 digits, a 1, then 3 to 9.
constexpr size_t kPhoneDigits = 11;
const std::regex kPhonePattern("^1[3-9][0-9]\\d{8}$", std::regex::ECMAScript);

constexpr const wchar_t* kIconOk = L"img/ok_15.png";
constexpr const wchar_t* kIconError = L"img/error_15.png";
// The paint manager's name of the captcha picture.
constexpr const wchar_t* kCaptchaImage = L"ImageOfVerify";

// The length the name rule counts: UTF-16 units.
size_t Utf16Length(const std::wstring& text) {
    size_t units = 0;
    for (wchar_t c : text) units += static_cast<unsigned>(c) >= 0x10000 ? 2 : 1;
    return units;
}

}  // namespace

bool CMainWnd::OnSignupNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name) {
    CClientManager* manager = Manager();
    if (manager == nullptr) return false;
    SignupInfo& signup = manager->m_signup;
    if (type == dui::DUI_MSGTYPE_CLICK) {
        if (name == L"BtnOfSignupTab") {
            ResetSignupRecord();
            ShowPicCaptcha();
            m_pTabOfSign->SelectItem(kSignPageSignUp);
        } else if (name == L"BtnOfPicCaptcha") {
            ShowPicCaptcha();
        } else if (name == L"BtnOfSmsCaptcha") {
            m_pEditOfPhoneNum->SetEnabled(false);
            m_pEditOfSmsCaptcha->SetEnabled(false);
            m_pEditOfSmsCaptcha->SetText(L"");
            m_pBtnOfSmsCaptcha->SetEnabled(false);
            signup.m_sSmsCode.clear();
            signup.m_sSmsMessage.clear();
            BeginWait();
            if (!StartJob(&CClientManager::SendSignupSms)) {
                EndWait();
                m_pEditOfPhoneNum->SetEnabled(true);
                m_pBtnOfSmsCaptcha->SetEnabled(true);
            }
        } else if (name == L"BtnOfSignup") {
            Signup();
        } else {
            return false;
        }
        return true;
    }
    if (type == dui::DUI_MSGTYPE_SETFOCUS) {
        dui::CControlUI* icon = name == L"EditOfSignupName"    ? m_pCtrlOfSignupName
                                : name == L"EditOfSignupPwd"   ? m_pCtrlOfSignupPwd
                                : name == L"EditOfSignupRePwd" ? m_pCtrlOfSignupRePwd
                                : name == L"EditOfPicCaptcha"  ? m_pCtrlOfPicCaptcha
                                : name == L"EditOfPhoneNum"    ? m_pCtrlOfPhoneNum
                                : name == L"EditOfSmsCaptcha"  ? m_pCtrlOfSmsCaptcha
                                                               : nullptr;
        if (icon == nullptr) return false;
        icon->SetBkImage(L"");
        return true;
    }
    if (type == dui::DUI_MSGTYPE_KILLFOCUS) {
        if (name == L"EditOfSignupName") {
            CheckSignupName();
        } else if (name == L"EditOfSignupPwd" || name == L"EditOfSignupRePwd") {
            CheckSignupPwd();
        } else if (name == L"EditOfPicCaptcha") {
            CheckPicCaptcha();
        } else if (name == L"EditOfPhoneNum") {
            m_pLabOfSignupNotify->SetText(L"");
            const std::wstring phone = m_pEditOfPhoneNum->GetText();
            if (!phone.empty()) {
                CheckPhoneNum(phone);
            } else {
                signup.m_bPhoneOk = false;
                signup.m_sPhone.clear();
            }
        } else if (name == L"EditOfSmsCaptcha") {
            m_pLabOfSignupNotify->SetText(L"");
            const std::wstring code = m_pEditOfSmsCaptcha->GetText();
            if (!code.empty()) signup.m_sSmsCode = code;
        } else if (name == L"EditOfInvitation") {
            signup.m_sInviteCode = m_pEditOfInvitation->GetText();
        } else {
            return false;
        }
        return true;
    }
    if (type == dui::DUI_MSGTYPE_TEXTCHANGED) {
        if (name == L"EditOfPhoneNum") {
            const std::wstring phone = m_pEditOfPhoneNum->GetText();
            if (phone.size() == kPhoneDigits) {
                CheckPhoneNum(phone);
            } else {
                m_pLabOfSignupNotify->SetText(L"");
                m_pCtrlOfPhoneNum->SetBkImage(L"");
                m_pBtnOfSmsCaptcha->SetEnabled(false);
            }
            return true;
        }
        return name == L"EditOfSmsCaptcha";
    }
    if (type == dui::DUI_MSGTYPE_TIMER && name == L"BtnOfSmsCaptcha" && msg.wParam == kTimerSmsCountdown) {
        OnSmsCountdownTick();
        return true;
    }
    return false;
}

void CMainWnd::ResetSignupRecord() {
    SignupInfo& signup = Manager()->m_signup;
    // Forgets the verdicts of the form, except what a job still works on: a box stays disabled
    // while the service judges its value (the phone box also while its SMS code is asked for and
    // counts down), and that job reads and answers into the record. Emptied under it, the answer
    // would mark an empty name or number as checked, and the SMS code and the registration would
    // go out without the value the box shows. The fields such a job uses are left untouched, not
    // copied and put back.
    if (m_pEditOfSignupName->IsEnabled()) {
        signup.m_sName.clear();
        signup.m_bNameOk = false;
    }
    signup.m_sPassword.clear();
    signup.m_bPasswordOk = false;
    signup.m_sCaptcha.clear();
    signup.m_bCaptchaOk = false;
    if (m_pEditOfPhoneNum->IsEnabled()) {
        signup.m_sPhone.clear();
        signup.m_bPhoneOk = false;
        signup.m_sSmsMessage.clear();
        signup.m_sSmsCode.clear();
        signup.m_bSmsOk = false;
    }
}

void CMainWnd::ClearSignupForm() {
    SignupInfo& signup = Manager()->m_signup;
    // The code sent has been used: its countdown ends as it does by itself, which frees the phone box.
    if (m_pm.HasTimer(m_pBtnOfSmsCaptcha, kTimerSmsCountdown)) {
        signup.m_nCountdown = 0;
        OnSmsCountdownTick();
    }
    ResetSignupRecord();
    signup.m_sInviteCode.clear();
    auto empty = [](dui::CControlUI* box, dui::CControlUI* icon) {
        box->SetText(L"");
        if (icon != nullptr) icon->SetBkImage(L"");
    };
    if (m_pEditOfSignupName->IsEnabled()) empty(m_pEditOfSignupName, m_pCtrlOfSignupName);
    empty(m_pEditOfSignupPwd, m_pCtrlOfSignupPwd);
    empty(m_pEditOfSignupRePwd, m_pCtrlOfSignupRePwd);
    empty(m_pEditOfPicCaptcha, m_pCtrlOfPicCaptcha);
    if (m_pEditOfPhoneNum->IsEnabled()) {
        empty(m_pEditOfPhoneNum, m_pCtrlOfPhoneNum);
        empty(m_pEditOfSmsCaptcha, m_pCtrlOfSmsCaptcha);
        // No number is checked now: no code can be asked for.
        m_pBtnOfSmsCaptcha->SetEnabled(false);
    }
    empty(m_pEditOfInvitation, nullptr);
    m_pLabOfSignupNotify->SetText(L"");
}

void CMainWnd::OnSmsCountdownTick() {
    SignupInfo& signup = Manager()->m_signup;
    const int32_t left = signup.m_nCountdown;
    if (left > 0) {
        signup.m_nCountdown = left - 1;
        m_pBtnOfSmsCaptcha->SetText(std::to_wstring(left) + L"秒后重新获取");
        return;
    }
    // The code has lapsed: a new one has to be asked for.
    m_pm.KillTimer(m_pBtnOfSmsCaptcha);
    m_pEditOfSmsCaptcha->SetEnabled(false);
    m_pEditOfSmsCaptcha->SetText(L"");
    m_pBtnOfSmsCaptcha->SetEnabled(true);
    m_pBtnOfSmsCaptcha->SetText(L"获取验证码");
    m_pBtnOfSmsCaptcha->SetFocus();
    m_pEditOfPhoneNum->SetEnabled(true);
    signup.m_sSmsMessage.clear();
    signup.m_sSmsCode.clear();
}

bool CMainWnd::OnSignupPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam) {
    SignupInfo& signup = Manager()->m_signup;
    const wchar_t* text = ResultText(lParam);
    EndWait();
    switch (uMsg) {
        case WM_API_REGISTER:
            if (m_bSignupRunning) SetSignupRunning(false);
            if (code == kRegisterDone) {
                m_pEditOfLoginName->SetText(signup.m_sName);
                m_pEditOfLoginPwd->SetText(signup.m_sPassword);
                // The account exists and signs in from the sign-in boxes: the form has served, and
                // whoever opens it next (after this user's sign-out) finds it empty, not this
                // user's name, number and codes.
                ClearSignupForm();
                Login();
            } else {
                ErrorBox(text);
            }
            break;
        case WM_API_NAME_CHECKED:
            if (signup.m_bNameOk) {
                m_pCtrlOfSignupName->SetBkImage(kIconOk);
            } else {
                m_pLabOfSignupNotify->SetText(text);
                m_pCtrlOfSignupName->SetBkImage(kIconError);
            }
            m_pEditOfSignupName->SetEnabled(true);
            return true;
        case WM_API_PHONE_CHECKED:
            if (signup.m_bPhoneOk) {
                m_pLabOfSignupNotify->SetText(L"");
                m_pCtrlOfPhoneNum->SetBkImage(kIconOk);
                m_pBtnOfSmsCaptcha->SetEnabled(true);
            } else {
                m_pLabOfSignupNotify->SetText(text);
                m_pCtrlOfPhoneNum->SetBkImage(kIconError);
                m_pBtnOfSmsCaptcha->SetEnabled(false);
            }
            m_pEditOfPhoneNum->SetEnabled(true);
            break;
        case WM_API_SMS_CHECKED:
            m_pLabOfSignupNotify->SetText(text);
            m_pEditOfSmsCaptcha->SetEnabled(true);
            if (signup.m_bSmsOk) {
                m_pCtrlOfSmsCaptcha->SetBkImage(kIconOk);
                m_pEditOfSmsCaptcha->SetEnabled(false);
                m_pm.KillTimer(m_pBtnOfSmsCaptcha);
                m_pBtnOfSmsCaptcha->SetEnabled(true);
                m_pBtnOfSmsCaptcha->SetText(L"获取验证码");
                m_pBtnOfSmsCaptcha->SetFocus();
                m_pEditOfPhoneNum->SetEnabled(true);
            } else {
                m_pCtrlOfSmsCaptcha->SetBkImage(kIconError);
            }
            break;
        case WM_API_SMS_SENT:
            m_pLabOfSignupNotify->SetText(text);
            m_pBtnOfSmsCaptcha->SetText(std::to_wstring(kSmsCountdownSeconds) + L"秒后重新获取");
            signup.m_nCountdown = kSmsCountdownSeconds;
            m_pm.SetTimer(m_pBtnOfSmsCaptcha, kTimerSmsCountdown, kSmsCountdownMs);
            m_pEditOfSmsCaptcha->SetEnabled(true);
            break;
        default:
            break;
    }
    return false;
}

void CMainWnd::CheckSignupName() {
    SignupInfo& signup = Manager()->m_signup;
    const std::wstring name = m_pEditOfSignupName->GetText();
    const size_t length = Utf16Length(name);
    if (length < kNameMin || length > kNameMax) {
        if (!name.empty()) {
            m_pLabOfSignupNotify->SetText(L"用户名长度为4～15！");
            m_pCtrlOfSignupName->SetBkImage(kIconError);
        } else {
            m_pLabOfSignupNotify->SetText(L"");
        }
        signup.m_bNameOk = false;
        signup.m_sName.clear();
        return;
    }
    if (name != signup.m_sName) {
        m_pEditOfSignupName->SetEnabled(false);
        signup.m_sName = name;
        BeginWait();
        if (!StartJob(&CClientManager::VerifySignupName)) {
            EndWait();
            m_pEditOfSignupName->SetEnabled(true);
            signup.m_sName.clear();
        }
        return;
    }
    if (signup.m_bNameOk) {
        m_pLabOfSignupNotify->SetText(L"用户名已经验证通过！");
        m_pCtrlOfSignupName->SetBkImage(kIconOk);
    } else {
        m_pLabOfSignupNotify->SetText(L"用户名验证失败，请修改！");
        m_pCtrlOfSignupName->SetBkImage(kIconError);
    }
}

void CMainWnd::CheckSignupPwd() {
    SignupInfo& signup = Manager()->m_signup;
    m_pLabOfSignupNotify->SetText(L"");
    signup.m_sPassword.clear();
    signup.m_bPasswordOk = false;
    const std::wstring password = m_pEditOfSignupPwd->GetText();
    const std::wstring again = m_pEditOfSignupRePwd->GetText();
    if (password.size() >= kPasswordMin) {
        m_pCtrlOfSignupPwd->SetBkImage(kIconOk);
        if (again.empty()) return;
        if (again == password) {
            signup.m_sPassword = password;
            signup.m_bPasswordOk = true;
            m_pCtrlOfSignupRePwd->SetBkImage(kIconOk);
        } else {
            m_pEditOfSignupRePwd->SetText(L"");
            m_pLabOfSignupNotify->SetText(L"密码不一致，请重新输入！");
            m_pCtrlOfSignupRePwd->SetBkImage(kIconError);
        }
        return;
    }
    if (!password.empty()) {
        m_pLabOfSignupNotify->SetText(L"密码长度必须大于6位！");
        m_pCtrlOfSignupPwd->SetBkImage(kIconError);
        m_pCtrlOfSignupRePwd->SetBkImage(L"");
    }
    m_pEditOfSignupRePwd->SetText(L"");
}

void CMainWnd::CheckPicCaptcha() {
    SignupInfo& signup = Manager()->m_signup;
    m_pLabOfSignupNotify->SetText(L"");
    signup.m_bCaptchaOk = false;
    const std::wstring typed = m_pEditOfPicCaptcha->GetText();
    if (typed.empty()) return;
    DebugLogW(L"%ls ,%ls\n", signup.m_sCaptcha.c_str(), typed.c_str());
    if (CaptchaMatches(signup.m_sCaptcha, typed)) {
        signup.m_bCaptchaOk = true;
        m_pCtrlOfPicCaptcha->SetBkImage(kIconOk);
    } else {
        m_pLabOfSignupNotify->SetText(L"验证码输入错误，请重新输入！");
        m_pCtrlOfPicCaptcha->SetBkImage(kIconError);
    }
}

void CMainWnd::CheckPhoneNum(const std::wstring& phone) {
    SignupInfo& signup = Manager()->m_signup;
    if (!std::regex_match(WStringToString(phone), kPhonePattern)) {
        m_pLabOfSignupNotify->SetText(L"手机号码格式错误，请重新输入！");
        m_pCtrlOfPhoneNum->SetBkImage(kIconError);
        signup.m_bPhoneOk = false;
        signup.m_sPhone.clear();
        return;
    }
    if (phone != signup.m_sPhone) {
        m_pEditOfPhoneNum->SetEnabled(false);
        signup.m_sPhone = phone;
        BeginWait();
        if (!StartJob(&CClientManager::VerifyPhoneNum)) {
            EndWait();
            m_pEditOfPhoneNum->SetEnabled(true);
            signup.m_sPhone.clear();
        }
        return;
    }
    // The same number again while its check still runs (the box is disabled until the answer):
    // the answer will show the verdict, the one stored now is not yet the service's.
    if (!m_pEditOfPhoneNum->IsEnabled()) return;
    if (signup.m_bPhoneOk) {
        m_pLabOfSignupNotify->SetText(L"手机号已验证通过！");
        m_pCtrlOfPhoneNum->SetBkImage(kIconOk);
        m_pBtnOfSmsCaptcha->SetEnabled(true);
    } else {
        m_pLabOfSignupNotify->SetText(L"手机号已注册，需要修改！");
        m_pCtrlOfPhoneNum->SetBkImage(kIconError);
    }
}

void CMainWnd::Signup() {
    CClientManager* manager = Manager();
    // A second registration of the same form would be refused after the first has signed in.
    if (manager == nullptr || m_bSignupRunning) return;
    const SignupInfo& signup = manager->m_signup;
    auto refuse = [this](const wchar_t* text) { m_pLabOfSignupNotify->SetText(text); };
    if (!signup.m_bNameOk) {
        refuse(m_pEditOfSignupName->GetText().empty() ? L"用户名不能为空！" : L"用户名校验错误！");
    } else if (!signup.m_bPasswordOk) {
        refuse(m_pEditOfSignupPwd->GetText().empty() ? L"密码不能为空！" : L"密码校验错误！");
    } else if (!signup.m_bCaptchaOk) {
        refuse(m_pEditOfPicCaptcha->GetText().empty() ? L"图片验证码不能为空！" : L"图片验证码校验错误！");
    } else if (!signup.m_bPhoneOk) {
        refuse(m_pEditOfPhoneNum->GetText().empty() ? L"手机号码不能为空！" : L"手机号码校验错误！");
    } else if (m_pEditOfSmsCaptcha->GetText().empty()) {
        refuse(L"短信验证码不能为空！");
    } else if (!m_pCBoxOfAgree->IsSelected()) {
        refuse(L"请阅读用户协议并勾选同意");
    } else {
        BeginWait();
        if (!StartJob(&CClientManager::UserRegister)) {
            EndWait();
            return;
        }
        SetSignupRunning(true);
    }
}

void CMainWnd::SetSignupRunning(bool running) {
    m_bSignupRunning = running;
    m_pBtnOfSignup->SetEnabled(!running);
}

void CMainWnd::ShowPicCaptcha() {
    SignupInfo& signup = Manager()->m_signup;
    m_pEditOfPicCaptcha->SetText(L"");
    m_pCtrlOfPicCaptcha->SetBkImage(L"");
    signup.m_bCaptchaOk = false;
    std::string text;
    std::vector<uint8_t> pixels;
    if (!MakeCaptcha(text, pixels) || text.empty()) return;
    signup.m_sCaptcha = AnsiToWString(text);
    const std::vector<uint8_t> file = CaptchaBitmapFile(pixels, kCaptchaWidth, kCaptchaHeight);
    if (file.empty()) return;
    m_pm.RemoveImage(kCaptchaImage);
    if (m_pm.AddImage(kCaptchaImage, std::span<const unsigned char>(file.data(), file.size())) == nullptr)
        return;
    // The same image name holds a new picture: make the button draw it again.
    m_pBtnOfPicCaptcha->SetBkImage(L"");
    m_pBtnOfPicCaptcha->SetBkImage(kCaptchaImage);
    m_pBtnOfPicCaptcha->Invalidate();
}
