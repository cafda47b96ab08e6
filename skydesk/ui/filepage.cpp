// The cloud disk page: the user's files with the space they take, uploads from the computer with a
// row per running upload, deletes, and pushes of the ticked files to the devices ticked in the
// page's device picker (as files, or as APKs to install).
//
// Row i of ListOfFile is record i of the manager's cloudFileList and keeps its tick there; row i of
// the device picker is device i of the manager's device list, whose selected flag is the one the
// device page and the app market show too.

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/gui/messagebox.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/uploadfilename.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// The cloud disk holds 500 MB; the page refuses an upload once the listed files reach it.
constexpr int64_t CLOUD_QUOTA_KB = 512000;
constexpr int64_t kQuotaMegabytes = 500;
constexpr int64_t kKilobytesPerMegabyte = 1024;

// An upload row at this percentage has sent the whole file: the service is now processing it.
constexpr dui::LPARAM kUploadSentPercent = 100;

// TabOfFileList's pages.
constexpr int kFilesPage = 0;
constexpr int kNoFilesPage = 1;
constexpr int kUploadsPage = 2;

// The KB number of a size text ("1536KB" gives 1536; a text without digits gives 0).
int64_t SizeKilobytes(const std::wstring& size) {
    int64_t kb = 0;
    for (wchar_t c : size) {
        if (c < L'0' || c > L'9') break;
        // A size of a cloud disk file is far below this; the bound keeps the sum from overflowing.
        if (kb > INT64_MAX / 20) break;
        kb = kb * 10 + (c - L'0');
    }
    return kb;
}

int64_t ListedKilobytes(const std::vector<CloudFile>& files) {
    int64_t total = 0;
    for (const CloudFile& file : files) total += SizeKilobytes(file.m_sSize);
    return total;
}

}  // namespace

void CMainWnd::OnFileTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                               bool& handled) {
    CClientManager* manager = m_pClientManager.get();
    if (manager == nullptr) return;
    handled = true;
    if (type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        auto* option = ControlAs<dui::COptionUI>(msg.pSender, L"Option");
        const bool selected = option != nullptr && option->IsSelected();
        if (name == L"OptOfMyFiles") {
            if (selected) m_pTabOfFileList->SelectItem(CloudFiles().empty() ? kNoFilesPage : kFilesPage);
        } else if (name == L"OptOfFilesUpload") {
            if (selected) m_pTabOfFileList->SelectItem(kUploadsPage);
        } else if (name == L"CboxOfFileSelALL") {
            // Each row's own notification then updates its record.
            for (int i = 0; i < m_pListOfFile->GetCount(); ++i) {
                if (auto* box = ControlAs<dui::COptionUI>(
                        m_pm.FindSubControlByName(m_pListOfFile->GetItemAt(i), L"CboxOfFileElm"), L"Option"))
                    box->Selected(selected);
            }
        } else if (name == L"CboxOfFileSelAllDevices") {
            for (int i = 0; i < m_pListOfSelectedDeviceFile->GetCount(); ++i) {
                dui::CControlUI* row = m_pListOfSelectedDeviceFile->GetItemAt(i);
                if (auto* box = ControlAs<dui::COptionUI>(m_pm.FindSubControlByName(row, L"CBoxOfFileDevElm"),
                                                          L"Option"))
                    box->Selected(selected);
            }
        } else if (name == L"CboxOfFileElm") {
            const uintptr_t index = msg.pSender->GetTag();
            auto lock = manager->LockCloudFiles();
            if (index < manager->cloudFileList.size()) manager->cloudFileList[index].m_bSelected = selected;
        } else if (name == L"CBoxOfFileDevElm") {
            manager->EditDevice(static_cast<intptr_t>(msg.pSender->GetTag()),
                                [&](DeviceInfo& device) { device.m_bSelected = selected; });
            UpdateDeviceSelCount();
        } else {
            handled = false;
        }
        return;
    }
    if (name == L"ListElementOfFileListElement") {
        if (type == dui::DUI_MSGTYPE_MOUSEENTER || type == dui::DUI_MSGTYPE_MOUSELEAVE) {
            if (dui::CControlUI* del = m_pm.FindSubControlByName(msg.pSender, L"BtnOfDelFileListElement"))
                del->SetVisible(type == dui::DUI_MSGTYPE_MOUSEENTER);
        } else if (type == dui::DUI_MSGTYPE_ITEMCLICK) {
            if (auto* box = ControlAs<dui::COptionUI>(
                    m_pm.FindSubControlByName(msg.pSender, L"CboxOfFileElm"), L"Option"))
                box->Selected(!box->IsSelected());
        } else {
            handled = false;
        }
        return;
    }
    if (type != dui::DUI_MSGTYPE_CLICK) {
        handled = false;
        return;
    }
    if (name == L"BtnOfFileRefresh") {
        RequestFileList();
    } else if (name == L"BtnOfDelFileListElement") {
        const uintptr_t index = msg.pSender->GetTag();
        const std::vector<CloudFile> files = CloudFiles();
        if (index < files.size()) DeleteFiles(files[index].m_sName);
    } else if (name == L"BtnOfDelFile") {
        DeleteFiles(L"");
    } else if (name == L"BtnOfInstallAPK" || name == L"BtnOfPushFile") {
        // One push at a time: a second press would push the files to the devices again.
        if (m_bPushRunning) return;
        BeginWait();
        auto* install = new std::wstring(name == L"BtnOfInstallAPK" ? L"1" : L"0");
        if (!StartJob(&CClientManager::PushFileToDevices, reinterpret_cast<intptr_t>(install),
                      JobList::CloudFiles)) {
            delete install;
            EndWait();
            return;
        }
        m_bPushRunning = true;
    } else if (name == L"BtnOfUploadFileTest") {
        m_pOptOfFilesUpload->Selected(true);
        UploadToCloudWithRow();
    } else {
        handled = false;
    }
}

