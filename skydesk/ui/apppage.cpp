// The app market page: the local catalogue as icon tiles (the user's uploaded apps, hot apps, a
// name search) or as tiles grouped by category under a tag bar (apps, games); the install list
// beside the selected devices; installs, APK uploads and deletes of the user's uploaded apps.
//
// Every list is filled by a job of JobList::AppCatalogue and drawn when its result arrives; the
// controls only keep the tag their handlers read (an app id, a category id or a device index).

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/base/clock.h"
#include "platform/dui/dialogbuilder.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/uiparse.h"
#include "platform/gui/messagebox.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/settings.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// Which app list the page shows (CMainWnd::appKind).
constexpr int kAppKindMine = 0;
constexpr int kAppKindHot = 1;
constexpr int kAppKindApps = 2;
constexpr int kAppKindGames = 3;
constexpr int kAppKindSearch = 4;

// The two main categories of the catalogue.
constexpr intptr_t kMainCategoryApps = 1;
constexpr intptr_t kMainCategoryGames = 112;

// TabOfAppList's pages: icon tiles, the tag bar over the groups, nothing found.
constexpr int kAppListIcons = 0;
constexpr int kAppListGrouped = 1;
constexpr int kAppListEmpty = 2;
// TabOfSubTypeAppList's pages: the groups, nothing found.
constexpr int kGroupedList = 0;

// The service keeps at most this many uploaded apps for one user.
constexpr int64_t kMaxUploadedApps = 30;

// The spinner of BtnOfAppRefresh: 18 frames of the same picture, turned a step each.
constexpr int kSpinnerFrames = 18;
constexpr const wchar_t* kSpinnerFramePrefix = L"file='img\\sinchronize\\sinchronize_30_white_";
constexpr const wchar_t* kSpinnerFrameSuffix = L".png' dest='0,0,30,30'";

// A group of the grouped view: its title bar and the gap under it, and each row of tiles (a tile
// of 75 and the spacing of 5).
constexpr int kGroupTitleHeight = 30;
constexpr int kGroupRowHeight = 80;

// Where an app's icon sits on its tile, and beside its name in the install list.
constexpr const wchar_t* kTileIconDest = L"12,1,62,51";
constexpr const wchar_t* kInstallIconDest = L"0,5,20,25";

// The frame number of a spinner picture: the digits between its last "_" and the "." after it;
// 0 when the text holds none.
int SpinnerFrame(const std::wstring& image) {
    size_t underscore = image.rfind(L'_');
    if (underscore == std::wstring::npos) return 0;
    size_t dot = image.find(L'.', underscore);
    if (dot == std::wstring::npos || dot == underscore + 1 || dot - underscore > 4) return 0;
    int frame = 0;
    for (size_t i = underscore + 1; i < dot; ++i) {
        if (image[i] < L'0' || image[i] > L'9') return 0;
        frame = frame * 10 + (image[i] - L'0');
    }
    return frame;
}

dui::COptionUI* AsOption(dui::CControlUI* control) {
    return static_cast<dui::COptionUI*>(CMainWnd::ControlInterface(control, L"Option"));
}

dui::CButtonUI* AsButton(dui::CControlUI* control) {
    return static_cast<dui::CButtonUI*>(CMainWnd::ControlInterface(control, L"Button"));
}

}  // namespace

dui::CControlUI* CMainWnd::MakeRow(const wchar_t* templateFile) {
    // Each template is read from the skin and parsed once; its builder then builds it again from
    // what it parsed. A list of thousands of tiles would otherwise unpack, parse and convert the
    // template for each.
    static std::unordered_map<std::wstring, std::unique_ptr<dui::CDialogBuilder>> builders;
    auto known = builders.find(templateFile);
    if (known != builders.end()) {
        dui::IDialogBuilderCallback* const noCallback = nullptr;
        return known->second->Create(noCallback, &m_pm);
    }
    auto builder = std::make_unique<dui::CDialogBuilder>();
    dui::CControlUI* row = builder->Create(templateFile, nullptr, nullptr, &m_pm);
    if (row != nullptr) builders.emplace(templateFile, std::move(builder));
    return row;
}

