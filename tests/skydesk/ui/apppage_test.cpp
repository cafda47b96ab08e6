// The app market page, driven as a user drives it, against the local test service's catalogue:
// the sync and the tiles it leaves on screen, the kinds of list, the tag bar, the install list,
// installs, uploads of an APK and deletes of the user's apps.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/base/clock.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/paint.h"
#include "platform/gui/testhooks.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/sqlitedatabase.h"
#include "skydesk/service/sqlitestatement.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/ui/apppagesupport.h"
#include "tests/skydesk/ui/mainwndfixture.h"
#include "tests/support/waitfor.h"

namespace skydesktest {
namespace {

constexpr uint32_t kRed = 0xFFE01010;
constexpr uint32_t kBlue = 0xFF1030E0;
// The default picture of a tile without an icon (its body, in the skin's green).
constexpr uint32_t kAndroidGreen = 0xFF78BE3C;

class AppPage : public SignedInPages {
protected:
    // Signs in with the catalogue and the devices on the service and waits until the sign-in's
    // sync has ended and the hot list (which the first sign-in shows) is drawn; then shows the page.
    void OpenPage(const testservice::Catalogue& catalogue, int devices = 0) {
        testservice::InstallCatalogueCalls(service, catalogue);
        SignInWithDevices(devices);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Click(L"OptOfAppTab"));
        ASSERT_TRUE(WaitForSyncEnd());
        ASSERT_TRUE(PumpUntil([&] { return Window().appKind == 1 && TilesOrEmpty(); }));
    }

    bool WaitForSyncEnd() {
        return PumpUntil([&] {
            return Window().m_pBtnOfAppRefresh->IsEnabled() &&
                   !PM().HasTimer(Window().m_pBtnOfAppRefresh, kTimerAppSpinner) &&
                   Manager().JobsWaiting(JobList::AppCatalogue) == 0;
        });
    }

    // The shown list has settled: tiles or the empty page.
    bool TilesOrEmpty() {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
               (Window().m_pTileOfGame->GetCount() > 0 || Window().m_pTabOfAppList->GetCurSel() == 2);
    }

    // Ticks devices in the cloud disk page's device picker (the selection is the one the app
    // market lists), then comes back to the app market, whose install list follows.
    void SelectDevices(std::initializer_list<int> rows) {
        ASSERT_TRUE(Click(L"OptOfFileTab"));
        Window().BuildFileDeviceRows();
        for (int row : rows) {
            dui::CControlUI* element = Window().m_pListOfSelectedDeviceFile->GetItemAt(row);
            ASSERT_NE(element, nullptr);
            ASSERT_TRUE(ClickMiddle(Hwnd(), PM().FindSubControlByName(element, L"CBoxOfFileDevElm")));
        }
        ASSERT_TRUE(Click(L"OptOfAppTab"));
        ASSERT_TRUE(PumpUntil([&] {
            return Window().m_pListOfSelectedDevice->GetCount() == static_cast<int>(rows.size()) &&
                   Manager().JobsWaiting(JobList::AppCatalogue) == 0;
        }));
    }

    // The tile of an app in TileOfGame (or in a group of the grouped view), by the app id.
    dui::COptionUI* TileBox(int appId) {
        std::vector<dui::CControlUI*> boxes =
            PM().FindSubControlsByClass(Window().m_pTabOfAppList, L"CheckBoxUI");
        for (dui::CControlUI* box : boxes) {
            if (box->GetName() == L"CBoxOfGame" && box->GetTag() == static_cast<uintptr_t>(appId) &&
                box->IsVisible())
                return static_cast<dui::COptionUI*>(box->GetInterface(L"Option"));
        }
        return nullptr;
    }

    std::vector<std::wstring> TileNames(dui::CContainerUI* tiles) {
        std::vector<std::wstring> names;
        for (int i = 0; i < tiles->GetCount(); ++i)
            names.push_back(PM().FindSubControlByName(tiles->GetItemAt(i), L"CBoxOfGame")->GetText());
        return names;
    }

    // The ids of the apps "data.db" holds, read through a connection of the test's own.
    std::vector<int64_t> CatalogueIds() {
        SQLiteDatabase db;
        std::vector<int64_t> ids;
        if (db.Open(DataFolder() + "data.db") != 0) return ids;
        std::unique_ptr<SQLiteStatement> statement(db.Prepare("SELECT id FROM t_game ORDER BY id"));
        while (statement != nullptr && statement->NextRow()) ids.push_back(statement->ColumnInt64(0));
        return ids;
    }

    static std::vector<int64_t> IdsFrom(int64_t first, int count) {
        std::vector<int64_t> ids;
        for (int i = 0; i < count; ++i) ids.push_back(first + i);
        return ids;
    }

    // The jobs of the window that have not ended yet.
    int RunningJobs() {
        return static_cast<int>(
            std::count_if(Window().m_jobs.begin(), Window().m_jobs.end(),
                          [](const auto& job) { return win::WaitForThread(job, 0) != win::WAIT_OBJECT_0; }));
    }

    std::vector<std::wstring> RowTexts(dui::CListUI* list, const wchar_t* name) {
        std::vector<std::wstring> texts;
        for (int i = 0; i < list->GetCount(); ++i)
            texts.push_back(PM().FindSubControlByName(list->GetItemAt(i), name)->GetText());
        return texts;
    }
};

// A fresh catalogue: the first sign-in finds nothing, a refresh brings the apps with their icons.
TEST_F(AppPage, RefreshBringsTheSyncedTilesWithTheirIconPixels) {
    OpenPage(testservice::Catalogue{});
    EXPECT_EQ(Window().m_pTabOfAppList->GetCurSel(), 2);
    EXPECT_EQ(Text(L"OptOfHot"), L"热门");

    testservice::Catalogue catalogue = MarketCatalogue(12);
    catalogue.icons["8000"] = SolidPng(kRed);
    catalogue.icons["8001"] = SolidPng(kBlue);
    catalogue.iconsMissing.insert("8002");
    testservice::InstallCatalogueCalls(service, catalogue);
    ASSERT_TRUE(Click(L"BtnOfAppRefresh"));
    EXPECT_FALSE(Window().m_pBtnOfAppRefresh->IsEnabled());
    ASSERT_TRUE(WaitForSyncEnd());
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTileOfGame->GetCount() == 12; }));
    // The list that was empty gives way to the tiles.
    EXPECT_EQ(Window().m_pTabOfAppList->GetCurSel(), 0);

    struct Case {
        int app;
        uint32_t colour;
    } cases[] = {{8000, kRed}, {8001, kBlue}, {8002, kAndroidGreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        dui::COptionUI* box = TileBox(c.app);
        ASSERT_NE(box, nullptr);
        // The middle of the icon's place (12,1 to 62,51 of the tile), and a point of the robot's
        // body when there is no icon; the picture may take a paint to arrive.
        uint32_t seen = 0;
        EXPECT_TRUE(PumpUntil(
            [&] {
                PM().UpdateLayout();
                const dui::RECT rc = box->GetPos();
                seen = ScreenPixel(Hwnd(), rc.left + 37, rc.top + 31);
                return NearColour(seen, c.colour);
            },
            testsupport::kWaitLimit))
            << std::hex << seen;
        EXPECT_EQ(box->GetText(), L"App " + std::to_wstring(c.app - 8000));
    }
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + "Icon/8000.png"));
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "Icon/8002.png"));
    SaveScreenshot("skydesk-app-market");
}