void CMainWnd::RequestFileList() {
    BeginWait();
    if (!StartJob(&CClientManager::GetCloudFileList, 0, JobList::CloudFiles)) EndWait();
}

void CMainWnd::DeleteFiles(const std::wstring& name) {
    // One file's name as it is, or an empty text for the ticked rows: the job reads the names.
    BeginWait();
    auto* owned = new std::wstring(name);
    if (!StartJob(&CClientManager::DeleteCloudFiles, reinterpret_cast<intptr_t>(owned),
                  JobList::CloudFiles)) {
        delete owned;
        EndWait();
    }
}

void CMainWnd::UploadToCloudWithRow() {
    // The list shown: a refresh under way keeps it until the new one is read.
    if (ListedKilobytes(CloudFiles()) >= CLOUD_QUOTA_KB) {
        win::MessageBox(m_hWnd, L"云空间不足，请删除部分文件重试！", L"提示", win::MB_OK);
        return;
    }
    const std::wstring path = BrowseForFile(L"请选择上传文件", m_hWnd);
    if (path.empty()) return;
    for (int i = 0; i < m_pListOfFileUpload->GetCount(); ++i) {
        if (m_pListOfFileUpload->GetItemAt(i)->GetUserData() == path) {
            win::MessageBox(m_hWnd, L"请等待文件传输完成！", L"提示", win::MB_OK);
            return;
        }
    }
    if (!IsUploadFileName(path)) {
        win::MessageBox(m_hWnd, kTextBadUploadFileName, L"提示", win::MB_OK);
        return;
    }
    m_pTabOfFileList->SelectItem(kUploadsPage);
    dui::CControlUI* row = MakeRow(L"FileUploadElement.xml");
    if (row == nullptr) return;
    // The row names its file: the job reads the path from it, and a second upload of the same
    // file finds it here.
    row->SetUserData(path);
    if (dui::CControlUI* label = m_pm.FindSubControlByName(row, L"LabOfFileUploadElmName")) {
        const size_t slash = path.find_last_of(L"/\\");
        const std::wstring fileName = slash == std::wstring::npos ? path : path.substr(slash + 1);
        label->SetText(fileName);
        label->SetToolTip(fileName);
    }
    m_pListOfFileUpload->Add(row);
    // Uploads run side by side, one job per row; the row stays until its job reports its end.
    if (!StartJob(&CClientManager::UploadCloudFile, reinterpret_cast<intptr_t>(row)))
        m_pListOfFileUpload->Remove(row);
}

