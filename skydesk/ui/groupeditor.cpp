// The group editor of the device page: the user's device groups, one row each, renamed in place,
// moved up and down, deleted and added. Every change goes to the manager's groups at once and the
// whole set is saved; saves run in the order they were started, and each save's result comes back
// here.
//
// Groups are matched to devices by id: the group keeps its id and name as the service sent them
// (UTF-8), the device its group id as wide text, and the two meet through one conversion.

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "platform/dui/dialogbuilder.h"
#include "platform/gui/messagebox.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/windowmessages.h"

namespace {

constexpr const wchar_t* kGroupRowTemplate = L"DeviceGroupElement.xml";
// Pages of a row's TabOfDeviceGroup.
constexpr int kGroupRowGroup = 0;
constexpr int kGroupRowAdd = 1;
// New groups are numbered from 1; the first 100 numbers are tried first.
constexpr int kFirstGroupId = 1;

}  // namespace

bool CMainWnd::OnGroupEditorNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name) {
    dui::CControlUI* sender = msg.pSender;
    const int tag = sender != nullptr ? static_cast<int>(sender->GetTag()) : -1;
    // The groups' jobs replace or empty the list meanwhile only under the groups' lock; it is
    // taken for each look at the list, never across a box (the jobs would wait for the user).
    const int groups = [this] {
        auto lock = m_pClientManager->LockGroups();
        return static_cast<int>(m_pClientManager->m_vecGroups.size());
    }();
    // Changes wait for the session's read of the groups; without it the editor has no groups to
    // change.
    const bool changeable = GroupsReadThisSession();
    if (name == L"BtnOfEditDeviceGroup" && type == dui::DUI_MSGTYPE_CLICK) {
        if (m_pListOfDeviceGroupSel) m_pListOfDeviceGroupSel->SetVisible(false);
        BuildGroupEditor();
        if (m_pTabOfDevice) m_pTabOfDevice->SelectItem(kDeviceTabGroups);
    } else if (name == L"BtnOfDeviceTab" && type == dui::DUI_MSGTYPE_CLICK) {
        if (m_pListOfDeviceGroupSel) m_pListOfDeviceGroupSel->SetVisible(true);
        BuildGroupList();
        if (m_pTabOfDevice) m_pTabOfDevice->SelectItem(kDeviceTabList);
    } else if (name == L"BtnOfAddGroup" && type == dui::DUI_MSGTYPE_CLICK) {
        if (!changeable) return true;
        AddGroup();
        BuildGroupEditor();
    } else if (name == L"BtnOfDelGroup" && type == dui::DUI_MSGTYPE_CLICK) {
        if (!changeable || tag < 0 || tag >= groups) return true;
        DeleteGroup(tag);
        BuildGroupEditor();
    } else if ((name == L"BtnOfMoveUp" || name == L"BtnOfMoveDown") && type == dui::DUI_MSGTYPE_CLICK) {
        auto lock = m_pClientManager->LockGroups();
        auto& list = m_pClientManager->m_vecGroups;
        const int count = static_cast<int>(list.size());
        if (!changeable || tag < 0 || tag >= count) return true;
        // At the ends nothing moves, but the set is saved all the same.
        if (name == L"BtnOfMoveUp" && tag != 0) std::swap(list[tag], list[tag - 1]);
        if (name == L"BtnOfMoveDown" && tag < count - 1) std::swap(list[tag], list[tag + 1]);
        BuildGroupEditor();
        SaveGroups();
    } else if (name == L"EditOfGroupName" && type == dui::DUI_MSGTYPE_SETFOCUS) {
        if (tag >= 0 && tag < groups && sender != nullptr) sender->SetText(L"");
    } else if (name == L"EditOfGroupName" && type == dui::DUI_MSGTYPE_KILLFOCUS) {
        if (changeable && tag >= 0 && tag < groups && sender != nullptr) EndGroupRename(sender, tag);
    } else {
        return false;
    }
    return true;
}

