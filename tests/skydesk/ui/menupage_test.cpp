// The main menu and the settings page against the local test service, driven as a user does:
// which page each menu option shows, what it shows or hides around it and which job it starts on
// which job list; the notices' sub-tabs; the settings boxes and the keys and autostart entry they
// keep.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "platform/dui/option.h"
#include "platform/gui/autostart.h"
#include "platform/gui/messagebox.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/skydesk/service/testsupport.h"
#include "tests/skydesk/ui/signpagesfixture.h"

namespace skydesktest {
namespace {

enum class Seen { Hidden, Shown, AsBefore };

struct MenuCase {
    const char* label;
    const wchar_t* option;
    int page;
    Seen groupList, deviceSearch, appSearch;
    // The job the option starts and its job list; JobList::None: a job without one (it runs even
    // while every list is held). Null path: no job.
    const char* request;
    JobList list;
};

class MenuTest : public SignPagesFixture, public ::testing::WithParamInterface<MenuCase> {
protected:
    // Its own visibility: a row on a page not shown keeps what was set for it.
    bool Visible(const wchar_t* name) { return Find(name)->IsVisibleSelf(); }
};

TEST_P(MenuTest, ShowsItsPageAndStartsItsJobOnItsList) {
    const MenuCase& c = GetParam();
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitJobsDone());
    // From the settings page, with both search rows in a known state.
    ASSERT_TRUE(Click(L"OptOfSetting"));
    Find(L"HorLayoutOfSearch")->SetVisible(true);
    Find(L"HorLayoutOfAppSearch")->SetVisible(false);
    ASSERT_TRUE(WaitJobsDone());
    const size_t before = c.request ? Requests(c.request) : 0;

