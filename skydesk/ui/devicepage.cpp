// The device page: the grid of device rows with their filters, groups and search, the batch mode,
// the viewers a row opens and closes, renames, reboots and resets, uploads, screenshots and the
// results of the device jobs.
//
// A row holds no state of its own: every control of a row carries its device's index as its tag,
// and each action goes back to the manager's record by it. Indexes stay valid only while the
// list is not refreshed, so the page refuses a refresh while any device job that will report an
// index is under way (launches, reboots and resets, uploads, screenshots), and starts no such job
// while the list is read.

#include <algorithm>
#include <cwctype>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/profile.h"
#include "platform/dui/container.h"
#include "platform/dui/dialogbuilder.h"
#include "platform/dui/renderengine.h"
#include "platform/gui/messagebox.h"
#include "platform/win/message.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/uploadfilename.h"
#include "skydesk/ui/devicerowslot.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/skydeskpaths.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// The row template of one device, and where its parts are.
constexpr const wchar_t* kDeviceRowTemplate = L"DeviceElement.xml";
// Rows built with the list, at least: the grid has no size before its first layout, and the
// window at its own size shows fewer. The others are built as they scroll into view
// (devicerowslot.h).
constexpr int kRowsBuiltAtOnce = 40;
// Pages of TabOfDeviceShown.
constexpr int kShownUpdating = 0;
constexpr int kShownRows = 1;
constexpr int kShownNothing = 2;
// Pages of a row's TabOfDeviceDetail.
constexpr int kDetailPicture = 0;
constexpr int kDetailBusy = 2;
// The play box's look outside batch mode; in batch mode it has no normal image, so only the
// selected rows show that they can be opened.
constexpr const wchar_t* kPlayImage = L"file='img/play_100.png'";
// The screenshot button spins through 18 frames of its disabled image, one every 30 ms.
constexpr unsigned kScreenshotSpinnerMs = 30;
constexpr int kSpinnerFrames = 18;
constexpr const wchar_t* kSpinnerImagePrefix = L"file='img/sinchronize/sinchronize_25_white_";
constexpr const wchar_t* kSpinnerImageSuffix = L".png' dest='0,0,25,25'";

constexpr const wchar_t* kTextCloseViewersFirst = L"请先关闭所有设备连接，再刷新设备列表！";
// A device job that reports by index is still running: a new list would give its index to
// another device.
constexpr const wchar_t* kTextDeviceJobsRunning = L"设备操作尚未完成，请稍后再刷新设备列表！";
// The rows shown while the list is read are those of the list it replaces: a job started from one
// would report its index into the new list, where another device may have it.
constexpr const wchar_t* kTextListBeingRead = L"正在更新设备列表，请稍后再操作设备！";
constexpr const wchar_t* kTextNoDeviceSelected = L"请至少选中1个设备！";
// Each entry of the main menu's group list is this high.
constexpr int kGroupSelItemHeight = 25;

// The results after which a device job that reports by index may have ended.
bool EndsADeviceJob(unsigned uMsg) {
    return uMsg == WM_API_PLAY || uMsg == WM_API_REBOOT || uMsg == WM_API_DEVICE_UPLOAD ||
           uMsg == WM_API_DEVICES;
}

// The setting that hides offline devices; read from "config.ini" each time rows are built.
bool CheckStatus() {
    return platform::GetPrivateProfileInt("User", "check_status", 0, SkydeskPaths::ConfigFile()) != 0;
}

// ASCII letters folded to lower case; every other character as it is.
std::wstring FoldAscii(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return out;
}

// The picture file of a device: "Cache/<id>.jpeg" in the data folder. Ids name files only when
// they are plain names, so no id reaches outside the picture folder.
std::wstring ScreenshotFile(const DeviceInfo& device) {
    const std::wstring& id = device.m_sDeviceId;
    if (id.empty()) return {};
    for (wchar_t c : id) {
        const bool plain = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                           c == L'_' || c == L'-';
        if (!plain) return {};
    }
    return Utf8ToWString(SkydeskPaths::PictureCacheFolder()) + id + L".jpeg";
}

// The named parts of one row, found in one walk of it: setting a row up looks up some thirty
// of them, and a walk per look-up was a good part of building a long list. The first control of
// a name in document order wins, as in a look-up by name.
class RowParts {
public:
    explicit RowParts(dui::CControlUI* row) {
        if (row != nullptr) Collect(row);
    }
    dui::CControlUI* operator[](std::wstring_view name) const {
        for (const auto& [partName, control] : m_parts)
            if (partName == name) return control;
        return nullptr;
    }

private:
    void Collect(dui::CControlUI* control) {
        const std::wstring& name = control->GetName();
        if (!name.empty() && (*this)[name] == nullptr) m_parts.emplace_back(name, control);
        if (auto* container = CMainWnd::ControlAs<dui::CContainerUI>(control, L"Container"))
            for (int i = 0; i < container->GetCount(); ++i) Collect(container->GetItemAt(i));
    }

    std::vector<std::pair<std::wstring_view, dui::CControlUI*>> m_parts;
};

}  // namespace

// --- Lookups -------------------------------------------------------------------------------------

dui::CControlUI* CMainWnd::DeviceRow(int index) {
    if (!m_pClientManager || m_pTileOfDevice == nullptr) return nullptr;
    int position = -1;
    {
        auto lock = m_pClientManager->LockDevices();
        if (const DeviceInfo* device = m_pClientManager->DeviceAt(index)) position = device->m_nRow;
    }
    if (position < 0 || position >= m_pTileOfDevice->GetCount()) return nullptr;
    dui::CControlUI* item = m_pTileOfDevice->GetItemAt(position);
    // A row not built yet is built when the page works on it.
    if (auto* slot = ControlAs<CDeviceRowSlot>(item, L"DeviceRowSlot")) slot->Row();
    return item;
}

dui::CControlUI* CMainWnd::DeviceRowControl(int index, const wchar_t* name) {
    return RowPart(DeviceRow(index), name);
}

dui::CControlUI* CMainWnd::RowPart(dui::CControlUI* row, const wchar_t* name) {
    return row != nullptr ? m_pm.FindSubControlByName(row, name) : nullptr;
}

std::optional<DeviceInfo> CMainWnd::DeviceOfSender(const dui::CControlUI* sender) const {
    if (sender == nullptr || !m_pClientManager) return std::nullopt;
    return m_pClientManager->DeviceCopy(static_cast<intptr_t>(sender->GetTag()));
}

bool CMainWnd::BatchMode() const {
    return m_pCBoxOfBatOpt != nullptr && m_pCBoxOfBatOpt->IsSelected();
}

bool CMainWnd::DeviceJobsInFlight() const {
    if (!m_playLaunches.empty() || m_bGroupLaunchPending || !m_screenshotJobs.empty()) return true;
    if (!m_pClientManager) return false;
    auto lock = m_pClientManager->LockDevices();
    return std::any_of(m_pClientManager->m_vecDevices.begin(), m_pClientManager->m_vecDevices.end(),
                       [](const DeviceInfo& d) { return d.m_bBusy || d.m_bUploading; });
}