TEST_F(AppPage, EachKindShowsItsTemplateAndItsApps) {
    OpenPage(MarketCatalogue(130, 3));
    struct Case {
        const wchar_t* what;
        std::function<bool()> act;
        int kind;
        int page;
        size_t tiles;
        bool deleteShown;
    } cases[] = {
        {L"hot: the first 100 market apps", [&] { return Click(L"OptOfLocal") && Click(L"OptOfHot"); }, 1, 0,
         100, false},
        {L"mine: the user's uploads", [&] { return Click(L"OptOfLocal"); }, 0, 0, 3, true},
        {L"search", [&] { return Type(L"EditOfAppSearch", L"App 12"); }, 4, 0, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window().m_pTileOfGame->RemoveAll();
        ASSERT_TRUE(c.act());
        ASSERT_TRUE(PumpUntil([&] {
            return Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
                   Window().m_pTileOfGame->GetCount() == static_cast<int>(c.tiles);
        }));
        EXPECT_EQ(Window().appKind, c.kind);
        EXPECT_EQ(Window().m_pTabOfAppList->GetCurSel(), c.page);
        EXPECT_EQ(Window().m_pBtnOfDelLocalApp->IsVisible(), c.deleteShown);
        const std::vector<AppInfo>& apps = Manager().appList;
        ASSERT_EQ(apps.size(), c.tiles);
        for (size_t i = 0; i < apps.size(); ++i) {
            dui::CControlUI* tile = Window().m_pTileOfGame->GetItemAt(static_cast<int>(i));
            EXPECT_EQ(tile->GetUserData(), L"AppTab");
            dui::CControlUI* box = PM().FindSubControlByName(tile, L"CBoxOfGame");
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->GetText(), apps[i].m_sName);
            EXPECT_EQ(box->GetToolTip(), apps[i].m_sName);
            EXPECT_EQ(box->GetTag(), static_cast<uintptr_t>(apps[i].m_nId));
            EXPECT_EQ(PM().FindSubControlByName(tile, L"LabOfAppVersion")->GetText(), apps[i].m_sInstallName);
        }
    }
    // The search's own option is selected, so no visible kind is.
    EXPECT_TRUE(Window().m_pOptOfSearch->IsSelected());
    EXPECT_FALSE(Window().m_pOptOfHot->IsSelected());

    // Apps: the tag bar over one group titled with the main category, 5 tiles a row.
    ASSERT_TRUE(Click(L"OptOfApp"));
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
               Window().m_pListOfGameTile->GetCount() == 1;
    }));
    EXPECT_EQ(Window().appKind, 2);
    EXPECT_EQ(Window().m_pTabOfAppList->GetCurSel(), 1);
    dui::CControlUI* group = Window().m_pListOfGameTile->GetItemAt(0);
    EXPECT_EQ(group->GetName(), L"ListElementOfGame");
    EXPECT_EQ(PM().FindSubControlByName(group, L"OptOfTag")->GetText(), L"应用");
    auto* tiles = static_cast<dui::CTileLayoutUI*>(
        PM().FindSubControlByName(group, L"TileOfGame")->GetInterface(L"TileLayout"));
    ASSERT_NE(tiles, nullptr);
    // The market apps of the three leaves of "应用" (3 of every 4), at most 60.
    EXPECT_EQ(tiles->GetCount(), 60);
    EXPECT_EQ(group->GetFixedHeight(), 12 * 80 + 30);

    // A sub-category: one group per leaf, in leaf order.
    dui::CControlUI* social = Window().m_pTileOfLetterTag->GetItemAt(1);
    ASSERT_NE(social, nullptr);
    EXPECT_EQ(social->GetText(), L"社交");
    ASSERT_TRUE(ClickMiddle(Hwnd(), social));
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
               Window().m_pListOfGameTile->GetCount() == 2;
    }));
    std::vector<std::wstring> titles;
    for (int i = 0; i < Window().m_pListOfGameTile->GetCount(); ++i)
        titles.push_back(
            PM().FindSubControlByName(Window().m_pListOfGameTile->GetItemAt(i), L"OptOfTag")->GetText());
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"聊天", L"社区"}));
    // 33 market apps of leaf 101 (and the user's own, which are no market apps), 32 of leaf 102.
    EXPECT_EQ(Window().m_pListOfGameTile->GetItemAt(0)->GetFixedHeight(), 7 * 80 + 30);

    // Games: the other main category.
    ASSERT_TRUE(Click(L"OptOfGame"));
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 && Window().appKind == 3 &&
               Window().m_pListOfGameTile->GetCount() == 1 &&
               PM().FindSubControlByName(Window().m_pListOfGameTile->GetItemAt(0), L"OptOfTag")->GetText() ==
                   L"游戏";
    }));
}

TEST_F(AppPage, TagBarHoldsHotAndEverySubCategoryInWholeRows) {
    testservice::Catalogue catalogue = MarketCatalogue(8);
    // Six sub-categories under "应用": seven tags with "热门".
    for (int i = 0; i < 4; ++i) catalogue.categories.push_back({30 + i, 1, "分类" + std::to_string(i)});
    // "游戏" without sub-categories.
    std::erase_if(catalogue.categories, [](const testservice::CatalogueCategory& category) {
        return category.parent == 112 || category.parent == 20;
    });
    OpenPage(catalogue);
    ASSERT_TRUE(Click(L"OptOfApp"));
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
               Window().m_pTileOfLetterTag->GetCount() == 7;
    }));
    std::vector<std::wstring> tags;
    for (int i = 0; i < Window().m_pTileOfLetterTag->GetCount(); ++i) {
        dui::CControlUI* tag = Window().m_pTileOfLetterTag->GetItemAt(i);
        EXPECT_EQ(tag->GetName(), L"OptOfLetterTag");
        EXPECT_EQ(tag->GetUserData(), L"AppTab");
        tags.push_back(tag->GetText());
    }
    EXPECT_EQ(tags,
              (std::vector<std::wstring>{L"热门", L"社交", L"工具", L"分类0", L"分类1", L"分类2", L"分类3"}));
    auto* first =
        static_cast<dui::COptionUI*>(Window().m_pTileOfLetterTag->GetItemAt(0)->GetInterface(L"Option"));
    EXPECT_TRUE(first->IsSelected());
    EXPECT_EQ(first->GetTag(), 1u);
    const int columns = Window().m_pTileOfLetterTag->GetWidth() / 100;
    ASSERT_GT(columns, 0);
    const int rows = (7 + columns - 1) / columns;
    EXPECT_EQ(Window().m_pTileOfLetterTag->GetFixedHeight(), rows * 25);
    // The page is narrower than seven tags: the bar wraps.
    EXPECT_GE(rows, 2);

    // A main category without sub-categories leaves the bar and shows the empty page under it.
    ASSERT_EQ(Window().m_pTabOfSubTypeAppList->GetCurSel(), 0);
    ASSERT_TRUE(Click(L"OptOfGame"));
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 && Window().appKind == 3 &&
               Window().m_pTabOfSubTypeAppList->GetCurSel() == 1;
    }));
    EXPECT_EQ(Window().m_pTabOfAppList->GetCurSel(), 1);
    EXPECT_EQ(Window().m_pTileOfLetterTag->GetCount(), 7);
    EXPECT_EQ(Window().m_pTileOfLetterTag->GetItemAt(1)->GetText(), L"社交");
}