void CMainWnd::ShowSiteLinks() {
    const std::wstring link = L"{a " + Utf8ToWString(ServiceBaseUrl()) + L"}官方网站{/a}";
    for (const wchar_t* name : {L"TextOfAppSite", L"TextOfFileSite"}) {
        dui::CControlUI* text = m_pm.FindControl(name);
        if (text != nullptr && text->GetText() != link) text->SetText(link);
    }
}

std::wstring CMainWnd::AppIconPath(int32_t appId) {
    return Utf8ToWString(DataFolder() + "Icon/" + std::to_string(appId) + ".png");
}

void CMainWnd::OnAppTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                              bool& handled) {
    CClientManager* manager = m_pClientManager.get();
    if (manager == nullptr) return;
    handled = true;
    if (type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        auto* option = AsOption(msg.pSender);
        const bool selected = option != nullptr && option->IsSelected();
        if (name == L"OptOfHot" && selected) {
            ShowAppKind(kAppKindHot, kAppListIcons, false);
            LoadAppList();
        } else if (name == L"OptOfApp" && selected) {
            ShowAppKind(kAppKindApps, kAppListGrouped, false);
            LoadAppCategory(kMainCategoryApps);
        } else if (name == L"OptOfGame" && selected) {
            ShowAppKind(kAppKindGames, kAppListGrouped, false);
            LoadAppCategory(kMainCategoryGames);
        } else if (name == L"OptOfLocal" && selected) {
            ShowAppKind(kAppKindMine, kAppListIcons, true);
            LoadAppList();
        } else if (name == L"OptOfLetterTag" && selected) {
            LoadAppList(static_cast<intptr_t>(msg.pSender->GetTag()));
        } else {
            handled = false;
        }
        return;
    }
    if (type == dui::DUI_MSGTYPE_TEXTCHANGED && name == L"EditOfAppSearch") {
        ShowAppKind(kAppKindSearch, kAppListIcons, false);
        // No visible kind stays selected while a search is shown.
        m_pOptOfSearch->Selected(true);
        const std::wstring text = m_pEditOfAppSearch->GetText();
        LoadAppList(0, &text);
        m_pEditOfAppSearch->SetFocus();
        return;
    }
    if (type == dui::DUI_MSGTYPE_MOUSEENTER || type == dui::DUI_MSGTYPE_MOUSELEAVE) {
        const wchar_t* button =
            name == L"ListElementOfInstallListElement"      ? L"BtnOfDelInstallListDeviceElement"
            : name == L"ListElementOfInstallListAppElement" ? L"BtnOfDelInstallListAppElement"
                                                            : nullptr;
        dui::CControlUI* del = button != nullptr ? m_pm.FindSubControlByName(msg.pSender, button) : nullptr;
        if (del == nullptr) {
            handled = false;
            return;
        }
        del->SetVisible(type == dui::DUI_MSGTYPE_MOUSEENTER);
        return;
    }
    if (type == dui::DUI_MSGTYPE_TIMER && name == L"BtnOfAppRefresh") {
        if (msg.wParam != kTimerAppSpinner) {
            handled = false;
            return;
        }
        const int next = (SpinnerFrame(m_pBtnOfAppRefresh->GetDisabledImage()) + 1) % kSpinnerFrames;
        m_pBtnOfAppRefresh->SetDisabledImage(kSpinnerFramePrefix + std::to_wstring(next) +
                                             kSpinnerFrameSuffix);
        return;
    }
    if (type != dui::DUI_MSGTYPE_CLICK) {
        handled = false;
        return;
    }
    if (name == L"BtnOfAppRefresh") {
        manager->syncTime = static_cast<int64_t>(platform::WallTime());
        RefreshApps();
    } else if (name == L"CBoxOfGame") {
        // The click comes before the box changes: it is about to take the other state.
        auto* box = AsOption(msg.pSender);
        if (box != nullptr) ToggleInstallListApp(static_cast<int32_t>(box->GetTag()), !box->IsSelected());
    } else if (name == L"BtnOfDelInstallListAppElement") {
        BeginWait();
        if (!StartJob(&CClientManager::RemoveFromInstallList, static_cast<intptr_t>(msg.pSender->GetTag()),
                      JobList::AppCatalogue))
            EndWait();
    } else if (name == L"BtnOfDelAllInstallListAppElement") {
        BeginWait();
        if (!StartJob(&CClientManager::RemoveFromInstallList, -1, JobList::AppCatalogue)) EndWait();
    } else if (name == L"BtnOfDelInstallListDeviceElement") {
        manager->EditDevice(static_cast<intptr_t>(msg.pSender->GetTag()),
                            [](DeviceInfo& device) { device.m_bSelected = false; });
        BuildInstallList();
        ShowGroupDevices(m_nCurGroup);
    } else if (name == L"BtnOfDelAllInstallListDeviceElement") {
        {
            auto lock = manager->LockDevices();
            for (DeviceInfo& device : manager->m_vecDevices) device.m_bSelected = false;
        }
        BuildInstallList();
        ShowGroupDevices(m_nCurGroup);
    } else if (name == L"BtnOfConfirmInstall") {
        if (m_pListOfSelectedDevice->GetCount() == 0) {
            win::MessageBox(m_hWnd, L"请至少选择一个设备进行安装！", L"提示", win::MB_OK);
        } else if (m_pListOfSelectedApp->GetCount() == 0) {
            win::MessageBox(m_hWnd, L"请至少选择一个应用进行安装！", L"提示", win::MB_OK);
        } else {
            BeginWait();
            if (!StartJob(&CClientManager::InstallApps, 0, JobList::AppCatalogue)) EndWait();
        }
    } else if (name == L"BtnOfUploadLocalApp") {
        UploadLocalApp();
    } else if (name == L"BtnOfDelLocalApp") {
        StartJob(&CClientManager::DeleteApps, 0, JobList::AppCatalogue);
    } else if (name == L"BtnOfDeviceTab") {
        m_pOptOfDevice->Selected(true);
    } else {
        handled = false;
    }
}

