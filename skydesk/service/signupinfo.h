#pragma once
// The sign-up form as the client manager holds it: what the page typed and what the service said
// about it. The page resets it (all but the invitation code, the countdown and what a running check
// or SMS code still uses) each time it opens.

#include <cstdint>
#include <string>

struct SignupInfo {
    std::wstring m_sName;
    bool m_bNameOk = false;  // the service confirmed the name is free
    std::wstring m_sPassword;
    bool m_bPasswordOk = false;
    std::wstring m_sCaptcha;  // the text of the local picture captcha now shown
    bool m_bCaptchaOk = false;
    std::wstring m_sPhone;
    bool m_bPhoneOk = false;     // the service confirmed the phone number is free
    std::wstring m_sSmsMessage;  // "msg" of the last SMS send reply
    int32_t m_nCountdown = 0;    // seconds before another SMS code may be asked for
    std::wstring m_sSmsCode;
    bool m_bSmsOk = false;       // the service accepted the SMS code
    std::wstring m_sInviteCode;  // may be empty
};