// --- Notifications -------------------------------------------------------------------------------

void CMainWnd::OnDeviceTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                                 bool& handled) {
    if (!m_pClientManager) return;
    if (OnGroupEditorNotify(msg, type, name)) {
        handled = true;
        return;
    }
    dui::CControlUI* sender = msg.pSender;
    const int tag = sender != nullptr ? static_cast<int>(sender->GetTag()) : -1;
    handled = true;
    if (name == L"EditOfSearch" && type == dui::DUI_MSGTYPE_TEXTCHANGED) {
        if (m_pOptOfDeviceSearch) m_pOptOfDeviceSearch->Selected(true);
        SearchDevices(m_pEditOfSearch ? m_pEditOfSearch->GetText() : std::wstring());
        if (m_pEditOfSearch) m_pEditOfSearch->SetFocus();
    } else if (name == L"OptOfAllDevice" && type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        if (m_pListOfDeviceGroupSel) m_pListOfDeviceGroupSel->SetVisible(true);
        ShowGroupDevices(m_nCurGroup);
    } else if (name == L"OptOfExtDevice" && type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        if (m_pListOfDeviceGroupSel) m_pListOfDeviceGroupSel->SetVisible(false);
        ShowExpiredDevices();
    } else if (name == L"OptOfOfflineDevice" && type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        if (m_pListOfDeviceGroupSel) m_pListOfDeviceGroupSel->SetVisible(false);
        ShowOfflineDevices();
    } else if (name == L"ListOfDeviceGroupSel" && type == dui::DUI_MSGTYPE_ITEMSELECT) {
        const int entry = m_pListOfDeviceGroupSel ? m_pListOfDeviceGroupSel->GetCurSel() : 0;
        m_nCurGroup = std::max(entry, 0);
        if (m_pOptOfAllDevice && m_pOptOfAllDevice->IsSelected())
            ShowGroupDevices(m_nCurGroup);
        else if (m_pOptOfAllDevice)
            m_pOptOfAllDevice->Selected(true);  // its notification shows the group
    } else if (name == L"BtnOfRefreshDeviceList" && type == dui::DUI_MSGTYPE_CLICK) {
        m_pClientManager->syncTime = static_cast<int64_t>(platform::WallTime());
        RefreshDeviceList();
    } else if (name == L"BtnOfAddNew" && type == dui::DUI_MSGTYPE_CLICK) {
        ShowBuyPage(kGoodsNewDevices);
        m_pClientManager->m_order.m_nQuantity = 1;
    } else if (name == L"BtnOfAllDisConnect" && type == dui::DUI_MSGTYPE_CLICK) {
        for (win::HWND viewer : m_pClientManager->OpenViewers())
            win::PostMessage(viewer, win::WM_CLOSE, 0, 0);
    } else if (name == L"BtnOfAllDisplay" && type == dui::DUI_MSGTYPE_CLICK) {
        if (m_pClientManager->m_hTilewall.load() == nullptr) OpenDevices(-1);
    } else if (name == L"CBoxOfBatOpt" && type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        SwitchBatchMode(m_pCBoxOfBatOpt && m_pCBoxOfBatOpt->IsSelected());
    } else if (name == L"CBoxOfSelAll" && type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        SelectAllRows(m_pCBoxOfSelAll && m_pCBoxOfSelAll->IsSelected());
    } else if (name == L"BtnOfMove" && type == dui::DUI_MSGTYPE_CLICK) {
        ShowMoveToGroupMenu(-1);
    } else if ((name == L"BtnOfBatReboot" || name == L"BtnOfBatRecover") && type == dui::DUI_MSGTYPE_CLICK) {
        const bool reboot = name == L"BtnOfBatReboot";
        const wchar_t* question =
            reboot ? L"重启设备需要大概一分钟，确定重启？" : L"重置设备将会清除所有用户数据，确定重置？";
        if (win::MessageBox(m_hWnd, question, L"提示", win::MB_OKCANCEL) != win::IDOK) return;
        if (RefuseWhileListRead(IndexFrom::List)) return;
        for (int index : SelectedDeviceIndexes()) {
            ShowRowDetail(index, kDetailBusy);
            if (reboot)
                StartReboot(index);
            else
                StartReset(index);
        }
    } else if (name == L"BtnOfBatUploadFile" && type == dui::DUI_MSGTYPE_CLICK) {
        UploadToSelectedDevices();
    } else if (name == L"BtnOfInstall" && type == dui::DUI_MSGTYPE_CLICK) {
        if (m_pOptOfAppTab) m_pOptOfAppTab->Selected(true);
    } else if (name == L"BtnOfChargeInBat" && type == dui::DUI_MSGTYPE_CLICK) {
        RenewSelectedDevices();
    } else if (name == L"BtnOfScreenshot" && type == dui::DUI_MSGTYPE_CLICK) {
        StartScreenshot(tag, sender);
    } else if (name == L"BtnOfScreenshot" && type == dui::DUI_MSGTYPE_TIMER) {
        StepSpinner(sender);
    } else if ((name == L"BtnOfReboot" || name == L"BtnOfRecover") && type == dui::DUI_MSGTYPE_CLICK) {
        const std::optional<DeviceInfo> asked = m_pClientManager->DeviceCopy(tag);
        if (!asked) return;
        const bool reboot = name == L"BtnOfReboot";
        const wchar_t* question = reboot ? L"重启设备需要大概2~3分钟，确定重启？"
                                         : L"重启设备需要大概5分钟重置设备将会清除所有用户数据，确定重置？";
        if (win::MessageBox(m_hWnd, question, L"提示", win::MB_OKCANCEL) != win::IDOK) return;
        if (RefuseWhileListRead(IndexFrom::List)) return;
        // The box served the window's messages: a list read meanwhile may hold the device at
        // another place, or not at all.
        const int index = [&] {
            auto lock = m_pClientManager->LockDevices();
            return m_pClientManager->FindDevice(asked->m_sDeviceId);
        }();
        if (index < 0) return;
        ShowRowDetail(index, kDetailBusy);
        if (reboot)
            StartReboot(index);
        else
            StartReset(index);
    } else if (name == L"BtnOfUploadFile" && type == dui::DUI_MSGTYPE_CLICK) {
        UploadToDevice(tag);
    } else if (name == L"BtnOfADBConnect" && type == dui::DUI_MSGTYPE_CLICK) {
        StartAdbConnect(tag);
    } else if (name == L"BtnOfDeviceInstall" && type == dui::DUI_MSGTYPE_CLICK) {
        if (!SelectOnly(tag)) return;
        if (m_pOptOfAppTab) m_pOptOfAppTab->Selected(true);
    } else if (name == L"BtnOfDeviceTimeLeft" && type == dui::DUI_MSGTYPE_CLICK) {
        if (!m_pClientManager->HasDevice(tag)) return;
        ShowBuyPage(kGoodsRenewal);
        SelectOnly(tag);
        BuildRenewRows(tag);
    } else if (name == L"BtnOfChangeGroup" && type == dui::DUI_MSGTYPE_CLICK) {
        if (m_pClientManager->HasDevice(tag)) ShowMoveToGroupMenu(tag);
    } else if (name == L"CBoxOfModifyDeviceName" && type == dui::DUI_MSGTYPE_CLICK) {
        BeginDeviceRename(sender);
    } else if (name == L"EditOfDeviceName" && type == dui::DUI_MSGTYPE_KILLFOCUS) {
        EndDeviceRename(sender);
    } else if (name == L"CBoxOfCtrl" && type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        OnPlayBoxChanged(ControlAs<dui::COptionUI>(sender, L"Option"));
    } else if (name == L"CBoxOfCtrl" && type == dui::DUI_MSGTYPE_RCLICK) {
        const std::optional<DeviceInfo> device = m_pClientManager->DeviceCopy(tag);
        if (!device) return;
        m_nAdbDevice = tag;
        m_sAdbDeviceId = device->m_sDeviceId;
        ShowAdbMenu();
    } else if (name == L"CBoxOfDevicd" && type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        auto* box = ControlAs<dui::COptionUI>(sender, L"Option");
        if (box == nullptr) return;
        const bool selected = box->IsSelected();
        if (!m_pClientManager->EditDevice(tag, [&](DeviceInfo& device) { device.m_bSelected = selected; }))
            return;
        if (BatchMode()) {
            if (auto* play = RowPart(DeviceRow(tag), L"CBoxOfCtrl")) play->SetMouseEnabled(selected);
        }
    } else {
        handled = false;
    }
}