std::vector<CloudFile> CMainWnd::CloudFiles() const {
    auto lock = m_pClientManager->LockCloudFiles();
    return m_pClientManager->cloudFileList;
}

void CMainWnd::BuildFileRows() {
    const std::vector<CloudFile> files = CloudFiles();
    m_pListOfFile->RemoveAll();
    for (size_t i = 0; i < files.size(); ++i) {
        dui::CControlUI* row = MakeRow(L"FileElement.xml");
        if (row == nullptr) continue;
        if (dui::CControlUI* label = m_pm.FindSubControlByName(row, L"LabOfFileElmName")) {
            label->SetText(files[i].m_sName);
            label->SetToolTip(files[i].m_sName);
        }
        if (dui::CControlUI* label = m_pm.FindSubControlByName(row, L"LabOfFileElmSize"))
            label->SetText(files[i].m_sSize);
        if (dui::CControlUI* label = m_pm.FindSubControlByName(row, L"LabOfFileElmTime"))
            label->SetText(files[i].m_sModified);
        if (dui::CControlUI* del = m_pm.FindSubControlByName(row, L"BtnOfDelFileListElement")) del->SetTag(i);
        if (dui::CControlUI* box = m_pm.FindSubControlByName(row, L"CboxOfFileElm")) box->SetTag(i);
        m_pListOfFile->Add(row);
    }
    m_pOptOfMyFiles->Selected(true);
    m_pTabOfFileList->SelectItem(files.empty() ? kNoFilesPage : kFilesPage);
    const int64_t usedMegabytes = ListedKilobytes(files) / kKilobytesPerMegabyte;
    m_pLabOfAllFileSize->SetText(std::to_wstring(usedMegabytes) + L"M/500M");
    m_pProOfAllFileSize->SetValue(
        static_cast<int>(std::min<int64_t>(usedMegabytes * 100 / kQuotaMegabytes, 100)));
}

void CMainWnd::BuildFileDeviceRows() {
    // A copy: the rows are built from it with the list's lock released.
    const std::vector<DeviceInfo> devices = [this] {
        auto lock = m_pClientManager->LockDevices();
        return m_pClientManager->m_vecDevices;
    }();
    ShowSiteLinks();
    m_pListOfSelectedDeviceFile->RemoveAll();
    for (size_t i = 0; i < devices.size(); ++i) {
        dui::CControlUI* row = MakeRow(L"FileDeviceElement.xml");
        if (row == nullptr) continue;
        if (dui::CControlUI* label = m_pm.FindSubControlByName(row, L"LabOfFileDeviceName")) {
            label->SetText(devices[i].m_sDeviceName);
            label->SetToolTip(devices[i].m_sPlanType + L"_" + devices[i].m_sDeviceId + L"_" +
                              devices[i].m_sIp + L"_" + devices[i].m_sPadCode);
        }
        if (auto* box =
                ControlAs<dui::COptionUI>(m_pm.FindSubControlByName(row, L"CBoxOfFileDevElm"), L"Option")) {
            box->SetTag(i);
            // Before the row is in the window: no notification comes of it.
            box->Selected(devices[i].m_bSelected);
        }
        m_pListOfSelectedDeviceFile->Add(row);
    }
    UpdateDeviceSelCount();
}

