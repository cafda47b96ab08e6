// The session jobs: sign-in (by name and password, or by agent credentials), sign-out and the
// service's picture captcha.

#include <ctime>
#include <memory>

#include "platform/base/folders.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/cookiejar.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/libcurl.h"
#include "skydesk/service/servicecall.h"
#include "skydesk/service/settings.h"

namespace {

// A sign-in request: its cookie becomes the session's, replacing an expired one.
ServiceRequest SignInRequest(const char* path, const char* name) {
    ServiceRequest request{path, name};
    request.session = true;
    request.startsSession = true;
    return request;
}

}  // namespace

void CClientManager::UserLogin(intptr_t) {
    ServiceRequest request = SignInRequest("/api/qvt/front_user_login", "front_user_login");
    request.body.add("username", m_userInfo.m_sLoginName).add("password", m_userInfo.m_sPassword);
    ServiceOutcome outcome = CallService(request);
    // A refusal or a failure also ends a sign-in that held before (a session that expired).
    m_userInfo.m_nLoginState = outcome.ok() ? 1 : 2;
    Report(WM_API_LOGIN, 0, outcome.text);
}

void CClientManager::AgentUserLogin(intptr_t) {
    ServiceRequest request = SignInRequest("/api/qvt/agent_user_login", "agent_user_login");
    request.body.add("id", m_userInfo.m_sAgentId)
        .add("username", m_userInfo.m_sAgentUserName)
        .add("timestamp", m_userInfo.m_sAgentTimestamp)
        .add("sign", m_userInfo.m_sAgentSign);
    ServiceOutcome outcome = CallService(request);
    m_userInfo.m_nLoginState = outcome.ok() ? 1 : 2;
    Report(WM_API_LOGIN, 0, outcome.text);
}

void CClientManager::UserLogout(intptr_t) {
    // Jobs that poll for a device of this session stop asking, and from now on no request of the
    // session sends its cookie or writes the cookie file, however late it runs: only this one.
    ++m_nSignOuts;
    CookieJar::CloseSession(CookieFilePath());
    ServiceRequest request{"/api/qvt/front_user_logout", "front_user_logout"};
    request.session = true;
    request.endsSession = true;
    ServiceOutcome outcome = CallService(request);
    if (outcome.ok()) m_userInfo.m_nLoginState = 2;
    // The window tears the session down whatever the service said: no cookie of it stays on disk,
    // no request of it that ends late writes it back, and no later Tilewall finds its id.
    CookieJar::EndSession(CookieFilePath());
    ClearWallfeed();
    Report(WM_API_LOGOUT, 0, outcome.text);
}

void CClientManager::RetrieveCaptcha(intptr_t) {
    const int64_t stem = static_cast<int64_t>(std::time(nullptr));
    m_userInfo.m_sCaptchaStem = Int64ToWString(stem);
    const std::string target = platform::SkydeskDataFolder() + Int64ToString(stem) + ".png";

    std::wstring text;
    std::unique_ptr<Clibcurl> curl = Clibcurl::Create(ServiceBaseUrl(), 0, "/api/index/captcha");
    if (curl == nullptr) {
        text = kTextRequestInitFailed;
    } else {
        // No cookie file is read and none is written: the picture is fetched outside the session.
        int result = curl->downloadFile(target, "");
        DebugLogA("captcha: %d\n", result);
        if (result != 0) {
            DebugLogA("Curl Perform FAILED,Error:%d\n", result);
            text = kTextRequestFailed;
        }
    }
    curl.reset();
    Report(WM_API_CAPTCHA, text.empty() ? kCaptchaSaved : kCaptchaFailed, text);
}