void CMainWnd::ShowAppKind(int kind, int listPage, bool showDelete) {
    m_pBtnOfDelLocalApp->SetVisible(showDelete);
    m_pTabOfAppList->SelectItem(listPage);
    appKind = kind;
}

void CMainWnd::RefreshApps() {
    m_sAppListFailure.clear();
    m_pBtnOfAppRefresh->SetEnabled(false);
    m_pm.SetTimer(m_pBtnOfAppRefresh, kTimerAppSpinner, kSpinnerFrameMs);
    // The sync fills no list of the manager: it runs beside the queries.
    if (!StartJob(&CClientManager::SyncAppCatalogue)) {
        m_pm.KillTimer(m_pBtnOfAppRefresh, kTimerAppSpinner);
        m_pBtnOfAppRefresh->SetEnabled(true);
    }
}

void CMainWnd::LoadAppCategory(intptr_t mainCategory) {
    StartJob(&CClientManager::QueryAppSubTypes, mainCategory, JobList::AppCatalogue);
}

void CMainWnd::LoadAppList(intptr_t category, const std::wstring* searchText) {
    switch (appKind) {
        case kAppKindMine:
            StartJob(&CClientManager::QueryAppsBySource, 0, JobList::AppCatalogue);
            break;
        case kAppKindHot:
            StartJob(&CClientManager::QueryHotApps, 0, JobList::AppCatalogue);
            break;
        case kAppKindApps:
        case kAppKindGames:
            StartJob(&CClientManager::QueryAppsByType, category, JobList::AppCatalogue);
            break;
        case kAppKindSearch: {
            // The job takes the text over; it is freed here only when the job never started.
            auto* text = new std::wstring(searchText != nullptr ? *searchText : std::wstring());
            if (!StartJob(&CClientManager::SearchApps, reinterpret_cast<intptr_t>(text),
                          JobList::AppCatalogue))
                delete text;
            break;
        }
        default:
            break;
    }
}