TEST_F(AppPage, TickingATileListsTheAppAndRedrawsItTicked) {
    OpenPage(MarketCatalogue(6));
    dui::COptionUI* box = TileBox(8003);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->IsSelected());
    ASSERT_TRUE(ClickMiddle(Hwnd(), box));
    EXPECT_GT(Window().m_nWaitDepth, 0);
    ASSERT_TRUE(PumpUntil([&] {
        dui::COptionUI* redrawn = TileBox(8003);
        return Window().m_nWaitDepth == 0 && Window().m_pListOfSelectedApp->GetCount() == 1 &&
               redrawn != nullptr && redrawn->IsSelected();
    }));
    EXPECT_EQ(RowTexts(Window().m_pListOfSelectedApp, L"BtnOfInstallListAppElement"),
              (std::vector<std::wstring>{L"App 3"}));
    dui::CControlUI* row = Window().m_pListOfSelectedApp->GetItemAt(0);
    EXPECT_EQ(row->GetName(), L"ListElementOfInstallListAppElement");
    EXPECT_EQ(row->GetUserData(), L"AppTab");

    // A second tile, then the row's own delete button (shown while the mouse is on the row).
    ASSERT_TRUE(ClickMiddle(Hwnd(), TileBox(8001)));
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_nWaitDepth == 0 && Window().m_pListOfSelectedApp->GetCount() == 2; }));
    dui::CControlUI* first = Window().m_pListOfSelectedApp->GetItemAt(0);
    dui::CControlUI* del = PM().FindSubControlByName(first, L"BtnOfDelInstallListAppElement");
    EXPECT_FALSE(del->IsVisible());
    ASSERT_TRUE(HoverOn(Hwnd(), first));
    EXPECT_TRUE(del->IsVisible());
    const std::wstring removed = PM().FindSubControlByName(first, L"BtnOfInstallListAppElement")->GetText();
    ASSERT_TRUE(ClickMiddle(Hwnd(), del));
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_nWaitDepth == 0 && Window().m_pListOfSelectedApp->GetCount() == 1; }));
    const int removedId = removed == L"App 1" ? 8001 : 8003;
    ASSERT_TRUE(
        PumpUntil([&] { return TileBox(removedId) != nullptr && !TileBox(removedId)->IsSelected(); }));

    // "清空所选应用" empties it.
    ASSERT_TRUE(Click(L"BtnOfDelAllInstallListAppElement"));
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_nWaitDepth == 0 && Window().m_pListOfSelectedApp->GetCount() == 0; }));
    // The shown list is drawn again after the install list.
    for (int id : {8001, 8003}) {
        EXPECT_TRUE(PumpUntil([&] { return TileBox(id) != nullptr && !TileBox(id)->IsSelected(); })) << id;
    }
}

TEST_F(AppPage, InstallSendsTheSelectedDevicesAndTheListedApps) {
    OpenPage(MarketCatalogue(6), 3);
    SelectDevices({0, 2});
    EXPECT_EQ(RowTexts(Window().m_pListOfSelectedDevice, L"BtnOfInstallListElement"),
              (std::vector<std::wstring>{L"设备1", L"设备3"}));
    EXPECT_EQ(
        PM().FindSubControlByName(Window().m_pListOfSelectedDevice->GetItemAt(1), L"BtnOfInstallListElement")
            ->GetToolTip(),
        L"标准_13_10.0.0.1_PAD3");
    for (int id : {8004, 8001}) {
        ASSERT_TRUE(ClickMiddle(Hwnd(), TileBox(id)));
        ASSERT_TRUE(PumpUntil(
            [&] { return Window().m_nWaitDepth == 0 && TileBox(id) && TileBox(id)->IsSelected(); }));
    }
    service.clearRequests();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfConfirmInstall"));
    auto box = WaitForBox(L"正在安装应用，请耐心等候安装完成！");
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, L"提示");
    auto sent = service.requestsTo("/api/qvt/front_app_install");
    ASSERT_EQ(sent.size(), 1u);
    // The apps in the install list's order (by id as the catalogue reads them), each with a comma.
    EXPECT_EQ(sent[0].body, "id=11%2C13%2C&app_id=8001%2C8004%2C");
    EXPECT_EQ(Window().m_nWaitDepth, 0);

    // Deleting the last device row clears that device's tick on the device page too.
    dui::CControlUI* row = Window().m_pListOfSelectedDevice->GetItemAt(1);
    ASSERT_TRUE(HoverOn(Hwnd(), row));
    ASSERT_TRUE(ClickMiddle(Hwnd(), PM().FindSubControlByName(row, L"BtnOfDelInstallListDeviceElement")));
    EXPECT_EQ(Window().m_pListOfSelectedDevice->GetCount(), 1);
    EXPECT_FALSE(Manager().m_vecDevices[2].m_bSelected);
    EXPECT_TRUE(Manager().m_vecDevices[0].m_bSelected);
    ASSERT_TRUE(Click(L"BtnOfDelAllInstallListDeviceElement"));
    EXPECT_EQ(Window().m_pListOfSelectedDevice->GetCount(), 0);
    EXPECT_FALSE(Manager().m_vecDevices[0].m_bSelected);
}

