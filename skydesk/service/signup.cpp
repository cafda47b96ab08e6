// The sign-up jobs: the uniqueness checks of name and phone number, the SMS code and the
// registration. None of them belongs to a session, so none sends or keeps a cookie.

#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/servicecall.h"

namespace {

// Asks whether a user with this name or phone number ("name", "phone") exists yet. The value is
// escaped whole, so a space or an "&" in it stays inside the one "value" parameter.
bool CheckUnique(const char* rule, const std::wstring& value, const char* traceName, std::wstring& text) {
    ServiceRequest request(std::string("/api/index/verify?type=unique&rule=user,") + rule +
                               "&value=" + FormBody::Escape(WStringToString(value)),
                           traceName);
    request.get = true;
    ServiceOutcome outcome = CallService(request);
    text = outcome.text;
    return outcome.ok();
}

}  // namespace

bool ApiResult::ParseSmsReply(SignupInfo& signup) const {
    if (m_pData == nullptr) return false;
    // The service escapes this text, so its bytes are UTF-8. Its "code" and "data" say nothing
    // the client uses.
    const cJSON* msg = cJSON_GetObjectItem(m_pData, "msg");
    if (cJSON_IsString(msg) && msg->valuestring != nullptr)
        signup.m_sSmsMessage = Utf8ToWString(msg->valuestring);
    return true;
}

void CClientManager::VerifySignupName(intptr_t) {
    std::wstring text;
    m_signup.m_bNameOk = CheckUnique("name", m_signup.m_sName, "VerifySignupName", text);
    Report(WM_API_NAME_CHECKED, 0, text);
}

void CClientManager::VerifyPhoneNum(intptr_t) {
    std::wstring text;
    m_signup.m_bPhoneOk = CheckUnique("phone", m_signup.m_sPhone, "VerifyPhoneNum", text);
    Report(WM_API_PHONE_CHECKED, 0, text);
}

void CClientManager::SendSignupSms(intptr_t) {
    ServiceRequest request("/api/qvt/front_user_register_send_message", "front_user_register_send_message");
    request.body.leadingSeparator().add("phone", m_signup.m_sPhone);
    ServiceOutcome outcome = CallService(request);
    std::wstring text = outcome.text;
    // With a payload the page is told the SMS text, even an empty one: it starts its countdown.
    if (outcome.ok() && outcome.reply->ParseSmsReply(m_signup)) text = m_signup.m_sSmsMessage;
    Report(WM_API_SMS_SENT, 0, text);
}

void CClientManager::UserRegister(intptr_t) {
    ServiceRequest request("/api/qvt/front_user_register", "front_user_register");
    request.body.leadingSeparator()
        .add("password", m_signup.m_sPassword)
        .add("phone", m_signup.m_sPhone)
        .add("username", m_signup.m_sName)
        .add("code", m_signup.m_sSmsCode);
    if (!m_signup.m_sInviteCode.empty()) request.body.add("invite_code", m_signup.m_sInviteCode);
    ServiceOutcome outcome = CallService(request);
    Report(WM_API_REGISTER, outcome.ok() ? kRegisterDone : kRegisterFailed, outcome.text);
}
