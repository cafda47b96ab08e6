#pragma once
// The signed-in user, as the client manager holds it.

#include <cstdint>
#include <string>

struct UserInfo {
    std::string m_sId;  // as the service returns it; names the avatar file
    std::wstring m_sLoginName;
    std::wstring m_sPassword;
    std::wstring m_sNewPassword;
    std::wstring m_sNickName;
    std::wstring m_sNewNickName;
    std::wstring m_sAvatar;
    int32_t m_nLoginState = 2;  // 1 signed in, 2 signed out
    std::wstring m_sCaptchaStem;
    std::wstring m_sMoney;
    double m_dMoney = 0;
    std::wstring m_sPoints;
    std::wstring m_sInviteCode;
    bool m_bAdbAllowed = false;
    bool m_bKeepPlay = false;
    std::wstring m_sAgentId;
    std::wstring m_sAgentTimestamp;
    std::wstring m_sAgentUserName;
    std::wstring m_sAgentSign;
};