// A second press of "确认安装" while the install is on its way sends no second install to the
// devices: one request, one box, and the wait cursor ends.
TEST_F(AppPage, ASecondPressDuringASlowInstallSendsNoSecondInstall) {
    OpenPage(MarketCatalogue(4), 2);
    SelectDevices({0, 1});
    ASSERT_TRUE(ClickMiddle(Hwnd(), TileBox(8001)));
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_nWaitDepth == 0 && Window().m_pListOfSelectedApp->GetCount() == 1; }));
    TakeShown();
    service.clearRequests();
    auto gate = std::make_shared<CallGate>();
    service.route("/api/qvt/front_app_install", true, [gate](const testservice::Call&) {
        gate->Wait();
        return testservice::JsonReply(testservice::Envelope(true, "安装中"));
    });
    ASSERT_TRUE(Click(L"BtnOfConfirmInstall"));
    ASSERT_TRUE(PumpUntil([&] { return gate->Arrived() == 1; }));
    AnswerBox(win::IDOK);
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfConfirmInstall"));
    gate->Release();
    ASSERT_TRUE(WaitForBox(L"正在安装应用，请耐心等候安装完成！").has_value());
    ASSERT_TRUE(PumpUntil([&] { return Window().m_nWaitDepth == 0; }));
    EXPECT_EQ(service.requestsTo("/api/qvt/front_app_install").size(), 1u);
    EXPECT_EQ(gate->Arrived(), 1);
    size_t boxes = 0;
    for (const win::hooks::Shown& shown : TakeShown()) boxes += shown.kind == win::hooks::Kind::MessageBox;
    EXPECT_EQ(boxes, 0u);
}

TEST_F(AppPage, ConfirmWithoutADeviceOrAnAppIsRefused) {
    OpenPage(MarketCatalogue(4), 1);
    struct Case {
        const wchar_t* what;
        std::function<void()> arrange;
        const wchar_t* box;
    } cases[] = {
        {L"no device, no app", [] {}, L"请至少选择一个设备进行安装！"},
        {L"an app, no device",
         [&] {
             ASSERT_TRUE(ClickMiddle(Hwnd(), TileBox(8000)));
             ASSERT_TRUE(PumpUntil([&] { return Window().m_pListOfSelectedApp->GetCount() == 1; }));
         },
         L"请至少选择一个设备进行安装！"},
        {L"a device, no app",
         [&] {
             ASSERT_TRUE(Click(L"BtnOfDelAllInstallListAppElement"));
             ASSERT_TRUE(PumpUntil([&] { return Window().m_pListOfSelectedApp->GetCount() == 0; }));
             SelectDevices({0});
         },
         L"请至少选择一个应用进行安装！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        TakeShown();
        service.clearRequests();
        AnswerBox(win::IDOK);
        ASSERT_TRUE(Click(L"BtnOfConfirmInstall"));
        auto box = WaitForBox(c.box);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->title, L"提示");
        EXPECT_TRUE(service.requestsTo("/api/qvt/front_app_install").empty());
        EXPECT_EQ(Window().m_nWaitDepth, 0);
    }
}

TEST_F(AppPage, SpinnerTurnsAFrameEveryThirtyMillisecondsWhileTheSyncRuns) {
    OpenPage(MarketCatalogue(4));
    auto gate = std::make_shared<CallGate>();
    const testservice::Catalogue catalogue = MarketCatalogue(4);
    std::string categories;
    service.route("/api/qvt/front_app_category", false, [gate](const testservice::Call&) {
        gate->Wait();
        return testservice::JsonReply(
            testservice::PayloadEnvelope("[{\"id\":1,\"pId\":0,\"name\":\"应用\"}]"));
    });
    auto frame = [&] {
        const std::wstring image = Window().m_pBtnOfAppRefresh->GetDisabledImage();
        const size_t at = image.find(L"sinchronize_30_white_");
        return at == std::wstring::npos ? -1 : std::stoi(image.substr(at + 21));
    };
    const int start = frame();
    ASSERT_GE(start, 0);
    platform::DriveClock();
    ASSERT_TRUE(Click(L"BtnOfAppRefresh"));
    ASSERT_TRUE(PumpUntil([&] { return gate->Arrived() == 1; }));
    for (int tick = 1; tick <= 20; ++tick) {
        platform::AdvanceClock(30);
        ASSERT_TRUE(PumpUntil([&] { return frame() == (start + tick) % 18; }, testsupport::kWaitLimit))
            << "tick " << tick << " shows frame " << frame();
    }
    EXPECT_EQ(Window().m_pBtnOfAppRefresh->GetDisabledImage(),
              L"file='img\\sinchronize\\sinchronize_30_white_" + std::to_wstring((start + 20) % 18) +
                  L".png' dest='0,0,30,30'");
    platform::ReleaseClock();
    gate->Release();
    ASSERT_TRUE(WaitForSyncEnd());
    // The last frame shown stays for the next sync.
    const int last = frame();
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(frame(), last);
}

// The program's end does not wait for thousands of icons: the sync stops at the next one.
TEST_F(AppPage, ClosingTheWindowStopsTheSyncBeforeTheNextIcon) {
    OpenPage(MarketCatalogue(4));
    testservice::InstallCatalogueCalls(service, MarketCatalogue(40));
    auto gate = std::make_shared<CallGate>();
    service.route("/app/8010/icon.png", false, [gate](const testservice::Call&) {
        gate->Wait();
        return testservice::Reply{200, SolidPng(kRed), "image/png", {}};
    });
    ASSERT_TRUE(Click(L"BtnOfAppRefresh"));
    ASSERT_TRUE(PumpUntil([&] { return gate->Arrived() == 1; }));
    win::DestroyWindow(Hwnd());
    gate->Release();
    CloseWindow();
    for (int id = 8011; id < 8040; ++id)
        EXPECT_TRUE(service.requestsTo("/app/" + std::to_string(id) + "/icon.png").empty()) << id;
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + "Icon/8010.png"));
}

TEST_F(AppPage, SearchWithoutAMatchShowsTheEmptyPageAndKeepsTheFocus) {
    OpenPage(MarketCatalogue(10));
    ASSERT_TRUE(Type(L"EditOfAppSearch", L"不存在"));
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
               Window().m_pTabOfAppList->GetCurSel() == 2;
    }));
    EXPECT_EQ(PM().GetFocus(), Window().m_pEditOfAppSearch);
    EXPECT_EQ(Window().appKind, 4);
    // A match again brings the tiles back.
    ASSERT_TRUE(Type(L"EditOfAppSearch", L"App 3"));
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
               Window().m_pTabOfAppList->GetCurSel() == 0 && Window().m_pTileOfGame->GetCount() == 1;
    }));
    EXPECT_EQ(PM().GetFocus(), Window().m_pEditOfAppSearch);
}