// --- Results of the device jobs -------------------------------------------------------------------

void CMainWnd::OnDevicePageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam) {
    CClientManager& manager = *m_pClientManager;
    switch (uMsg) {
        case WM_API_DEVICES:
            // The screenshot results are posted with a device index the list may no longer hold.
            if ((code == kScreenshotSaved || code == kScreenshotFailed) && !manager.HasDevice(lParam)) break;
            OnDevicesResult(code, lParam);
            break;
        case WM_API_PLAY:
            // A launch names its device by index (or -1 for the multi-device launch).
            if (lParam >= 0 && !manager.HasDevice(lParam)) break;
            OnPlayResult(code, lParam);
            break;
        case WM_API_REBOOT:
            if (!manager.HasDevice(lParam)) break;
            OnRebootResult(code, lParam);
            break;
        case WM_API_DEVICE_UPLOAD:
            // The job says which kind of upload it reports: the progress of the selected devices,
            // their end (lParam kSelectedDevicesUpload), or the end of one device's upload (lParam
            // its index).
            if (code == kBatchUploadProgress) {
                m_pProOfBatUpload->SetValue(static_cast<int>(lParam));
            } else if (lParam == kSelectedDevicesUpload) {
                if (code == kUploadDone) m_pProOfBatUpload->SetValue(0);
            } else if (manager.EditDevice(lParam, [](DeviceInfo& device) { device.m_bUploading = false; })) {
                if (dui::CControlUI* bar = DeviceRowControl(static_cast<int>(lParam), L"ProOfUpload"))
                    bar->SetVisible(false);
            }
            break;
        case WM_API_DEVICE_UPLOAD_PROGRESS:
            if (auto* bar = ControlAs<dui::CProgressUI>(
                    DeviceRowControl(static_cast<int>(code), L"ProOfUpload"), L"Progress"))
                bar->SetValue(static_cast<int>(lParam));
            break;
        default:
            break;
    }
    // A read of the device list put off while viewers ran is made once the last device job ended.
    if (m_bDeviceListStale && EndsADeviceJob(uMsg) && DeviceListCanRefresh()) RefreshDeviceList();
}

// --- The list and its filters --------------------------------------------------------------------

bool CMainWnd::RefuseWhileListRead(IndexFrom from) {
    if (!m_bListRefreshing || !m_pClientManager) return false;
    // The rows stay those of the list before until the page has handled the new one; an index
    // looked up in the manager's list is good once the new list is in place.
    if (from == IndexFrom::List && m_pClientManager->m_nDeviceListsRead.load() != m_nDeviceListsAtRefresh)
        return false;
    win::MessageBox(m_hWnd, kTextListBeingRead, L"提示", win::MB_OK);
    return true;
}

bool CMainWnd::DeviceListCanRefresh() const {
    if (!m_pClientManager || m_bListRefreshing) return false;
    return !m_pClientManager->AnyViewerOpen() && !DeviceJobsInFlight();
}

void CMainWnd::RefreshDeviceListWhenFree() {
    if (DeviceListCanRefresh())
        RefreshDeviceList();
    else
        m_bDeviceListStale = true;
}

void CMainWnd::RefreshDeviceList() {
    if (!m_pClientManager) return;
    if (m_pClientManager->AnyViewerOpen()) {
        win::MessageBox(nullptr, kTextCloseViewersFirst, L"提示",
                        win::MB_OK | win::MB_TOPMOST | win::MB_ICONINFORMATION);
        return;
    }
    if (DeviceJobsInFlight()) {
        win::MessageBox(nullptr, kTextDeviceJobsRunning, L"提示",
                        win::MB_OK | win::MB_TOPMOST | win::MB_ICONINFORMATION);
        return;
    }
    m_bDeviceListStale = false;
    if (m_pTabOfDeviceShown) m_pTabOfDeviceShown->SelectItem(kShownUpdating);
    BeginWait();
    ClearDeviceRows();
    if (m_pBtnOfRefreshDeviceList) m_pBtnOfRefreshDeviceList->SetEnabled(false);
    m_bListRefreshing = true;
    m_nDeviceListsAtRefresh = m_pClientManager->m_nDeviceListsRead.load();
    if (!StartJob(&CClientManager::GetDeviceList, 0, JobList::Devices)) {
        m_bListRefreshing = false;
        EndWait();
        if (m_pBtnOfRefreshDeviceList) m_pBtnOfRefreshDeviceList->SetEnabled(true);
    }
}

