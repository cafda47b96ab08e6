// Device groups and device settings: reading and saving the user's groups (one JSON object of
// id → name, written whole), moving devices to a group and renaming a device.

#include <algorithm>
#include <memory>
#include <new>

#include "platform/gui/messagebox.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/memberthread.h"
#include "skydesk/service/payloadtext.h"
#include "skydesk/service/servicecall.h"

namespace {

constexpr const char* kDeviceSetPath = "/api/qvt/front_device_set";

// One save: its place in the order of saves and the groups object as it was when started.
struct GroupSave {
    uint64_t ticket = 0;
    std::string groups;
};

std::string GroupsObject(const std::vector<DeviceGroup>& groups) {
    std::string out = "{";
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, groups[i].m_sGroupId);
        out += ':';
        AppendJsonString(out, groups[i].m_sGroupName);
    }
    return out + "}";
}

ServiceRequest DeviceSetRequest(const std::wstring& ids, const std::wstring& name) {
    ServiceRequest request{kDeviceSetPath, "front_device_set"};
    request.session = true;
    // Names go straight to UTF-8, so no character is lost on the way to the service.
    request.body = FormBody(FormBody::Encoding::Utf8);
    request.body.leadingSeparator().add("id", ids).add("name", name);
    return request;
}

}  // namespace

void CClientManager::GetDeviceGroups(intptr_t) {
    // Read into a list of its own: the window keeps showing the one it has until this replaces it.
    std::vector<DeviceGroup> groups;
    ServiceRequest request{"/api/qvt/front_device_groups_get", "front_device_groups_get"};
    request.session = true;
    ServiceOutcome outcome = CallService(request);
    if (outcome.ok()) {
        const Utf8PayloadTree payload = Utf8Payload(*outcome.reply);
        if (cJSON_IsObject(payload.get())) {
            const cJSON* member = nullptr;
            cJSON_ArrayForEach(member, payload.get()) {
                DeviceGroup group;
                if (cJSON_IsString(member) && member->string != nullptr && member->valuestring != nullptr) {
                    group.m_sGroupId = member->string;
                    group.m_sGroupName = member->valuestring;
                }
                groups.push_back(group);
            }
        }
    }
    {
        auto lock = LockGroups();
        m_vecGroups.swap(groups);
        m_bGroupsRead = outcome.ok();
    }
    Report(WM_API_DEVICES, kGroupsRead, outcome.text);
}

win::ThreadHandle CClientManager::StartSaveDeviceGroups() {
    auto* save = new (std::nothrow) GroupSave;
    if (save == nullptr) return {};
    {
        std::lock_guard lock(m_groupSaveMutex);
        save->ticket = m_nGroupSavesStarted++;
    }
    {
        auto lock = LockGroups();
        save->groups = GroupsObject(m_vecGroups);
    }
    const uint64_t ticket = save->ticket;
    win::ThreadHandle thread =
        StartMemberThread(this, &CClientManager::SaveDeviceGroups, reinterpret_cast<intptr_t>(save));
    if (!thread.Valid()) {
        // The job freed its task but never ran: later saves must not wait for it.
        delete save;
        std::lock_guard lock(m_groupSaveMutex);
        m_abandonedGroupSaves.push_back(ticket);
        while (true) {
            auto it =
                std::find(m_abandonedGroupSaves.begin(), m_abandonedGroupSaves.end(), m_nGroupSavesDone);
            if (it == m_abandonedGroupSaves.end()) break;
            m_abandonedGroupSaves.erase(it);
            ++m_nGroupSavesDone;
        }
        m_groupSaveTurn.notify_all();
    }
    return thread;
}

