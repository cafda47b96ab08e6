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
#include <vector>

#include "platform/base/clock.h"
#include "platform/dui/dialogbuilder.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/uiparse.h"
#include "platform/gui/messagebox.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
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
constexpr int kGroupedEmpty = 1;
// The empty list's own text, when the catalogue was read.
constexpr const wchar_t* kTextNoAppsFound = L"没有找到相关应用";

// The kinds whose lists are icon tiles; the others (apps, games) are tiles grouped under tags.
bool IconKind(int kind) {
    return kind == kAppKindMine || kind == kAppKindHot || kind == kAppKindSearch;
}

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
        auto* option = ControlAs<dui::COptionUI>(msg.pSender, L"Option");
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
        auto* box = ControlAs<dui::COptionUI>(msg.pSender, L"Option");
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
        } else if (!m_bInstallRunning) {
            // One install at a time: a second press would install the apps on the devices again.
            BeginWait();
            if (StartJob(&CClientManager::InstallApps, 0, JobList::AppCatalogue))
                m_bInstallRunning = true;
            else
                EndWait();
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
    if (StartJob(&CClientManager::SyncAppCatalogue)) {
        ++m_nAppSyncsRunning;
    } else if (m_nAppSyncsRunning == 0) {
        m_pm.KillTimer(m_pBtnOfAppRefresh, kTimerAppSpinner);
        m_pBtnOfAppRefresh->SetEnabled(true);
    }
}

void CMainWnd::ShowHotApps() {
    // A sign-out empties the lists but leaves the option as it was: the next sign-in's selection
    // would send no notification, and the page would show an empty list under "热门".
    if (!m_pOptOfHot->IsSelected()) {
        m_pOptOfHot->Selected(true);  // its selectchanged loads the list
        return;
    }
    ShowAppKind(kAppKindHot, kAppListIcons, false);
    LoadAppList();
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
    FillAppTile(tile, app);
    return tile;
}

bool CMainWnd::FillAppTile(dui::CControlUI* tile, const AppInfo& app) {
    auto* box = ControlAs<dui::COptionUI>(m_pm.FindSubControlByName(tile, L"CBoxOfGame"), L"Option");
    dui::CControlUI* version = m_pm.FindSubControlByName(tile, L"LabOfAppVersion");
    if (box != nullptr) {
        box->SetTag(static_cast<uintptr_t>(static_cast<uint32_t>(app.m_nId)));
        box->SetText(app.m_sName);
        box->SetToolTip(app.m_sName);
        const std::wstring icon = AppIconPath(app.m_nId);
        // The template has no fore image: the default Android picture behind shows.
        box->SetForeImage(FileExists(icon) ? L"file='" + icon + L"' dest='" + kTileIconDest + L"'"
                                           : std::wstring());
        // Set while the tile is in no window: no notification comes of it.
        box->Selected(app.m_bInInstallList);
    }
    if (version != nullptr) version->SetText(app.m_sInstallName);
    return box != nullptr && version != nullptr;
}

bool CMainWnd::QuietAppTile(dui::CControlUI* tile) const {
    auto* box = ControlAs<dui::COptionUI>(m_pm.FindSubControlByName(tile, L"CBoxOfGame"), L"Option");
    dui::CControlUI* version = m_pm.FindSubControlByName(tile, L"LabOfAppVersion");
    if (box == nullptr || version == nullptr) return false;
    constexpr unsigned kLeftByUse =
        dui::UISTATE_FOCUSED | dui::UISTATE_HOT | dui::UISTATE_PUSHED | dui::UISTATE_CAPTURED;
    if ((box->GetButtonState() & kLeftByUse) != 0) return false;
    for (dui::CControlUI* part : {tile, static_cast<dui::CControlUI*>(box), version}) {
        if (part->IsFocused() || part == m_pm.GetHover() || part == m_pm.GetFocus()) return false;
    }
    return true;
}