void CMainWnd::OnDevicesResult(dui::WPARAM code, dui::LPARAM lParam) {
    if (!m_pClientManager) return;
    switch (code) {
        case kDevicesProgress:
            if (m_pProOfUpdata) m_pProOfUpdata->SetValue(static_cast<int>(lParam));
            break;
        case kDevicesReady:
            if (m_bListRefreshing) EndWait();
            m_bListRefreshing = false;
            if (m_pBtnOfRefreshDeviceList) m_pBtnOfRefreshDeviceList->SetEnabled(true);
            if (m_pTabOfDevice) m_pTabOfDevice->SelectItem(kDeviceTabList);
            if (m_pTabOfDeviceShown) m_pTabOfDeviceShown->SelectItem(kShownRows);
            // The records just read are none of them checked: "全选" says so, so that a click on
            // it checks them (and does not uncheck what is not checked).
            if (m_pCBoxOfSelAll && m_pCBoxOfSelAll->IsSelected()) m_pCBoxOfSelAll->Selected(false);
            BuildGroupList();
            break;
        case kDevicesFailed:
            if (m_bListRefreshing) EndWait();
            m_bListRefreshing = false;
            if (m_pBtnOfRefreshDeviceList) m_pBtnOfRefreshDeviceList->SetEnabled(true);
            // The job kept the list it had: its rows come back in place of the updating page, and
            // the failure is told over them.
            ShowSelectedFilter();
            SessionRule(reinterpret_cast<const wchar_t*>(lParam));
            break;
        case kScreenshotSaved:
        case kScreenshotFailed: {
            const int index = static_cast<int>(lParam);
            m_screenshotJobs.erase(index);
            ReloadRowPicture(index);
            if (dui::CControlUI* button = RowPart(DeviceRow(index), L"BtnOfScreenshot")) {
                button->SetEnabled(true);
                m_pm.KillTimer(button);
            }
            if (code == kScreenshotFailed)
                win::MessageBox(m_hWnd, L"更新截屏失败，请稍后重试！", L"提示", win::MB_OK);
            break;
        }
        case kGroupsRead:
            // A group index from before the read may name no group now.
            if (m_nCurGroup < 0 || m_nCurGroup > GroupCount()) m_nCurGroup = 0;
            // Read, the groups may be changed; failed, they stay as they are for the session.
            ShowGroupsChangeable();
            // Nobody asked for this read: while viewers run or device jobs report by index, the list
            // is read once they have ended (OnDevicePageResults sees to it), and meanwhile the menu shows
            // the groups just read over the devices as they are. A read under way shows them too.
            if (m_bListRefreshing) {
            } else if (DeviceListCanRefresh()) {
                RefreshDeviceList();
            } else {
                m_bDeviceListStale = true;
                BuildGroupList();
            }
            break;
        default:
            ErrorBox(lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
            break;
    }
}

void CMainWnd::BuildGroupList() {
    if (!m_pClientManager) return;
    if (m_pOptOfDevice) m_pOptOfDevice->Selected(true);
    auto lock = m_pClientManager->LockGroups();
    const auto& groups = m_pClientManager->m_vecGroups;
    if (m_nCurGroup < 0 || m_nCurGroup > static_cast<int>(groups.size())) m_nCurGroup = 0;
    if (m_pListOfDeviceGroupSel == nullptr) {
        ShowGroupDevices(m_nCurGroup);
        return;
    }
    m_pListOfDeviceGroupSel->SetVisible(true);
    m_pListOfDeviceGroupSel->RemoveAll();
    auto addLabel = [this](const std::wstring& text) {
        auto* item = new dui::CListLabelElementUI;
        item->SetText(text);
        item->SetFixedHeight(kGroupSelItemHeight);
        item->SetUserData(L"DeviceTab");
        m_pListOfDeviceGroupSel->Add(item);
    };
    addLabel(L"我的设备");
    for (const DeviceGroup& group : groups) addLabel(Utf8ToWString(group.m_sGroupName));
    const int entries = static_cast<int>(groups.size()) + 1;
    // Up to two groups the list shows every entry; with more it keeps three rows and scrolls.
    m_pListOfDeviceGroupSel->SetFixedHeight(groups.size() <= 2 ? kGroupSelItemHeight * entries
                                                               : kGroupSelItemHeight * 3);
    // The selection's notification shows the rows; when it shows none (a list whose selection
    // did not change says nothing), they are shown here.
    m_bGroupSelShown = false;
    m_pListOfDeviceGroupSel->SelectItem(m_nCurGroup);
    if (!m_bGroupSelShown) ShowSelectedFilter();
}

void CMainWnd::ShowSelectedFilter() {
    if (m_pOptOfExtDevice && m_pOptOfExtDevice->IsSelected())
        ShowExpiredDevices();
    else if (m_pOptOfOfflineDevice && m_pOptOfOfflineDevice->IsSelected())
        ShowOfflineDevices();
    else if (m_pOptOfDeviceSearch && m_pOptOfDeviceSearch->IsSelected())
        SearchDevices(m_pEditOfSearch ? m_pEditOfSearch->GetText() : std::wstring());
    else
        ShowGroupDevices(m_nCurGroup);
}

void CMainWnd::ShowGroupDevices(int entry) {
    if (!m_pClientManager) return;
    m_bGroupSelShown = true;
    auto lock = m_pClientManager->LockGroups();
    const auto& groups = m_pClientManager->m_vecGroups;
    if (entry < 0 || entry > static_cast<int>(groups.size())) entry = 0;
    if (m_pOptOfAllDevice)
        m_pOptOfAllDevice->SetText(entry == 0 ? std::wstring(L"我的设备")
                                              : Utf8ToWString(groups[entry - 1].m_sGroupName));
    const std::wstring groupId = entry == 0 ? std::wstring() : Utf8ToWString(groups[entry - 1].m_sGroupId);
    const bool checkStatus = CheckStatus();
    bool offline = false;
    bool expired = false;
    ShowRows([&](const DeviceInfo& device) {
        if (checkStatus && !device.m_bOnline) {
            offline = true;
            return false;
        }
        if (device.m_llTimeLeft <= 0) {
            expired = true;
            return false;
        }
        return entry == 0 || device.m_sGroupId == groupId;
    });
    SetFilterDot(m_pOptOfOfflineDevice, offline);
    SetFilterDot(m_pOptOfExtDevice, expired);
}

void CMainWnd::SearchDevices(const std::wstring& text) {
    const std::wstring needle = FoldAscii(text);
    ShowRows([&](const DeviceInfo& device) {
        return FoldAscii(device.m_sDeviceName).find(needle) != std::wstring::npos;
    });
}

void CMainWnd::ShowOfflineDevices() {
    const bool checkStatus = CheckStatus();
    ShowRows([&](const DeviceInfo& device) { return checkStatus && !device.m_bOnline; });
}

void CMainWnd::ShowExpiredDevices() {
    ShowRows([](const DeviceInfo& device) { return device.m_llTimeLeft <= 0; });
}

void CMainWnd::ShowRows(const std::function<bool(const DeviceInfo&)>& shown) {
    if (!m_pClientManager) return;
    ClearDeviceRows();
    // The filter reads the records under the lock; the rows are built after it, as building one
    // changes controls and so may run other handlers.
    std::vector<int> indexes;
    {
        auto lock = m_pClientManager->LockDevices();
        const auto& devices = m_pClientManager->m_vecDevices;
        for (size_t i = 0; i < devices.size(); ++i)
            if (shown(devices[i])) indexes.push_back(static_cast<int>(i));
    }
    m_bRowCheckStatus = CheckStatus();
    m_nRowsBuiltAtOnce = RowsInView();
    int position = 0;
    for (int index : indexes) {
        // A row that could not be built leaves the position to the next one.
        if (BuildDeviceRows(index, position)) ++position;
    }
    // While the list is read (the page shown again, a filter chosen), no row shows the updating
    // page, not "没有相关设备": the devices may be on their way.
    const int page = position > 0 ? kShownRows : (m_bListRefreshing ? kShownUpdating : kShownNothing);
    if (m_pTabOfDeviceShown) m_pTabOfDeviceShown->SelectItem(page);
}

void CMainWnd::ClearDeviceRows() {
    if (m_pTileOfDevice) {
        // Spinner timers belong to the buttons that go with the rows.
        for (int i = 0; i < m_pTileOfDevice->GetCount(); ++i)
            if (dui::CControlUI* button = RowPart(m_pTileOfDevice->GetItemAt(i), L"BtnOfScreenshot"))
                m_pm.KillTimer(button);
        m_pTileOfDevice->RemoveAll();
    }
    if (m_pClientManager) {
        auto lock = m_pClientManager->LockDevices();
        for (DeviceInfo& device : m_pClientManager->m_vecDevices) device.m_nRow = -1;
    }
}

bool CMainWnd::SetDeviceRow(int index, int row) {
    // Jobs copy the record under the list's lock meanwhile (a move to a group, a launch).
    return m_pClientManager->EditDevice(index, [&](DeviceInfo& device) { device.m_nRow = row; });
}

void CMainWnd::SetFilterDot(dui::COptionUI* option, bool on) {
    if (option == nullptr) return;
    option->SetForeImage(on ? option->GetDisabledImage() : std::wstring());
}

int CMainWnd::RowsInView() const {
    int rows = 0;
    const dui::SIZE item = m_pTileOfDevice != nullptr ? m_pTileOfDevice->GetItemSize() : dui::SIZE{};
    if (item.cx > 0 && item.cy > 0) {
        const dui::RECT& area = m_pTileOfDevice->GetPos();
        const int columns = std::max(1, dui::RectWidth(area) / item.cx);
        // A line cut by the bottom edge, and the next, which one turn of the wheel brings in.
        const int lines = dui::RectHeight(area) / (item.cy + m_pTileOfDevice->GetChildPadding()) + 2;
        rows = columns * lines;
    }
    return std::max(rows, kRowsBuiltAtOnce);
}

dui::CControlUI* CMainWnd::NewDeviceRow() {
    // The template is read once; a builder that has not read it yet (or whose build failed) reads it.
    dui::CControlUI* row = m_deviceRowBuilder.Create(this, &m_pm);
    if (row == nullptr) row = m_deviceRowBuilder.Create(kDeviceRowTemplate, nullptr, this, &m_pm);
    return row;
}

bool CMainWnd::BuildDeviceRows(int index, int position) {
    if (!m_pClientManager || m_pTileOfDevice == nullptr || !SetDeviceRow(index, -1)) return false;
    if (position >= m_nRowsBuiltAtOnce) {
        auto* slot = new CDeviceRowSlot([this, index](CDeviceRowSlot& place) {
            dui::CControlUI* row = NewDeviceRow();
            if (row == nullptr) return;
            if (!place.Add(row)) {
                delete row;
                return;
            }
            FillDeviceRow(index, row);
        });
        if (!m_pTileOfDevice->Add(slot)) {
            delete slot;
            return false;
        }
        return SetDeviceRow(index, m_pTileOfDevice->GetCount() - 1);
    }
    dui::CControlUI* row = NewDeviceRow();
    if (row == nullptr) return false;
    if (!m_pTileOfDevice->Add(row)) {
        delete row;
        return false;
    }
    // Add appends: the row is the last item.
    if (!SetDeviceRow(index, m_pTileOfDevice->GetCount() - 1)) return false;
    FillDeviceRow(index, row);
    return true;
}

void CMainWnd::FillDeviceRow(int index, dui::CControlUI* row) {
    // A copy: filling the row changes controls, which may run other handlers.
    const std::optional<DeviceInfo> device =
        m_pClientManager ? m_pClientManager->DeviceCopy(index) : std::nullopt;
    if (!device) return;
    const RowParts parts(row);

    const std::wstring tip = device->m_sPlanType + L"_" + device->m_sDeviceId + L"\r\n" + device->m_sIp +
                             L"_" + device->m_sPadCode;
    for (const wchar_t* part : {L"BtnOfDeviceInfo", L"CtrlOfInfoUp", L"CtrlOfInfoDown", L"CBoxOfCtrl"})
        if (dui::CControlUI* c = parts[part]) c->SetToolTip(tip);
    for (const wchar_t* part :
         {L"BtnOfDeviceInfo", L"BtnOfScreenshot", L"CBoxOfModifyDeviceName", L"EditOfDeviceName",
          L"TabOfDeviceDetail", L"CBoxOfCtrl", L"BtnOfDeviceTimeLeft", L"BtnOfReboot", L"BtnOfRecover",
          L"BtnOfUploadFile", L"BtnOfADBConnect", L"BtnOfChangeGroup", L"BtnOfDeviceInstall",
          L"LabOfDevivceFunc", L"CBoxOfDevicd"})
        if (dui::CControlUI* c = parts[part]) c->SetTag(static_cast<uintptr_t>(index));
    if (dui::CControlUI* c = parts[L"LabOfDeviceName"]) c->SetText(device->m_sPadCode);
    if (dui::CControlUI* c = parts[L"EditOfDeviceName"]) c->SetText(device->m_sDeviceName);

    const bool batch = BatchMode();
    auto* play = ControlAs<dui::COptionUI>(parts[L"CBoxOfCtrl"], L"Option");
    auto* frame = ControlAs<dui::CContainerUI>(parts[L"VerOfDeviceCtrl"], L"Container");
    dui::CControlUI* why = parts[L"LabOfCtrl"];
    if (play != nullptr) {
        if (!m_bRowCheckStatus || device->m_bOnline) {
            if (device->m_llTimeLeft > 0) {
                play->SetEnabled(true);
                play->SetText(L"");
                play->Selected(device->m_bViewerOpen);
                if (batch) {
                    play->SetNormalImage(L"");
                    play->SetMouseEnabled(device->m_bSelected);
                }
            } else {
                play->SetEnabled(false);
                if (why) why->SetText(L"设备" + device->m_sDeviceId + L"到期，请充值");
                if (frame) frame->SetMouseChildEnabled(false);
            }
        } else {
            play->SetEnabled(false);
            if (why) why->SetText(L"设备" + device->m_sDeviceId + L"离线，请联系客服");
            if (frame) frame->SetMouseChildEnabled(false);
        }
    }
    const std::wstring picture = ScreenshotFile(*device);
    if (dui::CControlUI* area = parts[L"HLayoutOfCtrl"]; area != nullptr && !picture.empty())
        area->SetBkImage(picture);
    if (dui::CControlUI* timeLeft = parts[L"BtnOfDeviceTimeLeft"]) {
        timeLeft->SetText(L"<f 11>" + dui::EscapeMarkup(device->m_sPlanType) + L" </f>" +
                          dui::EscapeMarkup(device->m_sTimeLeftText));
        timeLeft->SetEnabled(!batch);
    }
    if (dui::CControlUI* group = parts[L"BtnOfChangeGroup"]) group->SetText(GroupNameOf(*device));
    if (auto* check = ControlAs<dui::COptionUI>(parts[L"CBoxOfDevicd"], L"Option")) {
        check->SetVisible(batch);
        check->Selected(device->m_bSelected);
    }
    if (dui::CControlUI* bar = parts[L"HorOfDeviceCtrl"]) bar->SetVisible(!batch);
    if (dui::CControlUI* progress = parts[L"ProOfUpload"]) progress->SetVisible(device->m_bUploading);
    if (auto* detail = ControlAs<dui::CTabLayoutUI>(parts[L"TabOfDeviceDetail"], L"TabLayout"))
        detail->SelectItem(device->m_bBusy ? kDetailBusy : kDetailPicture);
    // A capture still on its way keeps its row's button spinning.
    if (m_screenshotJobs.count(index) != 0) {
        if (dui::CControlUI* button = parts[L"BtnOfScreenshot"]) {
            button->SetEnabled(false);
            m_pm.SetTimer(button, static_cast<unsigned>(index), kScreenshotSpinnerMs);
        }
    }
}

int CMainWnd::GroupCount() const {
    auto lock = m_pClientManager->LockGroups();
    return static_cast<int>(m_pClientManager->m_vecGroups.size());
}

std::wstring CMainWnd::GroupNameOf(const DeviceInfo& device) const {
    std::wstring name = L"未分组设备";
    if (!m_pClientManager || device.m_sGroupId.empty()) return name;
    // The last group with the device's id names it.
    auto lock = m_pClientManager->LockGroups();
    for (const DeviceGroup& group : m_pClientManager->m_vecGroups)
        if (Utf8ToWString(group.m_sGroupId) == device.m_sGroupId) name = Utf8ToWString(group.m_sGroupName);
    return name;
}

void CMainWnd::ReloadRowPicture(int index) {
    const std::optional<DeviceInfo> device =
        m_pClientManager ? m_pClientManager->DeviceCopy(index) : std::nullopt;
    dui::CControlUI* area = RowPart(DeviceRow(index), L"HLayoutOfCtrl");
    if (!device || area == nullptr) return;
    const std::wstring picture = ScreenshotFile(*device);
    if (picture.empty()) return;
    m_pm.RemoveImage(picture);
    area->SetBkImage(L"");
    area->SetBkImage(picture);
}

void CMainWnd::ShowRowDetail(int index, int page) {
    if (auto* detail =
            ControlAs<dui::CTabLayoutUI>(RowPart(DeviceRow(index), L"TabOfDeviceDetail"), L"TabLayout"))
        detail->SelectItem(page);
}

// --- Batch mode, selection, renewal ------------------------------------------------------------

void CMainWnd::SwitchBatchMode(bool on) {
    if (!m_pClientManager) return;
    // Viewers are told to close with a posted message: a viewer that hangs must not freeze the
    // window.
    if (win::HWND tilewall = m_pClientManager->m_hTilewall.load(); tilewall != nullptr) {
        win::PostMessage(tilewall, win::WM_CLOSE, 0, 0);
        m_pClientManager->m_hTilewall = nullptr;
    }
    if (on) {
        for (win::HWND viewer : m_pClientManager->OpenViewers())
            win::PostMessage(viewer, win::WM_CLOSE, 0, 0);
    }
    if (m_pHLayOfBatOpt) m_pHLayOfBatOpt->SetVisible(on);
    if (m_pBtnOfAllDisplay) m_pBtnOfAllDisplay->SetEnabled(on);
    if (m_pCBoxOfSelAll) m_pCBoxOfSelAll->SetVisible(on);
    if (m_pTileOfDevice == nullptr) return;
    for (int i = 0; i < m_pTileOfDevice->GetCount(); ++i) {
        dui::CControlUI* row = m_pTileOfDevice->GetItemAt(i);
        auto* check = ControlAs<dui::COptionUI>(RowPart(row, L"CBoxOfDevicd"), L"Option");
        const std::optional<DeviceInfo> device = check ? DeviceOfSender(check) : std::nullopt;
        const bool selected = device && device->m_bSelected;
        if (dui::CControlUI* timeLeft = RowPart(row, L"BtnOfDeviceTimeLeft")) timeLeft->SetEnabled(!on);
        if (check != nullptr) {
            check->SetVisible(on);
            check->Selected(selected);
        }
        if (auto* play = ControlAs<dui::CButtonUI>(RowPart(row, L"CBoxOfCtrl"), L"Button")) {
            play->SetNormalImage(on ? L"" : kPlayImage);
            play->SetMouseEnabled(!on || selected);
        }
        if (dui::CControlUI* bar = RowPart(row, L"HorOfDeviceCtrl")) bar->SetVisible(!on);
    }
}

void CMainWnd::SelectAllRows(bool on) {
    if (m_pTileOfDevice == nullptr || !m_pClientManager) return;
    // Every device with a row, built or not: a row built later shows its record.
    {
        auto lock = m_pClientManager->LockDevices();
        for (DeviceInfo& device : m_pClientManager->m_vecDevices)
            if (device.m_nRow >= 0) device.m_bSelected = on;
    }
    for (int i = 0; i < m_pTileOfDevice->GetCount(); ++i) {
        auto* check =
            ControlAs<dui::COptionUI>(RowPart(m_pTileOfDevice->GetItemAt(i), L"CBoxOfDevicd"), L"Option");
        if (check == nullptr) continue;
        check->Selected(on);
    }
}

bool CMainWnd::SelectOnly(int index) {
    if (!m_pClientManager) return false;
    auto lock = m_pClientManager->LockDevices();
    if (m_pClientManager->DeviceAt(index) == nullptr) return false;
    for (DeviceInfo& device : m_pClientManager->m_vecDevices) device.m_bSelected = false;
    m_pClientManager->DeviceAt(index)->m_bSelected = true;
    return true;
}

std::vector<int> CMainWnd::SelectedDeviceIndexes() const {
    std::vector<int> indexes;
    if (!m_pClientManager) return indexes;
    auto lock = m_pClientManager->LockDevices();
    const auto& devices = m_pClientManager->m_vecDevices;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].m_bSelected) indexes.push_back(static_cast<int>(i));
    return indexes;
}