void CClientManager::SaveDeviceGroups(intptr_t snapshot) {
    std::unique_ptr<GroupSave> save(reinterpret_cast<GroupSave*>(snapshot));
    if (save == nullptr) {
        save = std::make_unique<GroupSave>();
        {
            // Never inside the save lock: the window holds the groups' lock when it starts a save.
            auto groupsLock = LockGroups();
            save->groups = GroupsObject(m_vecGroups);
        }
        std::lock_guard lock(m_groupSaveMutex);
        save->ticket = m_nGroupSavesStarted++;
    }
    std::unique_lock lock(m_groupSaveMutex);
    m_groupSaveTurn.wait(lock, [&] { return m_nGroupSavesDone == save->ticket; });
    lock.unlock();

    ServiceRequest request{"/api/qvt/front_device_groups_set", "front_device_groups_set"};
    request.session = true;
    request.body = FormBody(FormBody::Encoding::Utf8);
    request.body.leadingSeparator().addRaw("groups", save->groups);
    ServiceOutcome outcome = CallService(request);

    lock.lock();
    ++m_nGroupSavesDone;
    while (true) {
        auto it = std::find(m_abandonedGroupSaves.begin(), m_abandonedGroupSaves.end(), m_nGroupSavesDone);
        if (it == m_abandonedGroupSaves.end()) break;
        m_abandonedGroupSaves.erase(it);
        ++m_nGroupSavesDone;
    }
    m_groupSaveTurn.notify_all();
    lock.unlock();
    // A save answered after its user signed out is the ended session's: its refusal is not the
    // next session's.
    if (!JobSessionCurrent()) return;
    Report(WM_API_GROUPS_SAVED, outcome.ok() ? kGroupsSaved : kGroupsSaveFailed, outcome.text);
}

void CClientManager::MoveDeviceToGroup(intptr_t index) {
    const std::optional<DeviceInfo> device = DeviceCopy(index);
    if (!device) return;
    ServiceRequest request = DeviceSetRequest(device->m_sDeviceId, L"");
    request.body.add("group_id", device->m_sGroupId);
    ServiceOutcome outcome = CallService(request);
    // Nothing is shown of a failed transfer, nor of a reply that came after the user signed out.
    if (outcome.reply == nullptr || !JobSessionCurrent()) return;
    win::MessageBox(m_hWnd, outcome.ok() ? std::wstring(L"保存设备分组成功！") : outcome.reply->m_wsMessage,
                    L"提示", win::MB_OK);
}

void CClientManager::MoveDevicesToGroup(intptr_t group) {
    std::unique_ptr<std::wstring> groupId(reinterpret_cast<std::wstring*>(group));
    if (groupId == nullptr) return;
    std::wstring ids;
    for (const DeviceInfo& device : SelectedDevices()) ids += device.m_sDeviceId + L",";
    ServiceRequest request = DeviceSetRequest(ids, L"");
    // The group the user chose, for every device: not the group one of them happens to hold.
    request.body.add("group_id", *groupId);
    ServiceOutcome outcome = CallService(request);
    if (outcome.reply == nullptr || !JobSessionCurrent()) return;
    win::MessageBox(m_hWnd, outcome.ok() ? std::wstring(L"保存设备分组成功！") : outcome.reply->m_wsMessage,
                    L"提示", win::MB_OK);
}

void CClientManager::MoveDevicesOutOfGroup(intptr_t idsText) {
    std::unique_ptr<std::wstring> ids(reinterpret_cast<std::wstring*>(idsText));
    if (ids == nullptr || ids->empty()) return;
    ServiceRequest request = DeviceSetRequest(*ids, L"");
    request.body.add("group_id", L"");
    ServiceOutcome outcome = CallService(request);
    if (outcome.reply == nullptr || !JobSessionCurrent()) return;
    win::MessageBox(m_hWnd, outcome.ok() ? std::wstring(L"保存设备分组成功！") : outcome.reply->m_wsMessage,
                    L"提示", win::MB_OK);
}

void CClientManager::RenameDevice(intptr_t index) {
    const std::optional<DeviceInfo> device = DeviceCopy(index);
    if (!device) return;
    ServiceRequest request = DeviceSetRequest(device->m_sDeviceId, device->m_sDeviceName);
    request.body.add("groups", device->m_sDeviceName);
    ServiceOutcome outcome = CallService(request);
    if (outcome.reply == nullptr || !JobSessionCurrent()) return;
    win::MessageBox(m_hWnd, outcome.ok() ? L"保存设备名称成功！" : L"保存设备名称失败！请刷新重试。", L"提示",
                    win::MB_OK);
}
