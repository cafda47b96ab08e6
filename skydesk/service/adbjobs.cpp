// Device direct connect from Skydesk: the connect action of the device page with its permission
// check, the connect job (the play address from the service, then adb), and the ADB menu's
// commands. adb gets an argument vector; a host or port that is not plainly one never reaches it.

#include <string>
#include <vector>

#include "common/adbcommand.h"
#include "common/adbprefix.h"
#include "common/runcommandcapture.h"
#include "platform/gui/messagebox.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/memberthread.h"
#include "skydesk/service/servicecall.h"

namespace {

constexpr wchar_t kConnectCaption[] = L"设备直连";
constexpr wchar_t kNotAllowed[] = L"请联系客服开通该设备直连功能。";
constexpr wchar_t kNoPlayAddress[] = L"解析设备数据错误！请重试。";
// The host or port from the service is not one adb can be given safely (Player says the same).
constexpr wchar_t kBadAddress[] = L"设备直连地址无效！";
constexpr wchar_t kConnectFailed[] = L"设备直连失败！";

}  // namespace

win::ThreadHandle CClientManager::StartAdbConnect(intptr_t index) {
    {
        auto lock = LockDevices();
        DeviceInfo* device = DeviceAt(index);
        if (device == nullptr) return {};
        if (m_userInfo.m_bAdbAllowed && device->m_sAdbPort != kAdbPortDisabled) {
            lock.unlock();
            return StartMemberThread(this, &CClientManager::AdbConnectDevice, index);
        }
        // Marked before the box: the list may be refilled while the box is open. Later attempts
        // for the device stop here without asking the account again.
        device->m_sAdbPort = kAdbPortDisabled;
    }
    win::MessageBox(m_hWnd, kNotAllowed, L"提示", win::MB_OK);
    return {};
}

void CClientManager::AdbConnectDevice(intptr_t index) {
    const std::optional<DeviceInfo> listed = DeviceCopy(index);
    if (!listed) {
        win::MessageBox(m_hWnd, kConnectFailed, kConnectCaption, win::MB_OK);
        return;
    }
    // The list may be refreshed while the job waits: it works on a copy and writes the address
    // back to the record that has the device's id.
    DeviceInfo device = *listed;
    ServiceRequest request{"/api/qvt/front_device_play_url", "front_device_play_url"};
    request.session = true;
    request.body.leadingSeparator().add("id", device.m_sDeviceId);
    ServiceOutcome outcome = CallService(request);
    // The service's own message is shown as it is, "-1000" too: this box is the whole outcome.
    std::wstring failure = outcome.ok() ? std::wstring() : outcome.text;
    if (outcome.ok() && outcome.reply->m_pData == nullptr) failure = kNoPlayAddress;
    if (!failure.empty()) {
        win::MessageBox(m_hWnd, failure, kConnectCaption, win::MB_OK);
        return;
    }
    outcome.reply->ParsePlayUrl(device);
    StorePlayAddress(device);

    const std::wstring prefix = GetAdbPrefix();
    RunAdb(AdbDisconnectArgv(prefix));
    if (!IsValidAdbHost(device.m_sPlayIp) || !IsValidAdbPort(device.m_sAdbPort)) {
        DebugLogA("direct connect address refused\n");
        win::MessageBox(m_hWnd, kBadAddress, kConnectCaption, win::MB_OK);
        return;
    }
    const std::wstring answer = RunAdb(AdbConnectArgv(prefix, device.m_sPlayIp, device.m_sAdbPort));
    win::MessageBox(m_hWnd, AdbConnectText(answer), kConnectCaption, win::MB_OK);
}

void CClientManager::AdbListDevices(intptr_t) {
    win::MessageBox(nullptr, RunAdb(AdbDevicesArgv(GetAdbPrefix())), kConnectCaption, win::MB_OK);
}

void CClientManager::AdbDisconnect(intptr_t) {
    RunAdb(AdbDisconnectArgv(GetAdbPrefix()));
}

void CClientManager::AdbKillServer(intptr_t) {
    RunAdb(AdbKillServerArgv(GetAdbPrefix()));
}

win::ThreadHandle CClientManager::StartAdbKillServer() {
    return win::CreateThread([] {
        RunAdb(AdbKillServerArgv(GetAdbPrefix()));
        return 0u;
    });
}