void CMainWnd::ShowBuyPage(int goodsPage) {
    m_nGoodsPage = goodsPage;
    if (m_pTabOfGoods) m_pTabOfGoods->SelectItem(goodsPage);
    if (m_pOptOfBuy) m_pOptOfBuy->Selected(true);
}

void CMainWnd::RenewSelectedDevices() {
    if (!m_pClientManager) return;
    std::wstring plan;
    for (const DeviceInfo& device : m_pClientManager->SelectedDevices()) {
        if (plan.empty()) {
            plan = device.m_sPlanType;
        } else if (device.m_sPlanType != plan) {
            ErrorBox(L"批量续费的必须为同类型设备！");
            return;
        }
    }
    ShowBuyPage(kGoodsRenewal);
    BuildRenewRows(-1);
}

// --- Viewers -------------------------------------------------------------------------------------

void CMainWnd::OnPlayBoxChanged(dui::COptionUI* box) {
    if (box == nullptr || !m_pClientManager) return;
    const int index = static_cast<int>(box->GetTag());
    bool viewerOpen = false;
    win::HWND viewer = nullptr;
    long selected = 0;
    {
        auto lock = m_pClientManager->LockDevices();
        const DeviceInfo* device = m_pClientManager->DeviceAt(index);
        if (device == nullptr) return;
        viewerOpen = device->m_bViewerOpen;
        viewer = device->m_hViewer;
        const auto& devices = m_pClientManager->m_vecDevices;
        selected =
            std::count_if(devices.begin(), devices.end(), [](const DeviceInfo& d) { return d.m_bSelected; });
    }
    if (!box->IsSelected()) {
        // Only a viewer that is open is told to close; the handle of one that ended names no
        // window of ours any more.
        if (viewerOpen && viewer != nullptr) win::PostMessage(viewer, win::WM_CLOSE, 0, 0);
        return;
    }
    if (viewerOpen) return;
    if (RefuseWhileListRead(IndexFrom::Row)) {
        UnselectPlayBox(index);
        return;
    }
    if (BatchMode() && selected > 1)
        OpenDevices(index);
    else
        OpenDevice(index);
}