dui::CControlUI* CMainWnd::MakeAppTile(const AppInfo& app) {
    dui::CControlUI* tile = MakeRow(L"GameIconElement.xml");
    if (tile == nullptr) return nullptr;
    if (auto* box = AsOption(m_pm.FindSubControlByName(tile, L"CBoxOfGame"))) {
        box->SetTag(static_cast<uintptr_t>(static_cast<uint32_t>(app.m_nId)));
        box->SetText(app.m_sName);
        box->SetToolTip(app.m_sName);
        const std::wstring icon = AppIconPath(app.m_nId);
        if (FileExists(icon)) box->SetForeImage(L"file='" + icon + L"' dest='" + kTileIconDest + L"'");
        // Set before the tile is in the window: no notification comes of it.
        box->Selected(app.m_bInInstallList);
    }
    if (dui::CControlUI* version = m_pm.FindSubControlByName(tile, L"LabOfAppVersion"))
        version->SetText(app.m_sInstallName);
    return tile;
}

void CMainWnd::BuildAppIcons() {
    m_pTileOfGame->RemoveAll();
    for (const AppInfo& app : m_pClientManager->appList) {
        if (dui::CControlUI* tile = MakeAppTile(app)) m_pTileOfGame->Add(tile);
    }
    // A list that was empty before showed the empty page; this one has apps.
    if (m_pTabOfAppList->GetCurSel() == kAppListEmpty) m_pTabOfAppList->SelectItem(kAppListIcons);
    if (appKind == kAppKindSearch) m_pEditOfAppSearch->SetFocus();
}

void CMainWnd::BuildAppTags(int mainCategory) {
    m_pTileOfLetterTag->RemoveAll();
    dui::COptionUI* first = nullptr;
    auto addTag = [&](const std::wstring& text, intptr_t category) {
        dui::CControlUI* tag = MakeRow(L"PlatformTagElement.xml");
        auto* option = AsOption(tag);
        if (option == nullptr) {
            delete tag;
            return;
        }
        option->SetText(text);
        option->SetToolTip(text);
        option->SetTag(static_cast<uintptr_t>(category));
        m_pTileOfLetterTag->Add(option);
        if (first == nullptr) first = option;
    };
    addTag(L"热门", mainCategory);
    for (const AppCategory& category : m_pClientManager->categoryList)
        addTag(category.m_sName, category.m_nId);

    // The bar is laid out when its page shows; the first time, that may not have happened yet.
    if (m_pTileOfLetterTag->GetWidth() <= 0) m_pm.UpdateLayout();
    const dui::SIZE item = m_pTileOfLetterTag->GetItemSize();
    const int columns = item.cx > 0 ? m_pTileOfLetterTag->GetWidth() / item.cx : 0;
    if (columns > 0) {
        const int tags = m_pTileOfLetterTag->GetCount();
        const int rows = (tags + columns - 1) / columns;
        m_pTileOfLetterTag->SetFixedHeight(rows * (item.cy + m_pTileOfLetterTag->GetChildPadding()));
    }
    // Its selectchanged loads the main category's own list.
    if (first != nullptr) first->Selected(true);
}

void CMainWnd::BuildAppTiles() {
    m_pTabOfSubTypeAppList->SelectItem(kGroupedList);
    m_pListOfGameTile->RemoveAll();
    dui::CControlUI* group = nullptr;
    dui::CTileLayoutUI* tiles = nullptr;
    auto closeGroup = [&] {
        if (group == nullptr) return;
        if (tiles != nullptr && tiles->GetCount() > 0) {
            const int columns = std::max(1, tiles->GetColumns());
            const int rows = (tiles->GetCount() + columns - 1) / columns;
            group->SetFixedHeight(rows * kGroupRowHeight + kGroupTitleHeight);
            m_pListOfGameTile->Add(group);
        } else {
            delete group;
        }
        group = nullptr;
        tiles = nullptr;
    };
    bool first = true;
    int32_t previous = 0;
    for (const AppInfo& app : m_pClientManager->appList) {
        if (first || app.m_nCategoryId != previous) {
            closeGroup();
            first = false;
            previous = app.m_nCategoryId;
            group = MakeRow(L"GameTileElement.xml");
            if (group == nullptr) continue;
            if (dui::CControlUI* title = m_pm.FindSubControlByName(group, L"OptOfTag"))
                title->SetText(app.m_sCategoryName);
            tiles = static_cast<dui::CTileLayoutUI*>(
                ControlInterface(m_pm.FindSubControlByName(group, L"TileOfGame"), L"TileLayout"));
        }
        if (tiles == nullptr) continue;
        if (dui::CControlUI* tile = MakeAppTile(app)) tiles->Add(tile);
    }
    closeGroup();
}