void CMainWnd::BuildGroupEditor() {
    if (m_pListOfDeviceGroup == nullptr || !m_pClientManager) return;
    m_pListOfDeviceGroup->RemoveAll();
    auto lock = m_pClientManager->LockGroups();
    const auto& groups = m_pClientManager->m_vecGroups;
    for (size_t i = 0; i <= groups.size(); ++i) {
        dui::CDialogBuilder builder;
        dui::CControlUI* row = builder.Create(kGroupRowTemplate, nullptr, this, &m_pm);
        if (row == nullptr) return;
        if (!m_pListOfDeviceGroup->Add(row)) return;
        auto* pages = ControlAs<dui::CTabLayoutUI>(RowPart(row, L"TabOfDeviceGroup"), L"TabLayout");
        if (i == groups.size()) {
            // The last row adds a group, once the groups may be changed.
            if (pages) pages->SelectItem(kGroupRowAdd);
            if (dui::CControlUI* add = RowPart(row, L"BtnOfAddGroup"))
                add->SetEnabled(m_pClientManager->m_bGroupsRead);
            break;
        }
        if (pages) pages->SelectItem(kGroupRowGroup);
        const std::wstring name = Utf8ToWString(groups[i].m_sGroupName);
        if (dui::CControlUI* c = RowPart(row, L"LabOfGroupIndex"))
            c->SetText(L"分组" + std::to_wstring(m_pListOfDeviceGroup->GetCount()));
        if (dui::CControlUI* c = RowPart(row, L"LabOfGroupName")) c->SetText(name);
        if (dui::CControlUI* c = RowPart(row, L"EditOfGroupName")) c->SetText(name);
        for (const wchar_t* part : {L"EditOfGroupName", L"BtnOfModifyGroupName", L"BtnOfDelGroup",
                                    L"BtnOfMoveUp", L"BtnOfMoveDown"})
            if (dui::CControlUI* c = RowPart(row, part)) c->SetTag(static_cast<uintptr_t>(i));
    }
}

void CMainWnd::AddGroup() {
    m_nCurGroup = 0;
    auto lock = m_pClientManager->LockGroups();
    auto devicesLock = m_pClientManager->LockDevices();
    auto& groups = m_pClientManager->m_vecGroups;
    const auto& devices = m_pClientManager->m_vecDevices;
    // The smallest number that names no group. A number a device still carries (its group was
    // deleted but the service has not been told yet) is skipped too: the new group would take
    // that device in.
    auto taken = [&](const std::string& id) {
        const std::wstring wide = Utf8ToWString(id);
        return std::any_of(groups.begin(), groups.end(),
                           [&](const DeviceGroup& g) { return g.m_sGroupId == id; }) ||
               std::any_of(devices.begin(), devices.end(),
                           [&](const DeviceInfo& d) { return d.m_sGroupId == wide; });
    };
    int n = kFirstGroupId;
    while (taken(std::to_string(n))) ++n;
    devicesLock.unlock();
    DeviceGroup group;
    group.m_sGroupId = std::to_string(n);
    group.m_sGroupName = WStringToUtf8(L"新分组") + group.m_sGroupId;
    groups.push_back(group);
    SaveGroups();
}

void CMainWnd::EndGroupRename(dui::CControlUI* edit, int index) {
    // The row's group by id: the box below serves the window's messages, and a read of the
    // groups meanwhile may hold it at another place, or not at all.
    const std::string groupId = [&] {
        auto lock = m_pClientManager->LockGroups();
        const auto& groups = m_pClientManager->m_vecGroups;
        return index >= 0 && index < static_cast<int>(groups.size()) ? groups[index].m_sGroupId
                                                                     : std::string();
    }();
    // Where the list holds the group now, -1 when no longer. Under the groups' lock.
    auto position = [&]() -> int {
        const auto& groups = m_pClientManager->m_vecGroups;
        for (size_t i = 0; i < groups.size(); ++i)
            if (groups[i].m_sGroupId == groupId) return static_cast<int>(i);
        return -1;
    };
    // The group's stored name, or none when the list no longer holds it.
    auto storedName = [&]() -> std::optional<std::wstring> {
        auto lock = m_pClientManager->LockGroups();
        const int at = position();
        if (at < 0) return std::nullopt;
        return Utf8ToWString(m_pClientManager->m_vecGroups[at].m_sGroupName);
    };
    const std::wstring text = edit->GetText();
    if (text.empty()) {
        if (auto name = storedName()) edit->SetText(*name);
        return;
    }
    if (win::MessageBox(m_hWnd, L"要保存么？", L"提示", win::MB_OKCANCEL | win::MB_ICONWARNING) !=
        win::IDOK) {
        if (auto name = storedName()) edit->SetText(*name);
        return;
    }
    auto lock = m_pClientManager->LockGroups();
    const int at = position();
    if (at < 0) return;
    DeviceGroup& asked = m_pClientManager->m_vecGroups[at];
    if (text == asked.m_wsGroupName) return;
    const std::wstring typedBefore = asked.m_wsGroupName;
    asked.m_wsGroupName = text;
    lock.unlock();
    // The group takes the name the box asked about: the focus may have come back to the edit while
    // the box was open, which empties it. A refused name is not remembered as typed, so typing it
    // again is checked again.
    if (!RenameGroup(at, text, edit)) {
        lock.lock();
        if (const int now = position(); now >= 0)
            m_pClientManager->m_vecGroups[now].m_wsGroupName = typedBefore;
        return;
    }
    // A list read that came in while the box was open took the page back to the devices, with the
    // groups' names as they were: they are shown again with the new one.
    if (m_pTabOfDevice && m_pTabOfDevice->GetCurSel() != kDeviceTabGroups) BuildGroupList();
}