void CMainWnd::OpenDevice(int index) {
    if (!m_pClientManager || !m_pClientManager->HasDevice(index)) return;
    // One launch per device: a second click while the first is on its way starts nothing.
    if (m_playLaunches.count(index) != 0) return;
    BeginWait();
    if (!StartJob(&CClientManager::PlayDevice, index)) {
        EndWait();
        UnselectPlayBox(index);
        return;
    }
    m_playLaunches.insert(index);
    ++m_playWaits[index];
}

void CMainWnd::OpenDevices(int index) {
    if (!m_pClientManager) return;
    // The job does nothing and reports nothing while a group viewer is known or starting, so the
    // page does not ask then; the box the user checked goes back.
    if (m_bGroupLaunchPending || m_pClientManager->TilewallBusy()) {
        UnselectPlayBox(index);
        return;
    }
    BeginWait();
    if (!StartJob(&CClientManager::PlayDevices, index)) {
        EndWait();
        UnselectPlayBox(index);
        return;
    }
    m_bGroupLaunchPending = true;
    m_nGroupLaunchArgument = index;
    ++m_playWaits[index];
}

void CMainWnd::UnselectPlayBox(int index) {
    if (auto* play = ControlAs<dui::COptionUI>(RowPart(DeviceRow(index), L"CBoxOfCtrl"), L"Option"))
        play->Selected(false);
}