// A sync whose app list cannot be read says why where the empty list would say that nothing
// matched; an ended session is told as every call tells it.
TEST_F(AppPage, AnAppListThatCannotBeReadSaysWhyInsteadOfNothingFound) {
    constexpr const char* kAppListPath = "/api/qvt/front_app_list";
    auto held = std::make_shared<CallGate>();
    struct Case {
        const char* what;
        std::function<void(testservice::TestService&)> fail;
        std::wstring label;
        std::vector<std::wstring> boxes;
        std::shared_ptr<CallGate> gate;  // the list's answer waits for it, where it is held
    } cases[] = {
        {"transfer failed",
         [](testservice::TestService& s) {
             s.injectFailure(testservice::Failure::Status(502, "bad gateway", kAppListPath));
         },
         kTextRequestFailed,
         {},
         nullptr},
        {"refused",
         [](testservice::TestService& s) {
             s.answer(kAppListPath, testservice::JsonReply(testservice::Envelope(false, "应用目录维护中")),
                      true);
         },
         L"应用目录维护中",
         {},
         nullptr},
        {"session ended",
         [held](testservice::TestService& s) {
             // Held until the sign-in has been seen through: the ended session then takes the
             // window back to the sign-in page, which a look at the signed-in page might miss.
             s.route(kAppListPath, true, [held](const testservice::Call&) {
                 held->Wait();
                 return testservice::JsonReply(testservice::Envelope(false, "-1000"));
             });
         },
         L"请重新登陆！",
         {L"请重新登陆！"},
         held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseWindow();
        testservice::InstallCatalogueCalls(service, MarketCatalogue(10));
        c.fail(service);
        TakeShown();
        for (size_t i = 0; i < c.boxes.size(); ++i) AnswerBox(win::IDOK);
        ASSERT_TRUE(OpenWindow());
        ASSERT_TRUE(SignIn());
        if (c.gate) c.gate->Release();
        ASSERT_TRUE(WaitForSyncEnd());
        dui::CControlUI* empty = Window().m_pTabOfAppList->GetItemAt(2);
        ASSERT_TRUE(PumpUntil([&] {
            return Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
                   Window().m_pTabOfAppList->GetCurSel() == 2 && empty->GetText() == c.label;
        })) << WStringToUtf8(empty->GetText());
        std::vector<std::wstring> boxes;
        for (const auto& shown : TakeShown())
            if (shown.kind == win::hooks::Kind::MessageBox) boxes.push_back(shown.text);
        EXPECT_EQ(boxes, c.boxes);
    }
}

// The session ended while the sync read the app list: the empty list asked the user to sign in.
// Once they have, it says again what the list holds, though the market reads nothing anew.
TEST_F(AppPage, SigningInAgainAfterTheSessionEndedInTheSyncNoLongerAsksForIt) {
    testservice::InstallCatalogueCalls(service, MarketCatalogue(10));
    auto held = std::make_shared<CallGate>();
    service.route("/api/qvt/front_app_list", true, [held](const testservice::Call&) {
        held->Wait();
        return testservice::JsonReply(testservice::Envelope(false, "-1000"));
    });
    TakeShown();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    held->Release();
    ASSERT_TRUE(WaitForSyncEnd());
    dui::CControlUI* empty = Window().m_pTabOfAppList->GetItemAt(2);
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 && !Window().JobsRunning() &&
               Window().m_pTabOfMainWnd->GetCurSel() == kPageSignIn &&
               Window().m_pTabOfAppList->GetCurSel() == 2 && empty->GetText() == kTextSignInAgain;
    })) << WStringToUtf8(empty->GetText());

    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(Click(L"OptOfAppTab"));
    EXPECT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 && !Window().JobsRunning() &&
               Window().m_pTabOfAppList->GetCurSel() == 2 && empty->GetText() != kTextSignInAgain;
    })) << WStringToUtf8(empty->GetText());
    EXPECT_EQ(empty->GetText(), L"没有找到相关应用");
    // A search that finds nothing says so too.
    ASSERT_TRUE(Type(L"EditOfAppSearch", L"不存在"));
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 && Window().appKind == 4 &&
               Window().m_pTabOfAppList->GetCurSel() == 2;
    }));
    EXPECT_EQ(empty->GetText(), L"没有找到相关应用");
}

// A page of the last user's app list that comes back only after they signed out is theirs: the
// next user's market holds what the service lists for them, whenever that page lands.
TEST_F(AppPage, APageOfTheLastUsersListThatLandsLateIsNotTheNextUsers) {
    service.addUser("other", "other1234");
    const testservice::Catalogue first = MarketCatalogue(40);  // two pages
    const testservice::Catalogue next = MarketCatalogue(20);   // one page
    testservice::InstallCatalogueCalls(service, first);
    auto held = std::make_shared<CallGate>();
    service.route("/api/qvt/front_app_list", true, [held, first, next](const testservice::Call& call) {
        const int page = std::atoi(testservice::FormValue(call.form, "page_index").value_or("0").c_str());
        const bool firstUser = call.user == kUserName;
        if (firstUser && page == 2) held->Wait();
        return testservice::JsonReply(
            testservice::PayloadEnvelope(testservice::AppPageJson(firstUser ? first : next, page)));
    });
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(PumpUntil([&] { return held->Arrived() == 1; }));
    Window().Logout();
    ASSERT_FALSE(Window().SignedIn());

    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo("/api/qvt/front_app_list").size() == 3; }));
    held->Release();
    ASSERT_TRUE(WaitForFirstLoads());
    ASSERT_TRUE(Click(L"OptOfAppTab"));
    ASSERT_TRUE(PumpUntil([&] { return TilesOrEmpty() && !Window().JobsRunning(); }));
    EXPECT_EQ(Window().m_pTileOfGame->GetCount(), 20);
    EXPECT_EQ(TileBox(8020), nullptr);
    EXPECT_EQ(CatalogueIds(), IdsFrom(8000, 20));
}

// The sync of a session that was signed out stops at its next page; the next session's sync runs
// meanwhile. The refresh stays off until both have ended: a sync started beside them would stamp
// its rows anew, and whichever of the two ended last would delete the rows of the other.
TEST_F(AppPage, RefreshStaysOffUntilTheSyncOfTheLastSessionHasEndedToo) {
    testservice::InstallCatalogueCalls(service, MarketCatalogue(60));  // three pages
    const testservice::Catalogue catalogue = MarketCatalogue(60);
    auto firstSession = std::make_shared<CallGate>();
    auto lastPage = std::make_shared<CallGate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    service.route("/api/qvt/front_app_list", true, [=](const testservice::Call& call) {
        const int page = std::atoi(testservice::FormValue(call.form, "page_index").value_or("0").c_str());
        const int order = ++*calls;
        // The first session's second page, and the first call of the last page (the next session's).
        if (order == 2) firstSession->Wait();
        if (page == 3 && lastPage->Arrived() == 0) lastPage->Wait();
        return testservice::JsonReply(
            testservice::PayloadEnvelope(testservice::AppPageJson(catalogue, page)));
    });
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(PumpUntil([&] { return firstSession->Arrived() == 1; }));
    Window().Logout();
    ASSERT_TRUE(SignIn());
    firstSession->Release();
    ASSERT_TRUE(PumpUntil([&] { return lastPage->Arrived() == 1 && RunningJobs() == 1; }));
    ASSERT_TRUE(Click(L"OptOfAppTab"));
    // What the first session's sync posted as it ended has been seen to.
    win::PostMessage(Hwnd(), WM_API_APPS, kAppsSyncProgress, 37);
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pProOfAppRefresh->GetValue() == 37; }));
    EXPECT_FALSE(Window().m_pBtnOfAppRefresh->IsEnabled());
    EXPECT_TRUE(PM().HasTimer(Window().m_pBtnOfAppRefresh, kTimerAppSpinner));
    if (Window().m_pBtnOfAppRefresh->IsEnabled()) {
        // The user presses it, and that sync runs through while the other waits for its page.
        ASSERT_TRUE(ClickMiddle(Hwnd(), Window().m_pBtnOfAppRefresh));
        ASSERT_FALSE(Window().m_pBtnOfAppRefresh->IsEnabled());
        ASSERT_TRUE(PumpUntil([&] {
            return Window().m_pBtnOfAppRefresh->IsEnabled() && RunningJobs() == 1 &&
                   Manager().JobsWaiting(JobList::AppCatalogue) == 0;
        }));
    }
    lastPage->Release();
    ASSERT_TRUE(WaitForSyncEnd());
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning() && TilesOrEmpty(); }));
    EXPECT_EQ(CatalogueIds(), IdsFrom(8000, 60));
}