void CMainWnd::UpdateDeviceSelCount() {
    size_t selected = 0;
    size_t listed = 0;
    {
        auto lock = m_pClientManager->LockDevices();
        const std::vector<DeviceInfo>& devices = m_pClientManager->m_vecDevices;
        for (const DeviceInfo& device : devices) selected += device.m_bSelected ? 1 : 0;
        listed = devices.size();
    }
    m_pLabOfDevSelCount->SetText(std::to_wstring(selected) + L"/" + std::to_wstring(listed));
}

// --- Results of the cloud disk's jobs -------------------------------------------------------------

void CMainWnd::OnFilePageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam) {
    switch (uMsg) {
        case WM_API_CLOUD_UPLOAD:
            if (code == kCloudUploadDone) RequestFileList();
            break;
        case WM_API_CLOUD_UPLOAD_PROGRESS:
            OnCloudUploadProgress(reinterpret_cast<dui::CControlUI*>(code), lParam);
            break;
        case WM_API_FILES:
            if (code == kApkPushSent || code == kApkPushFailed || code == kFilePushSent ||
                code == kFilePushFailed)
                m_bPushRunning = false;
            EndWait();
            OnFilesResult(code, ResultText(lParam));
            break;
        default:
            break;
    }
}

void CMainWnd::LeaveUploadRows() {
    while (m_pListOfFileUpload->GetCount() > 0) {
        dui::CControlUI* row = m_pListOfFileUpload->GetItemAt(0);
        if (!m_pListOfFileUpload->RemoveAt(0, true)) break;
        m_leftUploadRows.emplace_back(row);
    }
}

void CMainWnd::OnCloudUploadProgress(dui::CControlUI* row, dui::LPARAM percent) {
    if (row == nullptr) return;
    // A row the sign-out took out of the list is freed when its job ends, and shows nothing before.
    auto left = std::find_if(m_leftUploadRows.begin(), m_leftUploadRows.end(),
                             [row](const auto& kept) { return kept.get() == row; });
    if (left != m_leftUploadRows.end()) {
        if (percent == kUploadRowDone) m_leftUploadRows.erase(left);
        return;
    }
    // The row is a control of ListOfFileUpload the job was given; it is used only while the list
    // still holds it.
    if (m_pListOfFileUpload->GetItemIndex(row) < 0) return;
    if (percent == kUploadRowDone) {
        m_pListOfFileUpload->Remove(row);
        return;
    }
    if (auto* bar =
            ControlAs<dui::CProgressUI>(m_pm.FindSubControlByName(row, L"ProOfFileUpload"), L"Progress"))
        bar->SetValue(static_cast<int>(percent));
    if (dui::CControlUI* label = m_pm.FindSubControlByName(row, L"LabOfFileUploadProcess")) {
        label->SetText(percent == kUploadSentPercent ? std::wstring(L"正在处理文件...")
                                                     : L"已上传：" + std::to_wstring(percent) + L"%");
    }
}

void CMainWnd::OnFilesResult(dui::WPARAM code, const wchar_t* text) {
    switch (code) {
        case kFilesListed:
            BuildFileRows();
            break;
        case kFilesDeleted:
            RequestFileList();
            break;
        case kApkPushSent:
            win::MessageBox(m_hWnd, L"安装命令已成功发出，请在云手机中查看安装进度！", L"提示", win::MB_OK);
            break;
        case kFilePushSent:
            win::MessageBox(m_hWnd, L"文件推送命令已成功发出，请在云手机/sdcard/file目录中查看文件！",
                            L"提示", win::MB_OK);
            break;
        case kFilesListFailed:
        case kFilesDeleteFailed:
        case kApkPushFailed:
        case kFilePushFailed:
            // A push with no file ticked fails with an empty text and shows nothing; any other
            // failure says what went wrong.
            if (text[0] != L'\0') SessionRule(text);
            break;
        default:
            break;
    }
}
