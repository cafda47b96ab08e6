// The main page's menu column (which page of TabOfMain shows, and what each page loads when it is
// opened), the notices' sub-tabs, and the settings page's four stored settings.

#include "platform/base/profile.h"
#include "platform/gui/shellopen.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/settings.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/skydeskpaths.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// The name of the autostart entry.
constexpr const char* kAutoStartName = "Skydesk";

// What a menu option does to the menu column and the search rows when it is selected.
enum class Shown { Hidden, Shown, Unchanged };
struct MenuPage {
    const wchar_t* option;
    int page;
    Shown groupList;
    Shown deviceSearch;
    Shown appSearch;
};
constexpr MenuPage kMenuPages[] = {
    {L"OptOfAccount", kMainPageAccount, Shown::Hidden, Shown::Hidden, Shown::Hidden},
    {L"OptOfSetting", kMainPageSettings, Shown::Hidden, Shown::Hidden, Shown::Hidden},
    {L"OptOfDevice", kMainPageDevices, Shown::Shown, Shown::Shown, Shown::Hidden},
    {L"OptOfCharge", kMainPageBuy, Shown::Hidden, Shown::Hidden, Shown::Hidden},
    {L"OptOfBuy", kMainPageBuy, Shown::Hidden, Shown::Hidden, Shown::Hidden},
    {L"OptOfNotify", kMainPageNotices, Shown::Hidden, Shown::Unchanged, Shown::Unchanged},
    {L"OptOfAppTab", kMainPageApps, Shown::Hidden, Shown::Hidden, Shown::Shown},
    {L"OptOfFileTab", kMainPageFiles, Shown::Hidden, Shown::Unchanged, Shown::Unchanged},
};

void Show(dui::CControlUI* control, Shown shown) {
    if (control != nullptr && shown != Shown::Unchanged) control->SetVisible(shown == Shown::Shown);
}

// The notices' sub-tabs: the tab number and the message type the service gives them.
struct NoticeTab {
    const wchar_t* option;
    int tab;
    intptr_t type;
};
constexpr NoticeTab kNoticeTabs[] = {
    {L"OptOfUserNotify", CMainWnd::kNoticeTabUser, 2},
    {L"OptOfSysNotify", CMainWnd::kNoticeTabSystem, 1},
    {L"OptOfActNotify", CMainWnd::kNoticeTabActivity, 3},
};

// The settings page's boxes and the keys they store, with the value a missing key reads as.
struct SettingBox {
    const wchar_t* box;
    const char* section;
    const char* key;
    int fallback;
};
constexpr SettingBox kSettingBoxes[] = {
    {L"CBoxOfOnStartUp", "Login", "auto_start", 1},
    {L"CBoxOfAutologin", "Login", "auto_login", 0},
    {L"CBoxOfMinToTray", "Login", "hide_inwin", 1},
    {L"CBoxOfCheckStatus", "User", "check_status", 0},
};

}  // namespace

