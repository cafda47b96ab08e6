#include "skydesk/service/serviceupload.h"

#include <memory>

#include "platform/gui/messagebox.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/cookiejar.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/libcurl.h"
#include "skydesk/service/servicecall.h"
#include "skydesk/service/settings.h"

bool UploadToService(CClientManager& manager, const std::wstring& ids, const std::string& isApp,
                     const std::string& pathUtf8, curl_xferinfo_callback onProgress, void* progressData) {
    std::unique_ptr<Clibcurl> curl =
        Clibcurl::Create(ServiceBaseUrl(), UploadPort(), "/api/qvt/front_device_file_upload");
    if (curl == nullptr) return false;
    curl->setCookieFile(CookieFilePath());
    curl_easy_setopt(curl->handle(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl->handle(), CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl->handle(), CURLOPT_XFERINFODATA, progressData);
    std::string reply;
    const int result = curl->uploadFile(WStringToString(ids), isApp, pathUtf8, reply);
    curl.reset();
    if (result != 0) {
        DebugLogA("Curl Perform FAILED,Error:%d\n", result);
        win::MessageBox(manager.m_hWnd, std::wstring(kTextRequestFailed) + L":" + std::to_wstring(result),
                        L"错误", win::MB_OK);
        return false;
    }
    DebugLogW(L"front_device_file_upload: %ls\n", Utf8ToWString(reply).c_str());
    ApiResult envelope(reply);
    if (envelope.m_bOk) return true;
    if (envelope.m_wsMessage == AnsiToWString(kSessionExpired)) {
        // An upload that outlived its user's sign-out is refused with the session it carried;
        // the window has left that session already, and may be serving the next user's.
        const std::string jar = CookieFilePath();
        if (!CookieJar::MayRead(jar, JobSession::Of(jar))) {
            DebugLogA("front_device_file_upload: the session of the upload has ended\n");
            return false;
        }
        // Not a box from here: the window asks the user to sign in again and leaves the session.
        manager.Report(WM_API_SESSION_ENDED, 0, envelope.m_wsMessage);
        return false;
    }
    // A reply without a message of its own (an error page, an empty text) still tells the user
    // something: the transfer text, as every other service call shows it.
    const std::wstring text =
        envelope.m_wsMessage.empty() ? std::wstring(kTextRequestFailed) : envelope.m_wsMessage;
    win::MessageBox(manager.m_hWnd, text, L"错误", win::MB_OK);
    return false;
}
