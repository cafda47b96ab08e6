// The profile jobs of the signed-in user: reading the profile, fetching the avatar picture,
// saving nickname and avatar, changing the password.

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/base64.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/filedownload.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/payloadtext.h"
#include "skydesk/service/servicecall.h"
#include "skydesk/service/settings.h"

namespace {

// A text item of the payload, or null when the key is missing, null or not a text.
const char* TextItem(const cJSON* payload, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(payload, key);
    return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : nullptr;
}

// The points shown: the balance's integer part, toward zero (-0.5 gives 0, not -0).
std::wstring PointsText(double money) {
    constexpr double kLimit = 9.0e18;  // within int64_t, so the conversion is defined
    if (!std::isfinite(money)) return L"0";
    double whole = std::trunc(std::fmax(-kLimit, std::fmin(kLimit, money)));
    return Int64ToWString(static_cast<int64_t>(whole));
}

// The user id names a file in the data folder: only a plain name may, never a path.
bool IsPlainName(const std::string& id) {
    if (id.empty()) return false;
    for (char c : id) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                     c == '-';
        if (!plain) return false;
    }
    return true;
}

// The text the window is shown for a reply that gave nothing to read.
std::wstring FailureText(const ServiceOutcome& outcome) {
    return outcome.text.empty() ? std::wstring(kTextRequestFailed) : outcome.text;
}

}  // namespace

bool ApiResult::ParseUserInfo(UserInfo& user) const {
    if (m_pData == nullptr) return false;
    if (const char* id = TextItem(m_pData, "id")) user.m_sId = id;
    if (const char* name = TextItem(m_pData, "name")) user.m_sLoginName = AnsiToWString(name);
    // The nickname is saved as UTF-8 with every character it has, some of which the code page of
    // the other texts has no place for: it is read from the reply's own UTF-8 text.
    const Utf8PayloadTree texts = Utf8Payload(*this);
    ReadText(texts.get(), "nickname", user.m_sNickName);
    if (const char* avatar = TextItem(m_pData, "avatar")) user.m_sAvatar = AnsiToWString(avatar);
    // The balance first, so that the points always follow the balance of the same reply.
    if (const char* money = TextItem(m_pData, "qvt_money")) {
        user.m_sMoney = AnsiToWString(money);
        user.m_dMoney = WStringToDouble(user.m_sMoney);
    }
    const cJSON* points = cJSON_GetObjectItem(m_pData, "qvt_point");
    if (points != nullptr && !cJSON_IsNull(points)) user.m_sPoints = PointsText(user.m_dMoney);
    if (const char* invite = TextItem(m_pData, "invite_code")) user.m_sInviteCode = AnsiToWString(invite);
    if (const char* adb = TextItem(m_pData, "adb_status")) user.m_bAdbAllowed = std::strcmp(adb, "1") == 0;
    if (const char* keep = TextItem(m_pData, "keep_play")) user.m_bKeepPlay = std::strcmp(keep, "1") == 0;
    return true;
}

void CClientManager::GetUserInfo(intptr_t) {
    ServiceRequest request("/api/qvt/front_user_get_info", "front_user_get_info");
    request.session = true;
    uint64_t sent = 0;
    {
        std::lock_guard lock(m_userInfoReadMutex);
        sent = ++m_nUserInfoReadsSent;
    }
    ServiceOutcome outcome = CallService(request);
    if (!JobSessionCurrent()) return;  // another user's record by now
    bool read = false;
    {
        std::lock_guard lock(m_userInfoReadMutex);
        // A read sent later has been answered already: this reply is older than the record.
        if (sent < m_nUserInfoReadTaken) return;
        m_nUserInfoReadTaken = sent;
        read = outcome.ok() && outcome.reply->ParseUserInfo(m_userInfo);
    }
    Report(WM_API_USER_INFO, read ? kUserInfoRead : kUserInfoFailed,
           read ? outcome.text : FailureText(outcome));
}

void CClientManager::RetrieveAvatars(intptr_t) {
    std::string path = WStringToString(m_userInfo.m_sAvatar);
    // The picture comes from the service's own host, and only into a file of the data folder.
    if (!IsPlainName(m_userInfo.m_sId) || path.empty() || path[0] != '/') {
        DebugLogA("RetrieveAvatars: no plain user id or no path on the service\n");
        Report(WM_API_USER_INFO, kAvatarFailed, std::wstring(kTextRequestInitFailed));
        return;
    }
    std::string target = platform::SkydeskDataFolder() + m_userInfo.m_sId + ".png";
    DownloadOutcome outcome = DownloadToFile(ServiceBaseUrl(), path, target);
    DebugLogW(L"RetrieveAvatars: %ls\n", IntToWString(outcome.transfer).c_str());
    // The file keeps the signed-out user's picture under their id; the page shows the next user's.
    if (!JobSessionCurrent()) return;
    if (outcome.transfer == 0) {
        Report(WM_API_USER_INFO, kAvatarWritten, std::wstring());
    } else {
        Report(WM_API_USER_INFO, kAvatarFailed,
               std::wstring(outcome.initFailed ? kTextRequestInitFailed : kTextRequestFailed));
    }
}

void CClientManager::SetUserInfo(intptr_t avatarPath) {
    std::unique_ptr<std::wstring> chosen(reinterpret_cast<std::wstring*>(avatarPath));
    std::string avatar;
    if (chosen != nullptr && !chosen->empty()) {
        std::string bytes;
        if (!platform::ReadFile(platform::WideToUtf8(*chosen), bytes)) {
            DebugLogW(L"SetUserInfo: cannot read %ls\n", chosen->c_str());
            Report(WM_API_USER_UPDATED, kUserUpdateFailed, std::wstring(kTextAvatarUnreadable));
            return;
        }
        avatar = Base64EncodeLines(bytes);
    }
    if (m_userInfo.m_sNewNickName == m_userInfo.m_sNickName && avatar.empty()) return;

    ServiceRequest request("/api/qvt/front_user_set_info", "front_user_set_info");
    request.session = true;
    // UTF-8 straight from the typed text: every character of the nickname arrives.
    request.body = FormBody(FormBody::Encoding::Utf8);
    request.body.leadingSeparator()
        .add("nickname", m_userInfo.m_sNewNickName)
        .addRaw("avatar", avatar)
        .addRaw("comment", "");
    ServiceOutcome outcome = CallService(request);
    if (!JobSessionCurrent()) return;
    if (outcome.ok()) {
        outcome.reply->ParseUserInfo(m_userInfo);
        Report(WM_API_USER_UPDATED, kUserInfoSaved, outcome.text);
    } else {
        Report(WM_API_USER_UPDATED, kUserUpdateFailed, outcome.text);
    }
}

void CClientManager::ChangePassword(intptr_t) {
    ServiceRequest request("/api/qvt/front_user_reset_password", "front_user_reset_password");
    request.session = true;
    request.traceReply = false;
    request.body.leadingSeparator()
        .add("password", m_userInfo.m_sPassword)
        .add("new_password", m_userInfo.m_sNewPassword);
    ServiceOutcome outcome = CallService(request);
    if (!JobSessionCurrent()) return;
    if (outcome.ok()) {
        outcome.reply->ParseUserInfo(m_userInfo);
        Report(WM_API_USER_UPDATED, kPasswordChanged, outcome.text);
    } else {
        Report(WM_API_USER_UPDATED, kUserUpdateFailed, outcome.text);
    }
}