void CMainWnd::OnMainTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                               bool& handled) {
    CClientManager* manager = Manager();
    if (manager == nullptr) return;
    if (type == dui::DUI_MSGTYPE_ITEMSELECT && name == L"ListOfNotify") {
        win::ShellExecute(m_hWnd, L"open", Utf8ToWString(ServiceBaseUrl()) + L"/consult1.html");
        handled = true;
        return;
    }
    if (type == dui::DUI_MSGTYPE_TABSELECT && name == L"TabOfMain") {
        const int page = m_pTabOfMain->GetCurSel();
        if (page == kMainPageAccount) RequestUserInfo();
        if (page == kMainPageDevices) ShowGroupDevices(m_nCurGroup);
        if (page == kMainPageAccount || page == kMainPageSettings || page == kMainPageDevices) {
            m_pTabOfBuy->SelectItem(kBuyGoods);
        }
        handled = true;
        return;
    }
    if (type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        for (const MenuPage& entry : kMenuPages) {
            if (name != entry.option) continue;
            OnMenuSelected(entry.option, entry.page);
            Show(m_pListOfDeviceGroupSel, entry.groupList);
            Show(m_pHorLayoutOfSearch, entry.deviceSearch);
            Show(m_pHorLayoutOfAppSearch, entry.appSearch);
            handled = true;
            return;
        }
        for (const NoticeTab& entry : kNoticeTabs) {
            if (name != entry.option) continue;
            m_nNotifyTab = entry.tab;
            if (entry.tab == kNoticeTabUser) {
                manager->m_bUnread2 = false;
            } else if (entry.tab == kNoticeTabSystem) {
                manager->m_bUnread1 = false;
            } else {
                manager->m_bUnread3 = false;
            }
            BuildNotifyList(NoticesOfTab(entry.tab));
            StartJob(&CClientManager::SetMessagesRead, entry.type);
            handled = true;
            return;
        }
        return;
    }
    if (type == dui::DUI_MSGTYPE_CLICK) {
        if (name == L"BtnOfSetting") {
            ShowSettingsMenu();
        } else if (name == L"OptOfDevice") {
            // The group list under the option shows the groups as they are now (the editor may
            // have changed them), and the device page its list.
            BuildGroupList();
            m_pTabOfDevice->SelectItem(kDeviceTabList);
        } else if (name == L"OptOfCharge") {
            manager->m_order.m_nQuantity = 1;
            m_nGoodsPage = kGoodsRecharge;
            m_pTabOfGoods->SelectItem(kGoodsRecharge);
        } else if (name == L"OptOfBuy") {
            // The quantity first: showing the goods page writes the total and the quantity's box,
            // which would show a renewal's device count while the order goes out for one.
            manager->m_order.m_nQuantity = 1;
            m_nGoodsPage = kGoodsNewDevices;
            m_pTabOfGoods->SelectItem(kGoodsNewDevices);
            // Already shown, the goods page writes nothing: the plans read again would, but a read
            // that fails leaves the box and the total at the count before.
            UpdateTotal();
        } else {
            return;
        }
        handled = true;
    }
    (void)msg;
}

void CMainWnd::OnMenuSelected(const std::wstring& option, int page) {
    CClientManager* manager = Manager();
    // What a page loads before it shows.
    if (option == L"OptOfCharge") {
        m_pLabOfBalanceCharge->SetText(L"账户当前积分：" + manager->m_userInfo.m_sMoney);
        BeginWait();
        if (!StartJob(&CClientManager::GetRechargeArgs, 0, JobList::Shop)) EndWait();
    } else if (option == L"OptOfBuy") {
        if (m_pTabOfGoods->GetCurSel() != kGoodsRenewal) RequestBuyList();
    } else if (option == L"OptOfSetting") {
        const std::string config = SkydeskPaths::ConfigFile();
        for (const SettingBox& setting : kSettingBoxes) {
            auto* box = ControlAs<dui::COptionUI>(m_pm.FindControl(setting.box), L"Option");
            if (box == nullptr) continue;
            box->Selected(
                platform::GetPrivateProfileInt(setting.section, setting.key, setting.fallback, config) != 0);
        }
    }
    m_pTabOfMain->SelectItem(page);
    // What it needs once it shows.
    if (option == L"OptOfCharge") {
        m_pBtnOfPay->SetVisible(false);
    } else if (option == L"OptOfBuy") {
        m_pBtnOfPay->SetVisible(true);
        // The chosen offer may be a points offer's index: back to the plan row shown as chosen.
        m_nChosenOffer = ChosenPlanRow();
    } else if (option == L"OptOfAppTab") {
        BeginWait();
        if (!StartJob(&CClientManager::LoadInstallList, 0, JobList::AppCatalogue)) EndWait();
    } else if (option == L"OptOfFileTab") {
        BuildFileDeviceRows();
    }
}

void CMainWnd::OnSettingTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                                  bool& handled) {
    if (type != dui::DUI_MSGTYPE_SELECTCHANGED || msg.pSender == nullptr) return;
    for (const SettingBox& setting : kSettingBoxes) {
        if (name != setting.box) continue;
        auto* box = ControlAs<dui::COptionUI>(msg.pSender, L"Option");
        if (box == nullptr) return;
        const bool on = box->IsSelected();
        platform::WritePrivateProfileString(setting.section, setting.key, on ? "1" : "0",
                                            SkydeskPaths::ConfigFile());
        if (name == L"CBoxOfOnStartUp") SetAutoStart(kAutoStartName, on);
        handled = true;
        return;
    }
}