void CMainWnd::BuildInstallList() {
    CClientManager* manager = m_pClientManager.get();
    ShowSiteLinks();
    m_pListOfSelectedDevice->RemoveAll();
    // Building a row runs none of the window's handlers, so the list's lock is held across them.
    auto devicesLock = manager->LockDevices();
    for (size_t i = 0; i < manager->m_vecDevices.size(); ++i) {
        const DeviceInfo& device = manager->m_vecDevices[i];
        if (!device.m_bSelected) continue;
        dui::CControlUI* row = MakeRow(L"InstallListElement.xml");
        if (row == nullptr) continue;
        if (dui::CControlUI* button = m_pm.FindSubControlByName(row, L"BtnOfInstallListElement")) {
            button->SetText(device.m_sDeviceName);
            button->SetToolTip(device.m_sPlanType + L"_" + device.m_sDeviceId + L"_" + device.m_sIp + L"_" +
                               device.m_sPadCode);
        }
        if (dui::CControlUI* del = m_pm.FindSubControlByName(row, L"BtnOfDelInstallListDeviceElement"))
            del->SetTag(i);
        m_pListOfSelectedDevice->Add(row);
    }
    devicesLock.unlock();
    m_pListOfSelectedApp->RemoveAll();
    for (const AppInfo& app : manager->installList) {
        dui::CControlUI* row = MakeRow(L"InstallListAppElement.xml");
        if (row == nullptr) continue;
        if (auto* button = AsButton(m_pm.FindSubControlByName(row, L"BtnOfInstallListAppElement"))) {
            button->SetText(app.m_sName);
            button->SetToolTip(app.m_sName);
            const std::wstring icon = AppIconPath(app.m_nId);
            if (FileExists(icon))
                button->SetBkImage(L"file='" + icon + L"' dest='" + kInstallIconDest + L"'");
        }
        if (dui::CControlUI* del = m_pm.FindSubControlByName(row, L"BtnOfDelInstallListAppElement"))
            del->SetTag(static_cast<uintptr_t>(static_cast<uint32_t>(app.m_nId)));
        m_pListOfSelectedApp->Add(row);
    }
}

void CMainWnd::ToggleInstallListApp(int32_t appId, bool ticked) {
    BeginWait();
    MemberOperation job = ticked ? &CClientManager::AddToInstallList : &CClientManager::RemoveFromInstallList;
    if (!StartJob(job, static_cast<intptr_t>(appId), JobList::AppCatalogue)) EndWait();
}

void CMainWnd::UploadLocalApp() {
    // The user's own uploaded apps, counted apart: the list on screen may be another one.
    if (m_pClientManager->CountUploadedApps() >= kMaxUploadedApps) {
        win::MessageBox(m_hWnd, L"应用市场最多上传30个应用！", L"提示", win::MB_OK);
        return;
    }
    if (m_pListOfSelectedDevice->GetCount() == 0) {
        win::MessageBox(m_hWnd, L"请至少选择一个设备进行上传！", L"提示", win::MB_OK);
        return;
    }
    const std::wstring path = BrowseForFile(L"请选择上传文件", m_hWnd);
    if (path.empty()) return;
    auto* owned = new std::wstring(path);
    if (!StartJob(&CClientManager::UploadApk, reinterpret_cast<intptr_t>(owned))) delete owned;
}
