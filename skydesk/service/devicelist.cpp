// The device list: the paged job that fills m_vecDevices, the reader of one page, and the
// one-device status query of the reboot and reset jobs.

#include <algorithm>
#include <string>

#include "platform/win/message.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/connectionshare.h"
#include "skydesk/service/deviceinfo.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/payloadtext.h"
#include "skydesk/service/servicecall.h"

namespace {

// The service's page count is outside input: a reply claiming millions of pages must not keep
// the job asking for ever. 1,000 pages of 10 are far more devices than any account rents.
constexpr int kMaxDevicePages = 1000;
// Devices a page of the list holds: fixed by the service's protocol.
constexpr int kDevicePageSize = 10;

ServiceRequest DeviceListRequest() {
    ServiceRequest request{"/api/qvt/front_device_list", "front_device_list"};
    request.session = true;
    request.payload = ApiResult::kDeviceListForm;
    request.body.leadingSeparator().addRaw("type", "0");
    return request;
}

// Fills a newly made record (the defaults of DeviceInfo) from one element of the list.
void ReadDevice(const cJSON* element, DeviceInfo& device) {
    ReadText(element, "id", device.m_sDeviceId);
    ReadText(element, "name", device.m_sDeviceName);
    if (device.m_sDeviceName.empty()) device.m_sDeviceName = L"ID:" + device.m_sDeviceId;
    ReadText(element, "ip", device.m_sIp);
    ReadText(element, "adb_port", device.m_sAdbPort);
    std::wstring text;
    if (ReadText(element, "adb_status", text) && text != L"1") device.m_sAdbPort = L"0";
    ReadText(element, "sn", device.m_sPadCode);
    if (ReadText(element, "online_status", text)) device.m_bOnline = text == L"1";
    if (ReadText(element, "virtual_status", text)) device.m_bRunning = text == L"1";
    if (ReadText(element, "time_left", text)) {
        device.m_llTimeLeft = WStringToInt64(text);
        // Seconds to milliseconds, kept in range for a service that sends an absurd number.
        const int64_t limit = INT64_MAX / 1000;
        device.m_sTimeLeftText =
            RemainingTimeText(std::clamp<int64_t>(device.m_llTimeLeft, -limit, limit) * 1000);
    }
    ReadText(element, "bind_plan_type", device.m_sPlanType);
    ReadText(element, "group_id", device.m_sGroupId);
}

}  // namespace

int ApiResult::ParseDeviceList(std::vector<DeviceInfo>& list) const {
    const Utf8PayloadTree payload = Utf8Payload(*this);
    const cJSON* data = cJSON_GetObjectItem(payload.get(), "data");
    if (!cJSON_IsArray(data)) return 0;
    const cJSON* element = nullptr;
    // Each record is read where it stays: a record moved in would move its sixteen texts again.
    cJSON_ArrayForEach(element, data) ReadDevice(element, list.emplace_back());
    return 0;
}

void CClientManager::GetDeviceList(intptr_t) {
    // Read into a list of its own and swapped in at the end: other jobs look devices up in the
    // list meanwhile.
    std::vector<DeviceInfo> devices;
    win::WPARAM outcome = kDevicesReady;
    std::wstring text;
    // The pages go one after another over one connection (and one TLS session) where the service
    // keeps it open: a large account's list is a hundred pages, and a handshake each would cost
    // far more than the pages themselves.
    ConnectionShare share;
    for (int page = 1;; ++page) {
        ServiceRequest request = DeviceListRequest();
        request.share = &share;
        request.body.addRaw("page_size", std::to_string(kDevicePageSize))
            .addRaw("page_index", std::to_string(page));
        ServiceOutcome reply = CallService(request);
        DebugLogA("front_device_list: %d\n", reply.transfer);
        // A page that is refused or lost ends the reading; the pages read so far are dropped below.
        if (!reply.ok()) {
            outcome = kDevicesFailed;
            text = reply.initFailed ? std::wstring(kTextRequestFailed) : reply.text;
            break;
        }
        if (reply.reply->m_pData == nullptr) {
            outcome = kDevicesFailed;
            text = kTextDeviceListUnparsed;
            break;
        }
        int pages = 0;
        const cJSON* count = cJSON_GetObjectItem(reply.reply->m_pData, "pages");
        if (cJSON_IsNumber(count))
            pages = static_cast<int>(std::clamp(count->valuedouble, 0.0, double(kMaxDevicePages)));
        // The whole list's records in one block from the first page on, instead of a block moved
        // and grown again and again while a large list comes in.
        if (page == 1) devices.reserve(static_cast<size_t>(pages) * kDevicePageSize);
        reply.reply->ParseDeviceList(devices);
        // Sent, like the result: a posted progress would reach the window after the result, which
        // is sent and so handled first.
        if (pages > 0) Report(WM_API_DEVICES, kDevicesProgress, win::LPARAM(page * 100 / pages));
        if (page >= pages) break;
    }
    // A list that could not be read whole is no list: the one before stays, and the page goes on
    // showing it with the failure.
    if (outcome == kDevicesReady) {
        auto lock = LockDevices();
        m_vecDevices.swap(devices);
        ++m_nDeviceListsRead;
    }
    if (outcome == kDevicesFailed && text.empty()) text = kTextUnknownError;
    Report(WM_API_DEVICES, outcome, text);
}

bool CClientManager::QueryDeviceRunning(intptr_t index) {
    const std::optional<DeviceInfo> device = DeviceCopy(index);
    return device.has_value() && QueryDeviceRunningById(device->m_sDeviceId);
}

bool CClientManager::QueryDeviceRunningById(const std::wstring& id) {
    ServiceRequest request = DeviceListRequest();
    request.body.add("keyword", id);
    ServiceOutcome reply = CallService(request);
    DebugLogA("front_device_list: %d\n", reply.transfer);
    if (!reply.ok() || reply.reply->m_pData == nullptr) return false;
    // The service searches by keyword, so its list may hold other devices too, and in any order.
    std::vector<DeviceInfo> found;
    reply.reply->ParseDeviceList(found);
    for (const DeviceInfo& candidate : found) {
        if (candidate.m_sDeviceId == id) return candidate.m_bRunning;
    }
    return false;
}