    // Every job list held: a job of a list waits for it, a job without one goes ahead.
    std::vector<std::unique_lock<std::mutex>> held;
    for (int list = static_cast<int>(JobList::Devices); list < static_cast<int>(JobList::Count); ++list) {
        held.emplace_back(Manager().ListGate(static_cast<JobList>(list)));
    }
    ASSERT_TRUE(Click(c.option));
    EXPECT_TRUE(Window().m_pTabOfMain->GetCurSel() == c.page);
    auto expect = [&](const wchar_t* name, Seen seen, bool before) {
        const bool shown = seen == Seen::AsBefore ? before : seen == Seen::Shown;
        EXPECT_EQ(Visible(name), shown) << name;
    };
    expect(L"ListOfDeviceGroupSel", c.groupList, false);
    expect(L"HorLayoutOfSearch", c.deviceSearch, true);
    expect(L"HorLayoutOfAppSearch", c.appSearch, false);
    if (c.request != nullptr && c.list == JobList::None) {
        EXPECT_TRUE(WaitRequests(c.request, before + 1));
    } else if (c.list != JobList::None) {
        EXPECT_TRUE(PumpUntil([&] { return Manager().JobsWaiting(c.list) == 1; }));
        if (c.request != nullptr) {
            EXPECT_EQ(Requests(c.request), before);
        }
    }
    held.clear();
    ASSERT_TRUE(WaitJobsDone());
    if (c.request != nullptr) {
        EXPECT_EQ(Requests(c.request), before + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, MenuTest,
    ::testing::Values(MenuCase{"Account", L"OptOfAccount", 0, Seen::Hidden, Seen::Hidden, Seen::Hidden,
                               "/api/qvt/front_user_get_info", JobList::None},
                      MenuCase{"Devices", L"OptOfDevice", 2, Seen::Shown, Seen::Shown, Seen::Hidden, nullptr,
                               JobList::None},
                      MenuCase{"Points", L"OptOfCharge", 3, Seen::Hidden, Seen::Hidden, Seen::Hidden,
                               "/api/qvt/front_device_recharge_args", JobList::Shop},
                      MenuCase{"NewDevices", L"OptOfBuy", 3, Seen::Hidden, Seen::Hidden, Seen::Hidden,
                               "/api/qvt/front_device_buy_list", JobList::Shop},
                      MenuCase{"Notices", L"OptOfNotify", 4, Seen::Hidden, Seen::AsBefore, Seen::AsBefore,
                               nullptr, JobList::None},
                      MenuCase{"Apps", L"OptOfAppTab", 5, Seen::Hidden, Seen::Hidden, Seen::Shown, nullptr,
                               JobList::AppCatalogue},
                      MenuCase{"CloudDisk", L"OptOfFileTab", 6, Seen::Hidden, Seen::AsBefore, Seen::AsBefore,
                               nullptr, JobList::None}),
    [](const auto& info) { return std::string(info.param.label); });

class MenuPageTest : public SignPagesFixture {};

TEST_F(MenuPageTest, ThePointsAndNewDeviceOptionsChooseTheirGoodsPage) {
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    // The balance shown is the one the sign-in's first loads read, and the last of them shows the
    // device page: the user goes to the goods after that.
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_TRUE(Click(L"OptOfCharge"));
    EXPECT_EQ(Window().m_pTabOfGoods->GetCurSel(), 1);
    EXPECT_FALSE(Window().m_pBtnOfPay->IsVisible());
    EXPECT_EQ(Text(L"LabOfBalanceCharge"), L"账户当前积分：" + Manager().m_userInfo.m_sMoney);
    ASSERT_TRUE(Click(L"OptOfBuy"));
    EXPECT_EQ(Window().m_pTabOfGoods->GetCurSel(), 0);
    EXPECT_TRUE(Window().m_pBtnOfPay->IsVisible());
    EXPECT_EQ(Manager().m_order.m_nQuantity, 1);
    ASSERT_TRUE(WaitJobsDone());
}

TEST_F(MenuPageTest, NoticeTabsMarkTheirKindRead) {
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    // The first loads end with the device list, which shows the device page: the user goes to the
    // notices after that.
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_TRUE(Click(L"OptOfNotify"));
    const struct {
        const wchar_t* option;
        int tab;
        const char* type;
    } tabs[] = {{L"OptOfSysNotify", 1, "type=1"},
                {L"OptOfActNotify", 2, "type=3"},
                {L"OptOfUserNotify", 0, "type=2"}};
    size_t marks = 0;
    for (const auto& tab : tabs) {
        ASSERT_TRUE(Click(tab.option));
        EXPECT_EQ(Window().m_nNotifyTab, tab.tab);
        ASSERT_TRUE(WaitRequests("/api/qvt/front_user_message_has_read", ++marks));
        EXPECT_NE(service.requestsTo("/api/qvt/front_user_message_has_read").back().body.find(tab.type),
                  std::string::npos);
    }
}

// "我的设备" shows the groups as they are now: a group added in the group editor is listed under the
// option once the user clicks it, and the device page shows its list again.
TEST_F(MenuPageTest, TheDeviceOptionListsTheGroupsAsTheyAreNow) {
    service.devices().setGroups(kUserName, R"({"1":"办公"})");
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_EQ(Window().m_pListOfDeviceGroupSel->GetCount(), 2);
    ASSERT_TRUE(Click(L"BtnOfEditDeviceGroup"));
    EXPECT_FALSE(Window().m_pListOfDeviceGroupSel->IsVisible());
    ASSERT_TRUE(Click(L"BtnOfAddGroup"));
    ASSERT_TRUE(WaitRequests("/api/qvt/front_device_groups_set", 1));
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_EQ(Manager().m_vecGroups.size(), 2u);

    ASSERT_TRUE(Click(L"OptOfDevice"));
    EXPECT_TRUE(Window().m_pListOfDeviceGroupSel->IsVisible());
    ASSERT_EQ(Window().m_pListOfDeviceGroupSel->GetCount(), 3);
    EXPECT_EQ(Window().m_pListOfDeviceGroupSel->GetItemAt(2)->GetText(),
              Utf8ToWString(Manager().m_vecGroups[1].m_sGroupName));
    EXPECT_EQ(Window().m_pTabOfDevice->GetCurSel(), 0);
    EXPECT_EQ(Window().m_pTabOfMain->GetCurSel(), 2);
}

TEST_F(MenuPageTest, TheSettingsButtonOpensTheSettingsMenu) {
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    TakeShown();
    AnswerMenu(0);
    ASSERT_TRUE(Click(L"BtnOfSetting"));
    ASSERT_TRUE(PumpUntil([&] {
        for (const win::hooks::Shown& shown : TakeShown()) {
            if (shown.kind == win::hooks::Kind::Menu) return true;
        }
        return false;
    }));
}

struct SettingCase {
    const char* label;
    const wchar_t* box;
    const char* section;
    const char* key;
    bool shownWhenMissing;
};

class SettingTest : public SignPagesFixture, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SettingTest, ShowsTheStoredValueAndStoresEachChange) {
    const SettingCase& c = GetParam();
    std::filesystem::create_directories(DataFolder());
    // A settings file that lacks the four keys.
    testsupport::WriteAll(ConfigFile(), "[Login]\r\nremember_pwd=0\r\n");
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(Click(L"OptOfSetting"));
    auto* box = static_cast<dui::COptionUI*>(Find(c.box)->GetInterface(L"Option"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->IsSelected(), c.shownWhenMissing);
    for (bool on : {!c.shownWhenMissing, c.shownWhenMissing}) {
        ASSERT_TRUE(Click(c.box));
        EXPECT_EQ(box->IsSelected(), on);
        EXPECT_EQ(Config(c.section, c.key), on ? "1" : "0");
        if (std::string(c.key) == "auto_start") {
            EXPECT_EQ(win::AutostartEntryExists("Skydesk"), on);
        }
    }
    // Opened again, the page shows what is stored.
    ASSERT_TRUE(Click(L"OptOfDevice"));
    testsupport::WriteAll(ConfigFile(), std::string("[") + c.section + "]\r\n" + c.key + "=" +
                                            (c.shownWhenMissing ? "0" : "1") + "\r\n");
    ASSERT_TRUE(Click(L"OptOfSetting"));
    EXPECT_EQ(box->IsSelected(), !c.shownWhenMissing);
    if (std::string(c.key) == "auto_start") {
        EXPECT_TRUE(SaveScreenshot("page-settings"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SettingTest,
    ::testing::Values(SettingCase{"StartUp", L"CBoxOfOnStartUp", "Login", "auto_start", true},
                      SettingCase{"AutoLogin", L"CBoxOfAutologin", "Login", "auto_login", false},
                      SettingCase{"ToTray", L"CBoxOfMinToTray", "Login", "hide_inwin", true},
                      SettingCase{"CheckStatus", L"CBoxOfCheckStatus", "User", "check_status", false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace skydesktest