// Signing in again after a sign-out shows the hot list again: the sign-out emptied the lists, and
// the hot option the last session left selected is the one the sign-in selects.
TEST_F(AppPage, ASignInAfterASignOutShowsTheHotListAgain) {
    OpenPage(MarketCatalogue(12));
    ASSERT_EQ(Window().m_pTileOfGame->GetCount(), 12);
    ASSERT_TRUE(Window().m_pOptOfHot->IsSelected());
    Window().Logout();
    ASSERT_FALSE(Window().SignedIn());

    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitForFirstLoads());
    ASSERT_TRUE(Click(L"OptOfAppTab"));
    ASSERT_TRUE(WaitForSyncEnd());
    ASSERT_TRUE(PumpUntil([&] { return TilesOrEmpty() && !Window().JobsRunning(); }));
    EXPECT_EQ(Window().appKind, 1);
    EXPECT_TRUE(Window().m_pOptOfHot->IsSelected());
    EXPECT_EQ(Window().m_pTabOfAppList->GetCurSel(), 0);
    EXPECT_EQ(Manager().appList.size(), 12u);
    EXPECT_EQ(TileNames(Window().m_pTileOfGame).size(), 12u);
}

// The apps one user put into the install list are not offered to the next one, even when the next
// one's sync cannot read the list (the sync would otherwise take every app it writes out of it).
TEST_F(AppPage, TheNextUserIsOfferedNoneOfTheLastUsersApps) {
    OpenPage(MarketCatalogue(6));
    ASSERT_TRUE(ClickMiddle(Hwnd(), TileBox(8003)));
    ASSERT_TRUE(PumpUntil([&] {
        return Window().m_nWaitDepth == 0 && Window().m_pListOfSelectedApp->GetCount() == 1 &&
               TileBox(8003) != nullptr && TileBox(8003)->IsSelected();
    }));
    Window().Logout();
    ASSERT_FALSE(Window().SignedIn());

    service.addUser("other", "other1234");
    service.injectFailure(testservice::Failure::Status(502, "bad gateway", "/api/qvt/front_app_list"));
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(WaitForFirstLoads());
    ASSERT_TRUE(Click(L"OptOfAppTab"));
    ASSERT_TRUE(WaitForSyncEnd());
    ASSERT_TRUE(PumpUntil([&] {
        return TilesOrEmpty() && !Window().JobsRunning() && Window().m_nWaitDepth == 0 &&
               TileBox(8003) != nullptr;
    }));
    EXPECT_EQ(Window().m_pListOfSelectedApp->GetCount(), 0);
    EXPECT_TRUE(Manager().installList.empty());
    EXPECT_FALSE(TileBox(8003)->IsSelected());
}

// The upload limit counts the user's own uploads, whatever list is on screen.
TEST_F(AppPage, UploadIsRefusedAtThirtyOwnAppsWhicheverListIsShown) {
    const std::string apk = home.path() + "game.apk";
    std::ofstream(apk) << std::string(200000, 'x');
    struct Case {
        const wchar_t* what;
        int ownApps;
        std::function<void()> show;
        bool refused;
    } cases[] = {
        {L"29 own apps, the hot list of 100 shown", 29, [&] {}, false},
        {L"30 own apps, the hot list shown", 30, [&] {}, true},
        {L"30 own apps, a search of one shown", 30,
         [&] {
             ASSERT_TRUE(Type(L"EditOfAppSearch", L"App 7"));
             ASSERT_TRUE(
                 PumpUntil([&] { return Window().m_pTileOfGame->GetCount() == 11 && TilesOrEmpty(); }));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseWindow();
        std::filesystem::remove(DataFolder() + "data.db");
        OpenPage(MarketCatalogue(110, c.ownApps), 2);
        SelectDevices({1});
        c.show();
        TakeShown();
        service.clearRequests();
        if (c.refused) {
            AnswerBox(win::IDOK);
            ASSERT_TRUE(Click(L"BtnOfUploadLocalApp"));
            auto box = WaitForBox(L"应用市场最多上传30个应用！");
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(box->title, L"提示");
            continue;
        }
        win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, Utf8ToWString(apk)});
        AnswerBox(win::IDOK);
        ASSERT_TRUE(Click(L"BtnOfUploadLocalApp"));
        auto box = WaitForBox(L"上传成功，请稍后刷新应用列表！");
        ASSERT_TRUE(box.has_value());
        auto uploads = service.requestsTo("/api/qvt/front_device_file_upload");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].listenerPort, service.uploadPort());
        std::map<std::string, std::string> parts;
        for (const auto& part : uploads[0].parts) parts[part.name] = part.content;
        EXPECT_EQ(parts["id"], "12,");
        EXPECT_EQ(parts["is_app"], "1");
        EXPECT_EQ(parts["filename"], "game.apk");
        EXPECT_EQ(parts["content"].size(), 200000u);
        EXPECT_EQ(Window().m_pProOfUploadLocalApp->GetValue(), 0);
    }
}

TEST_F(AppPage, UploadWithoutADeviceIsRefused) {
    OpenPage(MarketCatalogue(3));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfUploadLocalApp"));
    ASSERT_TRUE(WaitForBox(L"请至少选择一个设备进行上传！").has_value());
    for (const auto& shown : TakeShown()) EXPECT_NE(shown.kind, win::hooks::Kind::OpenFile);
}

