// Device screenshots: a fresh capture from the service into the device's picture file
// "Cache/<device id>.jpeg" in the data folder, which Player also writes when it closes.

#include <string>

#include "platform/base/folders.h"
#include "platform/win/message.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/base64.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/servicecall.h"

namespace {

// The id comes from the service and becomes a file name: only plain names, so no id can reach
// outside the picture folder.
bool IsPlainName(const std::wstring& id) {
    if (id.empty()) return false;
    for (wchar_t c : id) {
        const bool plain = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                           c == L'_' || c == L'-';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

int ApiResult::SaveScreenshot(const DeviceInfo& device) const {
    const cJSON* item = cJSON_GetObjectItem(m_pData, "base64");
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return -1;
    if (!IsPlainName(device.m_sDeviceId)) {
        DebugLogA("screenshot of a device whose id names no file\n");
        return -1;
    }
    // Base64 that arrives in lines decodes whole.
    std::string text;
    for (const char* c = item->valuestring; *c != '\0'; ++c)
        if (*c != '\r' && *c != '\n') text += *c;
    const std::string picture = Base64Decode(text);
    if (picture.empty()) return -1;
    const std::string folder = platform::SkydeskDataFolder() + "Cache/";
    if (!platform::CreateFolder(folder)) return -1;
    // Written beside and renamed over, so that the page (or a closing Player writing the same
    // file) never sees half a picture.
    if (!platform::WriteFileAtomic(folder + WStringToUtf8(device.m_sDeviceId) + ".jpeg", picture)) {
        DebugLogA("screenshot file not written\n");
        return -1;
    }
    return 0;
}

bool CClientManager::RetrieveScreenshot(intptr_t index) {
    const std::optional<DeviceInfo> listed = DeviceCopy(index);
    if (!listed) return false;
    const DeviceInfo& device = *listed;
    ServiceRequest request{"/api/qvt/front_device_capture", "front_device_capture"};
    request.session = true;
    request.traceReply = false;
    request.body.leadingSeparator().add("id", device.m_sDeviceId);
    ServiceOutcome outcome = CallService(request);
    if (!outcome.ok() || outcome.reply->m_pData == nullptr) return false;
    return outcome.reply->SaveScreenshot(device) == 0;
}

void CClientManager::RequestScreenshot(intptr_t index) {
    const bool saved = RetrieveScreenshot(index);
    win::PostMessage(m_hWnd, WM_API_DEVICES, saved ? kScreenshotSaved : kScreenshotFailed,
                     static_cast<win::LPARAM>(index));
}