void CMainWnd::BuildAppIcons() {
    // The tiles of the list shown before are taken out of the window and filled anew rather than
    // built again from the template: typing a search in a catalogue of thousands of apps would
    // otherwise build thousands of tiles for every key. Each goes out and comes back in as a new
    // tile would (its name listed again, its tick set while out, the layout scrolled to the top);
    // a tile that the mouse or the keyboard left a state in is destroyed instead.
    std::vector<dui::CControlUI*> spare;
    for (int last = m_pTileOfGame->GetCount() - 1; last >= 0; --last) {
        dui::CControlUI* tile = m_pTileOfGame->GetItemAt(last);
        const bool quiet = QuietAppTile(tile);
        m_pTileOfGame->RemoveAt(last, quiet);
        if (quiet) spare.push_back(tile);
    }
    m_pTileOfGame->RemoveAll();
    // The spare tiles were taken from the end: the first tile is the last one.
    for (const AppInfo& app : m_pClientManager->appList) {
        dui::CControlUI* tile = nullptr;
        if (!spare.empty()) {
            tile = spare.back();
            spare.pop_back();
            if (!FillAppTile(tile, app)) {
                delete tile;
                tile = nullptr;
            }
        }
        if (tile == nullptr) tile = MakeAppTile(app);
        if (tile != nullptr) m_pTileOfGame->Add(tile);
    }
    // Those left over go as removed tiles go.
    for (dui::CControlUI* tile : spare) {
        if (m_pTileOfGame->IsDelayedDestroy())
            m_pm.AddDelayedCleanup(tile);
        else
            delete tile;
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
        auto* option = ControlAs<dui::COptionUI>(tag, L"Option");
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
            tiles =
                ControlAs<dui::CTileLayoutUI>(m_pm.FindSubControlByName(group, L"TileOfGame"), L"TileLayout");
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
        if (auto* button = ControlAs<dui::CButtonUI>(
                m_pm.FindSubControlByName(row, L"BtnOfInstallListAppElement"), L"Button")) {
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

// --- Results of the catalogue, install and upload jobs -------------------------------------------

void CMainWnd::OnAppPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam) {
    switch (uMsg) {
        case WM_API_APPS:
            OnAppsResult(code, lParam);
            break;
        case WM_API_INSTALL:
            m_bInstallRunning = false;
            EndWait();
            if (code == kInstallSent) {
                win::MessageBox(m_hWnd, L"正在安装应用，请耐心等候安装完成！", L"提示", win::MB_OK);
            } else if (code == kInstallFailed) {
                SessionRule(ResultText(lParam));
            }
            break;
        case WM_API_APK_UPLOAD:
            if (code == kApkUploadProgress) {
                m_pProOfUploadLocalApp->SetValue(static_cast<int>(lParam));
            } else if (code == kApkUploaded) {
                m_pProOfUploadLocalApp->SetValue(0);
                win::MessageBox(m_hWnd, L"上传成功，请稍后刷新应用列表！", L"提示", win::MB_OK);
            } else if (code == kApkUploadFailed) {
                win::MessageBox(m_hWnd, L"上传失败，请稍侯重试！", L"错误", win::MB_OK);
            }
            break;
        case WM_API_INSTALL_LIST:
            EndWait();
            if (code == kInstallListed) BuildInstallList();
            break;
        default:
            break;
    }
}

void CMainWnd::OnAppsResult(dui::WPARAM code, dui::LPARAM lParam) {
    switch (code) {
        case kAppsSyncProgress:
            m_pProOfAppRefresh->SetValue(static_cast<int>(lParam));
            break;
        case kAppsListed:
            m_pProOfAppRefresh->SetValue(0);
            if (IconKind(appKind)) {
                BuildAppIcons();
            } else {
                BuildAppTiles();
            }
            break;
        case kAppTagsListed:
            BuildAppTags(static_cast<int>(lParam));
            break;
        case kAppsNone: {
            // An empty list says that nothing matched, unless the catalogue could not be read.
            const std::wstring said =
                m_sAppListFailure.empty() ? std::wstring(kTextNoAppsFound) : m_sAppListFailure;
            if (IconKind(appKind)) {
                if (dui::CControlUI* empty = m_pTabOfAppList->GetItemAt(kAppListEmpty)) empty->SetText(said);
                m_pTabOfAppList->SelectItem(kAppListEmpty);
                if (appKind == kAppKindSearch) m_pEditOfAppSearch->SetFocus();
            } else {
                if (dui::CControlUI* empty = m_pTabOfSubTypeAppList->GetItemAt(kGroupedEmpty))
                    empty->SetText(said);
                m_pTabOfSubTypeAppList->SelectItem(kGroupedEmpty);
            }
            break;
        }
        case kAppsSyncFailed: {
            const std::wstring message = ResultText(lParam);
            const bool ended = message == AnsiToWString(kSessionExpired);
            m_sAppListFailure = ended ? std::wstring(kTextSignInAgain) : message;
            if (ended) SessionRule(message.c_str());
            break;
        }
        case kAppsSynced:
            // The sync of a signed-out session ends at its next page, and the next session's may
            // be running by then: the refresh comes back once the last one has ended.
            if (m_nAppSyncsRunning > 0) --m_nAppSyncsRunning;
            if (m_nAppSyncsRunning == 0) {
                m_pm.KillTimer(m_pBtnOfAppRefresh, kTimerAppSpinner);
                m_pBtnOfAppRefresh->SetEnabled(true);
            }
            StartJob(&CClientManager::RequeryApps, 0, JobList::AppCatalogue);
            break;
        default:
            break;
    }
}