TEST_F(AppPage, DeletingTheTickedOwnAppsRemovesThemAtOnce) {
    OpenPage(MarketCatalogue(4, 3));
    ASSERT_TRUE(Click(L"OptOfLocal"));
    ASSERT_TRUE(PumpUntil([&] { return TilesOrEmpty() && Window().m_pTileOfGame->GetCount() == 3; }));
    EXPECT_TRUE(Window().m_pBtnOfDelLocalApp->IsVisible());
    ASSERT_TRUE(ClickMiddle(Hwnd(), TileBox(9001)));
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_nWaitDepth == 0 && TileBox(9001) && TileBox(9001)->IsSelected(); }));
    service.clearRequests();
    ASSERT_TRUE(Click(L"BtnOfDelLocalApp"));
    ASSERT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 && Window().m_pTileOfGame->GetCount() == 2 &&
               Window().m_pListOfSelectedApp->GetCount() == 0;
    }));
    auto sent = service.requestsTo("/api/qvt/front_app_del");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "id=9001%2C");
    EXPECT_EQ(TileBox(9001), nullptr);
}

// A colour of its own for each app of a large catalogue, by its place in the list: neighbours
// differ by 16 in red, the next sixteen in green, the next 256 in blue.
uint32_t PlaceColour(int index) {
    const uint32_t red = static_cast<uint32_t>(index % 16) * 16;
    const uint32_t green = static_cast<uint32_t>(index / 16 % 16) * 16;
    const uint32_t blue = static_cast<uint32_t>(index / 256 % 40) * 6;
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

// Ten thousand apps: the hot list, a search that finds them all, the wheel over the tiles down to
// the last row with the right tiles on screen at every stop, and a search for one far down.
TEST_F(AppPage, TenThousandAppsListScrollAndSearch) {
    constexpr int kApps = 10000;
    testservice::Catalogue catalogue = MarketCatalogue(kApps, 0, 1000);
    // Their icons are there already (the sync fetches none), each of its own colour.
    std::filesystem::create_directories(DataFolder() + "Icon");
    for (int i = 0; i < kApps; ++i)
        std::ofstream(DataFolder() + "Icon/" + catalogue.apps[static_cast<size_t>(i)].id + ".png")
            << SolidPng(PlaceColour(i), 8);
    OpenPage(catalogue);
    EXPECT_EQ(Window().m_pTileOfGame->GetCount(), 100);
    ASSERT_TRUE(Type(L"EditOfAppSearch", L"App"));
    // Every key typed starts a query ("A" finds them all already): the tiles stay once the last
    // has been shown.
    ASSERT_TRUE(WaitForJobs(std::chrono::seconds(300)));
    ASSERT_EQ(Window().m_pTileOfGame->GetCount(), kApps);
    ASSERT_TRUE(TilesOrEmpty());
    EXPECT_EQ(PM().GetFocus(), Window().m_pEditOfAppSearch);
    // The wheel over the tiles scrolls them a line a turn, down to the last row.
    dui::CTileLayoutUI* tiles = Window().m_pTileOfGame;
    PM().UpdateLayout();
    const dui::RECT view = tiles->GetPos();
    const int columns = tiles->GetColumns();
    ASSERT_GT(columns, 1);
    const int rows = (kApps + columns - 1) / columns;
    EXPECT_EQ(tiles->GetScrollRange(), rows * 80 + (rows - 1) * 10 - (view.bottom - view.top));

    // Where each app's icon is on screen at a scroll position, from the grid at the top: the middle
    // of the icon's place (12,1 to 62,51 of the tile), a cell to the right per column and a row
    // pitch down per row.
    dui::CControlUI* first = tiles->GetItemAt(0);
    const int firstTop = first->GetPos().top;
    ASSERT_NE(TileBox(8000), nullptr);
    const dui::RECT firstBox = TileBox(8000)->GetPos();
    const int cell = tiles->GetItemAt(1)->GetPos().left - first->GetPos().left;
    const int pitch = tiles->GetItemAt(columns)->GetPos().top - firstTop;
    ASSERT_EQ(pitch, 90);
    auto iconAt = [&](int index, int scroll) {
        return win::POINT{firstBox.left + 37 + index % columns * cell,
                          firstBox.top + 31 + index / columns * pitch - scroll};
    };
    // The first row wholly in view at the scroll position shows, column by column, the apps of
    // that row: their icons' colours on screen, and their boxes under the mouse there.
    auto showsTheirRow = [&](int scroll) {
        SCOPED_TRACE(scroll);
        const int row = (scroll + pitch - 1) / pitch;
        ASSERT_LT(row, rows);
        std::wstring wrong;
        const bool shown = PumpUntil(
            [&] {
                wrong.clear();
                win::InvalidateRect(Hwnd(), nullptr, false);
                win::UpdateWindow(Hwnd());
                const platform::Bitmap picture = win::hooks::WindowPicture(Hwnd());
                for (int index = row * columns; index < std::min(kApps, (row + 1) * columns); ++index) {
                    const win::POINT at = iconAt(index, scroll);
                    if (at.y < view.top || at.y >= view.bottom) return false;
                    const uint32_t seen = picture.PixelAt(at.x, at.y);
                    if (!NearColour(seen, PlaceColour(index), 6)) {
                        wrong = L"colour of " + std::to_wstring(index);
                        return false;
                    }
                    dui::CControlUI* hit = PM().FindControl(dui::POINT{at.x, at.y});
                    if (hit == nullptr || hit->GetName() != L"CBoxOfGame" ||
                        hit->GetTag() != static_cast<uintptr_t>(8000 + index) ||
                        hit->GetText() != L"App " + std::to_wstring(index)) {
                        wrong = L"box at " + std::to_wstring(index);
                        return false;
                    }
                }
                return true;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(shown) << WStringToUtf8(wrong);
    };
    showsTheirRow(0);

    ASSERT_TRUE(HoverOn(Hwnd(), tiles));
    const win::POINT over{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
    const int line = dui::CContainerUI::kScrollLine;
    for (int turn = 1; turn <= 3; ++turn) {
        win::hooks::InjectWheel(Hwnd(), over, -120);
        ASSERT_TRUE(PumpUntil([&] { return tiles->GetScrollPos() == turn * line; }));
        EXPECT_EQ(first->GetPos().top, firstTop - turn * line);
    }
    showsTheirRow(3 * line);
    // A turn is a line: the thousands of turns down to the end are left out, the last ones taken.
    tiles->SetScrollPos(tiles->GetScrollRange() - 2 * line - line / 2);
    dui::CControlUI* last = tiles->GetItemAt(kApps - 1);
    for (int turn = 0; turn < 3; ++turn) {
        const int before = tiles->GetScrollPos();
        win::hooks::InjectWheel(Hwnd(), over, -120);
        ASSERT_TRUE(PumpUntil([&] { return tiles->GetScrollPos() > before; }));
    }
    EXPECT_EQ(tiles->GetScrollPos(), tiles->GetScrollRange());
    EXPECT_LE(last->GetPos().bottom, view.bottom);
    EXPECT_GE(last->GetPos().top, view.top);
    showsTheirRow(tiles->GetScrollRange());
    // At the end the wheel moves nothing; turned back it goes up a line.
    win::hooks::InjectWheel(Hwnd(), over, -120);
    win::hooks::InjectWheel(Hwnd(), over, 120);
    ASSERT_TRUE(PumpUntil([&] { return tiles->GetScrollPos() == tiles->GetScrollRange() - line; }));
    showsTheirRow(tiles->GetScrollRange() - line);

    // A search still finds one app far down the list, at the top of the tiles (each key typed
    // narrows the list: "9" still finds thousands).
    ASSERT_TRUE(Type(L"EditOfAppSearch", L"9998"));
    ASSERT_TRUE(WaitForJobs(std::chrono::seconds(300)));
    ASSERT_EQ(tiles->GetCount(), 1);
    ASSERT_TRUE(TilesOrEmpty());
    EXPECT_EQ(tiles->GetScrollPos(), 0);
    dui::COptionUI* found = TileBox(8000 + 9998);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetText(), L"App 9998");
    uint32_t seen = 0;
    EXPECT_TRUE(PumpUntil(
        [&] {
            PM().UpdateLayout();
            seen = ScreenPixel(Hwnd(), found->GetPos().left + 37, found->GetPos().top + 31);
            return NearColour(seen, PlaceColour(9998), 6);
        },
        testsupport::kWaitLimit))
        << std::hex << seen;
}

// What the tiles of TileOfGame show and hold, a text per tile as the handlers and a user see it,
// and the window's picture.
struct ShownTiles {
    std::vector<std::wstring> tiles;
    platform::Bitmap picture;
};

ShownTiles ShowTiles(win::HWND hwnd, dui::CTileLayoutUI* layout) {
    dui::CPaintManagerUI& pm = *dui::CPaintManagerUI::FromWindow(hwnd);
    ShownTiles shown;
    pm.UpdateLayout();
    shown.tiles.push_back(L"scrolled " + std::to_wstring(layout->GetScrollPos()));
    for (int i = 0; i < layout->GetCount(); ++i) {
        dui::CControlUI* tile = layout->GetItemAt(i);
        auto* box = static_cast<dui::COptionUI*>(
            pm.FindSubControlByName(tile, L"CBoxOfGame")->GetInterface(L"Option"));
        dui::CControlUI* version = pm.FindSubControlByName(tile, L"LabOfAppVersion");
        const dui::RECT at = tile->GetPos();
        shown.tiles.push_back(std::to_wstring(box->GetTag()) + L" " + box->GetText() + L", tip " +
                              box->GetToolTip() + L", icon " + box->GetForeImage() + L", version " +
                              version->GetText() + (box->IsSelected() ? L", ticked" : L"") + L", state " +
                              std::to_wstring(box->GetButtonState()) +
                              (box->IsFocused() ? L", focused" : L"") + L", at " + std::to_wstring(at.left) +
                              L"," + std::to_wstring(at.top));
    }
    // The first of the boxes by name is the first tile's, as the handlers look one up.
    dui::CControlUI* first = pm.FindControl(L"CBoxOfGame");
    shown.tiles.push_back(L"found " + (first != nullptr ? std::to_wstring(first->GetTag()) : std::wstring()));
    win::InvalidateRect(hwnd, nullptr, false);
    win::UpdateWindow(hwnd);
    shown.picture = win::hooks::WindowPicture(hwnd);
    return shown;
}

// The pixels of the tiles' place that differ between two pictures.
int TilePixelsApart(dui::CTileLayoutUI* layout, const platform::Bitmap& a, const platform::Bitmap& b) {
    const dui::RECT view = layout->GetPos();
    int apart = 0;
    for (int y = view.top; y < view.bottom; ++y)
        for (int x = view.left; x < view.right; ++x) apart += a.PixelAt(x, y) != b.PixelAt(x, y) ? 1 : 0;
    return apart;
}

// A list drawn over the one shown before reuses its tiles: every tile shows and holds what a tile
// built for its app does (name, tooltip, version, its icon or the default picture, its tick, no
// trace of the mouse), the boxes are found by name in list order, and the picture is the one of
// the same list built from nothing; likewise when the mouse rests on a tile as the list comes.
TEST_F(AppPage, AListDrawnOverAnotherShowsWhatOneBuiltAnewShows) {
    testservice::Catalogue catalogue = MarketCatalogue(12);
    OpenPage(catalogue);
    // Every third app has an icon of its own; the others' icons are gone (the sync fetched them),
    // so their tiles show the default picture from now on.
    for (int i = 0; i < 12; ++i) {
        const std::string icon = DataFolder() + "Icon/" + catalogue.apps[static_cast<size_t>(i)].id + ".png";
        if (i % 3 == 0)
            std::ofstream(icon) << SolidPng(PlaceColour(i * 300), 48);
        else
            std::filesystem::remove(icon);
    }
    // App 4 in the install list: its tile is ticked wherever it shows.
    ASSERT_TRUE(ClickMiddle(Hwnd(), TileBox(8004)));
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_nWaitDepth == 0 && TileBox(8004) && TileBox(8004)->IsSelected(); }));

    struct Step {
        const wchar_t* typed;
        std::vector<std::wstring> names;
    };
    std::vector<std::wstring> all;
    for (int i = 0; i < 12; ++i) all.push_back(L"App " + std::to_wstring(i));
    const Step steps[] = {
        {L"App", all},          {L"App 1", {L"App 1", L"App 10", L"App 11"}},
        {L"App 4", {L"App 4"}}, {L"p 3", {L"App 3"}},
        {L"Ap", all},
    };
    dui::CTileLayoutUI* tiles = Window().m_pTileOfGame;
    for (const Step& step : steps) {
        SCOPED_TRACE(WStringToUtf8(step.typed));
        ASSERT_TRUE(Type(L"EditOfAppSearch", step.typed));
        ASSERT_TRUE(WaitForJobs());
        ASSERT_TRUE(PumpUntil([&] { return TilesOrEmpty() && TileNames(tiles) == step.names; }));
        const ShownTiles drawnOver = ShowTiles(Hwnd(), tiles);
        // The same list drawn over itself with the mouse resting on its first tile.
        ASSERT_TRUE(HoverOn(Hwnd(), tiles->GetItemAt(0)));
        ASSERT_NE(PM().GetHover(), nullptr);
        Window().BuildAppIcons();
        const ShownTiles hovered = ShowTiles(Hwnd(), tiles);
        // The list built from nothing.
        tiles->RemoveAll();
        Window().BuildAppIcons();
        const ShownTiles built = ShowTiles(Hwnd(), tiles);
        EXPECT_EQ(drawnOver.tiles, built.tiles);
        EXPECT_EQ(hovered.tiles, built.tiles);
        EXPECT_EQ(TilePixelsApart(tiles, drawnOver.picture, built.picture), 0);
        EXPECT_EQ(TilePixelsApart(tiles, hovered.picture, built.picture), 0);
    }
}

}  // namespace
}  // namespace skydesktest