void CMainWnd::EndPlayWait(intptr_t argument) {
    auto it = m_playWaits.find(argument);
    if (it == m_playWaits.end()) return;
    EndWait();
    if (--it->second == 0) m_playWaits.erase(it);
}

void CMainWnd::OnPlayResult(dui::WPARAM code, dui::LPARAM lParam) {
    if (!m_pClientManager) return;
    const bool groupResult = m_bGroupLaunchPending && lParam == m_nGroupLaunchArgument &&
                             (code == kPlayStarting || code == kPlayFailed);
    if (groupResult) m_bGroupLaunchPending = false;
    if (lParam == -1) {
        // The group viewer: its launch (from the batch bar) or its end.
        EndPlayWait(-1);
        if (m_pTileOfDevice != nullptr)
            for (int i = 0; i < m_pTileOfDevice->GetCount(); ++i)
                if (auto* play = ControlAs<dui::COptionUI>(
                        RowPart(m_pTileOfDevice->GetItemAt(i), L"CBoxOfCtrl"), L"Option"))
                    play->Selected(false);
        return;
    }
    const int index = static_cast<int>(lParam);
    const bool launchEnded = code == kPlayEnded || code == kPlayFailed || code == kPlaySignInExpired;
    if (launchEnded && !groupResult) m_playLaunches.erase(index);
    bool listed = false;
    {
        auto lock = m_pClientManager->LockDevices();
        DeviceInfo* device = m_pClientManager->DeviceAt(index);
        listed = device != nullptr;
        if (code == kPlayEnded && device != nullptr) {
            // The viewer is gone: its window handle names nothing any more.
            device->m_bViewerOpen = false;
            device->m_hViewer = nullptr;
        }
    }
    if (code != kPlayStarting && listed) UnselectPlayBox(index);
    switch (code) {
        case kPlayEnded:
            ReloadRowPicture(index);
            break;
        case kPlayStarting:
            EndPlayWait(index);
            break;
        case kPlaySignInExpired:
            EndPlayWait(index);
            TellSessionEnded();
            break;
        default:
            EndPlayWait(index);
            if (!groupResult) ErrorBox(kTextUnknownError);
            break;
    }
}

// --- Rename --------------------------------------------------------------------------------------

void CMainWnd::BeginDeviceRename(dui::CControlUI* sender) {
    auto* box = ControlAs<dui::COptionUI>(sender, L"Option");
    if (box == nullptr || !m_pClientManager ||
        !m_pClientManager->HasDevice(static_cast<intptr_t>(box->GetTag())))
        return;
    // The click comes before the box toggles: unselected means the rename starts now.
    if (box->IsSelected()) return;
    dui::CControlUI* row = DeviceRow(static_cast<int>(box->GetTag()));
    if (dui::CControlUI* edit = RowPart(row, L"EditOfDeviceName")) {
        edit->SetEnabled(true);
        edit->SetText(L"");
        edit->SetFocus();
    }
}

void CMainWnd::EndDeviceRename(dui::CControlUI* edit) {
    const std::optional<DeviceInfo> device = DeviceOfSender(edit);
    if (edit == nullptr || !device) return;
    const int index = static_cast<int>(edit->GetTag());
    edit->SetEnabled(false);
    const std::wstring text = edit->GetText();
    if (text.empty() || win::MessageBox(m_hWnd, L"要保存么？", L"提示",
                                        win::MB_OKCANCEL | win::MB_ICONWARNING) != win::IDOK) {
        edit->SetText(device->m_sDeviceName);
    } else if (text != device->m_sDeviceName) {
        // The box served the window's messages: the list may have been read again meanwhile, so
        // the device is looked up again by its id.
        int renamed = -1;
        {
            auto lock = m_pClientManager->LockDevices();
            renamed = m_pClientManager->FindDevice(device->m_sDeviceId);
            if (DeviceInfo* record = m_pClientManager->DeviceAt(renamed)) record->m_sDeviceName = text;
        }
        if (renamed >= 0) RenameDevice(renamed);
    }
    if (auto* box =
            ControlAs<dui::COptionUI>(RowPart(DeviceRow(index), L"CBoxOfModifyDeviceName"), L"Option"))
        box->Selected(false);
}