bool CMainWnd::RenameGroup(int index, const std::wstring& typed, dui::CControlUI* edit) {
    m_nCurGroup = 0;
    auto lock = m_pClientManager->LockGroups();
    auto& groups = m_pClientManager->m_vecGroups;
    if (index < 0 || index >= static_cast<int>(groups.size())) return false;
    if (edit != nullptr) {
        const std::string name = WStringToUtf8(typed);
        if (std::any_of(groups.begin(), groups.end(),
                        [&](const DeviceGroup& g) { return g.m_sGroupName == name; })) {
            lock.unlock();
            win::MessageBox(m_hWnd, L"分组名必须唯一", L"提示", win::MB_OK);
            edit->SetText(L"");
            return false;
        }
        if (!name.empty()) {
            const std::wstring id = Utf8ToWString(groups[index].m_sGroupId);
            auto devicesLock = m_pClientManager->LockDevices();
            for (DeviceInfo& device : m_pClientManager->m_vecDevices)
                if (device.m_sGroupId == id) device.m_sGroupName = Utf8ToWString(name);
            groups[index].m_sGroupName = name;
        }
    }
    SaveGroups();
    return true;
}

void CMainWnd::DeleteGroup(int index) {
    m_nCurGroup = 0;
    auto lock = m_pClientManager->LockGroups();
    auto& groups = m_pClientManager->m_vecGroups;
    if (index < 0 || index >= static_cast<int>(groups.size())) return;
    const std::wstring id = Utf8ToWString(groups[index].m_sGroupId);
    groups.erase(groups.begin() + index);
    // The group's devices go to no group, here and at the service, in one request: were they
    // left with the id, the next group to get it would take them in.
    std::wstring ids;
    if (!id.empty()) {
        auto devicesLock = m_pClientManager->LockDevices();
        for (DeviceInfo& device : m_pClientManager->m_vecDevices) {
            if (device.m_sGroupId != id) continue;
            device.m_sGroupId.clear();
            device.m_sGroupName.clear();
            ids += device.m_sDeviceId + L",";
        }
    }
    if (!ids.empty()) {
        auto* text = new (std::nothrow) std::wstring(ids);
        if (text != nullptr &&
            !StartJob(&CClientManager::MoveDevicesOutOfGroup, reinterpret_cast<intptr_t>(text)))
            delete text;
    }
    SaveGroups();
}

void CMainWnd::SaveGroups() {
    if (m_pClientManager) TrackJob(m_pClientManager->StartSaveDeviceGroups());
}

void CMainWnd::OnGroupsSaved(dui::WPARAM code, const wchar_t* text) {
    EndWait();
    ShowGroupsChangeable();
    if (code == kGroupsSaveFailed) SessionRule(text);
}

bool CMainWnd::GroupsReadThisSession() const {
    if (!m_pClientManager) return false;
    auto lock = m_pClientManager->LockGroups();
    return m_pClientManager->m_bGroupsRead;
}

void CMainWnd::ShowGroupsChangeable() {
    const bool on = GroupsReadThisSession();
    // An editor opened before the read holds its add row alone: it shows the groups read. One with
    // group rows is left as it is: a rename may be using one of its name boxes.
    if (on && m_pListOfDeviceGroup != nullptr && m_pListOfDeviceGroup->GetCount() == 1) BuildGroupEditor();
    if (m_pBtnOfAddGroup) m_pBtnOfAddGroup->SetEnabled(on);
    if (m_pListOfDeviceGroup == nullptr || m_pListOfDeviceGroup->GetCount() == 0) return;
    dui::CControlUI* last = m_pListOfDeviceGroup->GetItemAt(m_pListOfDeviceGroup->GetCount() - 1);
    if (dui::CControlUI* add = RowPart(last, L"BtnOfAddGroup")) add->SetEnabled(on);
}