void CMainWnd::RenameDevice(int index) {
    StartJob(&CClientManager::RenameDevice, index);
}

// --- Screenshots ---------------------------------------------------------------------------------

void CMainWnd::StartScreenshot(int index, dui::CControlUI* button) {
    if (button == nullptr || !m_pClientManager || !m_pClientManager->HasDevice(index)) return;
    if (RefuseWhileListRead(IndexFrom::Row)) return;
    if (!StartJob(&CClientManager::RequestScreenshot, index)) return;
    m_screenshotJobs.insert(index);
    button->SetEnabled(false);
    m_pm.SetTimer(button, static_cast<unsigned>(index), kScreenshotSpinnerMs);
}

void CMainWnd::StepSpinner(dui::CControlUI* sender) {
    auto* button = ControlAs<dui::CButtonUI>(sender, L"Button");
    if (button == nullptr) return;
    const std::wstring image = button->GetDisabledImage();
    const size_t underscore = image.rfind(L'_');
    const size_t dot = image.rfind(L'.');
    int frame = 0;
    if (underscore != std::wstring::npos && dot != std::wstring::npos && dot > underscore)
        frame = WStringToInt(image.substr(underscore + 1, dot - underscore - 1));
    const int next = ((frame % kSpinnerFrames) + 1 + kSpinnerFrames) % kSpinnerFrames;
    button->SetDisabledImage(kSpinnerImagePrefix + std::to_wstring(next) + kSpinnerImageSuffix);
}

// --- Reboot and reset ----------------------------------------------------------------------------

void CMainWnd::StartReboot(int index) {
    StartRestart(index, &CClientManager::RebootDevice);
}

void CMainWnd::StartReset(int index) {
    StartRestart(index, &CClientManager::ResetDevice);
}

bool CMainWnd::SetDeviceBusy(int index, bool busy) {
    return m_pClientManager &&
           m_pClientManager->EditDevice(index, [&](DeviceInfo& device) { device.m_bBusy = busy; });
}

void CMainWnd::StartRestart(int index, MemberOperation job) {
    if (!SetDeviceBusy(index, true)) return;
    if (!StartJob(job, index)) {
        SetDeviceBusy(index, false);
        ShowRowDetail(index, kDetailPicture);
    }
}

void CMainWnd::OnRebootResult(dui::WPARAM code, dui::LPARAM lParam) {
    const int index = static_cast<int>(lParam);
    std::wstring deviceId;
    const bool listed = m_pClientManager && m_pClientManager->EditDevice(index, [&](DeviceInfo& device) {
        device.m_bBusy = false;
        deviceId = device.m_sDeviceId;
    });
    if (!listed) return;
    ShowRowDetail(index, kDetailPicture);
    ReloadRowPicture(index);
    if (code == kRebootFailed) ErrorBox(deviceId + L" 重启失败！");
    if (code == kResetFailed) ErrorBox(deviceId + L" 重置失败！");
}

// --- Uploads -------------------------------------------------------------------------------------

void CMainWnd::UploadToDevice(int tag) {
    if (!m_pClientManager) return;
    const std::optional<DeviceInfo> chosen = m_pClientManager->DeviceCopy(tag);
    if (!chosen) return;
    const std::wstring path = BrowseForFile(L"请选择上传文件", m_hWnd);
    if (path.empty()) return;
    if (!IsUploadFileName(path)) {
        win::MessageBox(m_hWnd, kTextBadUploadFileName, L"提示", win::MB_OK);
        return;
    }
    if (RefuseWhileListRead(IndexFrom::List)) return;
    // The dialog served the window's messages: a list read meanwhile may hold the device at
    // another place, or not at all.
    const int index = [&] {
        auto lock = m_pClientManager->LockDevices();
        return m_pClientManager->FindDevice(chosen->m_sDeviceId);
    }();
    const bool listed = m_pClientManager->EditDevice(index, [&](DeviceInfo& device) {
        device.m_sUploadPath = path;
        device.m_bUploading = true;
    });
    if (!listed) return;
    auto* progress = ControlAs<dui::CProgressUI>(RowPart(DeviceRow(index), L"ProOfUpload"), L"Progress");
    if (progress != nullptr) {
        progress->SetValue(0);
        progress->SetVisible(true);
    }
    if (!StartJob(&CClientManager::UploadFileToDevice, index)) {
        m_pClientManager->EditDevice(index, [](DeviceInfo& device) { device.m_bUploading = false; });
        if (progress != nullptr) progress->SetVisible(false);
    }
}

void CMainWnd::UploadToSelectedDevices() {
    if (!m_pClientManager) return;
    if (SelectedDeviceIndexes().empty()) {
        win::MessageBox(m_hWnd, kTextNoDeviceSelected, L"提示", win::MB_OK);
        return;
    }
    const std::wstring path = BrowseForFile(L"请选择上传文件", m_hWnd);
    if (path.empty()) return;
    auto* text = new (std::nothrow) std::string(WStringToUtf8(path));
    if (text == nullptr) return;
    if (!StartJob(&CClientManager::UploadFileToDevices, reinterpret_cast<intptr_t>(text))) delete text;
}

// --- Sign-out ------------------------------------------------------------------------------------

void CMainWnd::ResetDevicePage() {
    m_nCurGroup = 0;
    m_bDeviceListStale = false;
    m_playLaunches.clear();
    while (!m_playWaits.empty()) EndPlayWait(m_playWaits.begin()->first);
    m_bGroupLaunchPending = false;
    m_screenshotJobs.clear();
    if (m_bListRefreshing) EndWait();
    m_bListRefreshing = false;
    ClearDeviceRows();
    if (m_pListOfDeviceGroupSel) m_pListOfDeviceGroupSel->RemoveAll();
    if (m_pCBoxOfBatOpt) m_pCBoxOfBatOpt->Selected(false);
    if (m_pBtnOfRefreshDeviceList) m_pBtnOfRefreshDeviceList->SetEnabled(true);
    if (m_pTabOfDevice) m_pTabOfDevice->SelectItem(kDeviceTabList);
    // The editor's rows are the ended session's groups: none is left for the next session, whose
    // groups are not read yet.
    if (m_pListOfDeviceGroup) m_pListOfDeviceGroup->RemoveAll();
    ShowGroupsChangeable();
}
