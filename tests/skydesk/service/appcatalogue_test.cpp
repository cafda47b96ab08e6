// The app catalogue against the local test service and a real "data.db": the sync of categories,
// app pages and icons, and the queries the market page shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "skydesk/service/apimessages.h"
#include "skydesk/service/filedownload.h"
#include "skydesk/service/sqlitedatabase.h"
#include "tests/peers/service/cataloguecalls.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/accountfixture.h"
#include "tests/support/waitfor.h"

namespace {

using testservice::Catalogue;
using testservice::CatalogueApp;
using testservice::JsonReply;
using testservice::PayloadEnvelope;
using testsupport::ReadAll;

struct GameRow {
    int64_t id;
    int64_t sort;
    std::string sourcetype, source, name, version, type;
    int64_t timestamp;
    std::string bproxyed;

    bool operator==(const GameRow&) const = default;
};

// The service's pages hold 4 apps here (the client asks for 20; the service decides), so a few
// apps make several pages and the icons stay few.
Catalogue Apps(int count, int firstId = 7000) {
    Catalogue catalogue;
    catalogue.pageSize = 4;
    catalogue.categories = {{1, 0, "应用"}, {10, 1, "工具"}, {101, 10, "效率"}};
    for (int i = 0; i < count; ++i) {
        CatalogueApp app;
        app.id = std::to_string(firstId + i);
        app.name = "App " + std::to_string(i);
        app.version = "v" + std::to_string(i);
        app.category = "101";
        catalogue.apps.push_back(app);
    }
    return catalogue;
}

class AppCatalogue : public testsupport::AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        service.addUser("demo", "demo1234");
        SignIn(L"demo", L"demo1234");
        ASSERT_EQ(manager.InitDatabase(), 0);
        manager.syncTime = 1700000000;
    }

    void Sync() {
        size_t before = window.receivedOf(WM_API_APPS).size();
        Run(&CClientManager::SyncAppCatalogue);
        // The end is posted: it arrives after the job has gone (after the failure it may send).
        ASSERT_TRUE(testsupport::WaitFor([&] {
            const auto received = window.receivedOf(WM_API_APPS);
            return received.size() > before && received.back().code == kAppsSynced;
        }));
        synced = window.receivedOf(WM_API_APPS);
        synced.erase(synced.begin(), synced.begin() + static_cast<std::ptrdiff_t>(before));
    }
    // What the last sync sent, its end last.
    std::vector<testsupport::JobWindow::Received> synced;

    std::vector<GameRow> Games() {
        std::vector<GameRow> rows;
        std::unique_ptr<SQLiteStatement> statement(
            manager.m_pDb->Prepare("SELECT id, sort, sourcetype, source, gamename, installname, type, "
                                   "timestamp, bproxyed FROM t_game "
                                   "ORDER BY sort"));
        while (statement && statement->NextRow()) {
            rows.push_back({statement->ColumnInt64(0), statement->ColumnInt64(1), statement->ColumnText(2),
                            statement->ColumnText(3), statement->ColumnText(4), statement->ColumnText(5),
                            statement->ColumnText(6), statement->ColumnInt64(7), statement->ColumnText(8)});
        }
        return rows;
    }

    std::vector<int64_t> CategoryIds() {
        std::vector<int64_t> ids;
        std::unique_ptr<SQLiteStatement> statement(
            manager.m_pDb->Prepare("SELECT id FROM t_subtype ORDER BY id"));
        while (statement && statement->NextRow()) ids.push_back(statement->ColumnInt64(0));
        return ids;
    }

    std::string IconPath(const std::string& id) { return DataFolder() + "Icon/" + id + ".png"; }

    // Points the client at a service of its own that keeps its connections open, as a deployed
    // one does, and signs the user in there.
    testservice::TestService& KeepingService() {
        testservice::Options options;
        options.keepAliveRequests = 1000;
        keeping.emplace(options);
        EXPECT_TRUE(keeping->start());
        base.reset();
        base.emplace("SKYDESK_SERVICE_URL", keeping->baseUrl());
        keeping->addUser("demo", "demo1234");
        SignIn(L"demo", L"demo1234");
        return *keeping;
    }
    std::optional<testservice::TestService> keeping;

    size_t IconRequests() {
        size_t count = 0;
        for (const auto& r : service.requests()) {
            if (r.path.rfind("/app/", 0) == 0) {
                ++count;
                EXPECT_FALSE(r.header("Cookie").has_value()) << r.path;
            }
        }
        return count;
    }
};

TEST_F(AppCatalogue, SyncReadsEveryPageNumbersTheAppsAndFetchesEachIconOnce) {
    Catalogue catalogue = Apps(10);
    testservice::InstallCatalogueCalls(service, catalogue);
    service.clearRequests();
    Sync();

    auto categories = service.requestsTo("/api/qvt/front_app_category");
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].body, "type=1");
    EXPECT_FALSE(categories[0].header("Cookie").has_value());
    auto pages = service.requestsTo("/api/qvt/front_app_list");
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].body, "&sort=update&type=3&page_size=20&page_index=" + std::to_string(i + 1));
        EXPECT_TRUE(pages[i].cookie(testservice::TestService::kSessionCookie).has_value());
    }

    auto games = Games();
    ASSERT_EQ(games.size(), 10u);
    for (size_t i = 0; i < games.size(); ++i) {
        EXPECT_EQ(games[i],
                  (GameRow{7000 + static_cast<int64_t>(i), static_cast<int64_t>(i), "1", "-1",
                           "App " + std::to_string(i), "v" + std::to_string(i), "101", 1700000000, ""}));
    }
    EXPECT_EQ(CategoryIds(), (std::vector<int64_t>{1, 10, 101}));
    EXPECT_EQ(IconRequests(), 10u);
    for (const auto& app : catalogue.apps) EXPECT_EQ(ReadAll(IconPath(app.id)), testservice::CatalogueIcon());

    // A second sync fetches no icon again.
    service.clearRequests();
    Sync();
    EXPECT_EQ(IconRequests(), 0u);
    EXPECT_EQ(Games().size(), 10u);
}

// A service that keeps its connections open: the sync's requests, the same on the wire, go over
// the connections of the one job instead of a new one (and a TLS handshake) each.
TEST_F(AppCatalogue, OneSyncSendsItsRequestsOverTheJobsOwnConnections) {
    testservice::TestService& keeping = KeepingService();
    Catalogue catalogue = Apps(10);
    testservice::InstallCatalogueCalls(keeping, catalogue);
    keeping.clearRequests();
    Sync();

    auto requests = keeping.requests();
    // The category list, three pages and ten icons, each as without sharing.
    ASSERT_EQ(requests.size(), 14u);
    EXPECT_EQ(requests[0].path, "/api/qvt/front_app_category");
    EXPECT_FALSE(requests[0].header("Cookie").has_value());
    for (size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(requests[i].body, "&sort=update&type=3&page_size=20&page_index=" + std::to_string(i));
        EXPECT_TRUE(requests[i].cookie(testservice::TestService::kSessionCookie).has_value());
    }
    std::set<int> connections;
    for (size_t i = 4; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].path, "/app/" + catalogue.apps[i - 4].id + "/icon.png");
        EXPECT_FALSE(requests[i].header("Cookie").has_value());
    }
    for (const auto& request : requests) connections.insert(request.remotePort);
    EXPECT_EQ(connections.size(), 1u);
    EXPECT_EQ(Games().size(), 10u);

    // A job of its own does not take the sync's connection: requests outside a job's share still
    // close theirs.
    keeping.clearRequests();
    Sync();
    Sync();
    std::set<int> perSync;
    for (const auto& request : keeping.requests()) perSync.insert(request.remotePort);
    EXPECT_EQ(perSync.size(), 2u);
}

TEST_F(AppCatalogue, ElementsAreStoredAsSentAndThoseWithoutIntegerIdsSkipped) {
    const std::string sql = R"(x'); DROP TABLE t_game; --)";
    std::string page =
        "{\"pages\":1,\"data\":["
        R"({"id":"1","source_type":"1","source":"","name":"first","version":"1","category":"101"},)"
        R"({"id":"2","source_type":"1","source":null,"name":"两个","version":"2","category":"101"},)"
        R"({"id":"3","source_type":"2","name":)" +
        testservice::JsonString(sql) +
        R"(,"version":"\"q\"","category":"101"},)"
        R"({"id":"4","source_type":"2","source":"10001","name":null,"category":"101"},)"
        R"({"id":"../5","source_type":"1","name":"path","category":"101"},)"
        R"({"id":"6x","source_type":"1","name":"junk","category":"101"},)"
        R"({"id":7.5,"source_type":"1","name":"fraction","category":"101"},)"
        R"({"source_type":"1","name":"no id","category":"101"},)"
        R"({"id":"8","name":"no source type","category":"101"},)"
        R"({"id":"1","source_type":"1","name":"first again","version":"1b","category":"101"}]})";
    service.route("/api/qvt/front_app_list", true,
                  [&](const testservice::Call&) { return JsonReply(PayloadEnvelope(page)); });
    Sync();
    auto games = Games();
    ASSERT_EQ(games.size(), 4u);
    // The later listing of id 1 replaced the earlier, with its values and its place.
    EXPECT_EQ(games[0], (GameRow{2, 1, "1", "-1", "两个", "2", "101", 1700000000, ""}));
    EXPECT_EQ(games[1], (GameRow{3, 2, "2", "-1", sql, "\"q\"", "101", 1700000000, ""}));
    EXPECT_EQ(games[2], (GameRow{4, 3, "2", "10001", "", "", "101", 1700000000, ""}));
    EXPECT_EQ(games[3], (GameRow{1, 4, "1", "-1", "first again", "1b", "101", 1700000000, ""}));
    // Nothing was fetched or written for the ids that are no integers.
    for (const char* bad : {"/app/../5/icon.png", "/app/6x/icon.png"})
        EXPECT_TRUE(service.requestsTo(bad).empty());
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "5.png"));
}

// The market holds an app by a 32-bit id: its tile, its tick, its install and its delete name it
// so. An id beyond that range, or below 0 (-1 names every app to the install list's removal), is
// skipped as an id that is no integer is, rather than stored to be shown, ticked and installed
// as another app.
TEST_F(AppCatalogue, AppsWhoseIdsTheMarketCannotHoldAreSkipped) {
    const std::string page =
        "{\"pages\":1,\"data\":["
        R"({"id":"7000","source_type":"1","name":"App 0","category":"101"},)"
        R"({"id":"7001","source_type":"1","name":"App 1","category":"101"},)"
        R"({"id":"4294974296","source_type":"1","name":"beyond 2^32","category":"101"},)"
        R"({"id":2147483648,"source_type":"1","name":"beyond 2^31","category":"101"},)"
        R"({"id":-1,"source_type":"1","name":"minus one","category":"101"},)"
        R"({"id":"2147483647","source_type":"1","name":"largest","category":"101"}]})";
    testservice::InstallCatalogueCalls(service, Apps(0));
    service.route("/api/qvt/front_app_list", true,
                  [&](const testservice::Call&) { return JsonReply(PayloadEnvelope(page)); });
    Sync();
    std::vector<int64_t> stored;
    for (const GameRow& game : Games()) stored.push_back(game.id);
    EXPECT_EQ(stored, (std::vector<int64_t>{7000, 7001, 2147483647}));

    // Each app listed is ticked by its tile's id and lands in the install list as itself; taking
    // one out of the list leaves the others in it.
    Run(&CClientManager::QueryHotApps);
    std::multiset<std::wstring> listed, ticked;
    for (const AppInfo& app : std::vector<AppInfo>(manager.appList)) {
        listed.insert(app.m_sName);
        Run(&CClientManager::AddToInstallList, app.m_nId);
    }
    for (const AppInfo& app : manager.installList) ticked.insert(app.m_sName);
    EXPECT_EQ(ticked, listed);
    for (const AppInfo& app : std::vector<AppInfo>(manager.appList)) {
        if (app.m_sName != L"App 1") Run(&CClientManager::RemoveFromInstallList, app.m_nId);
    }
    ASSERT_EQ(manager.installList.size(), 1u);
    EXPECT_EQ(manager.installList[0].m_sName, L"App 1");
    for (const char* skipped : {"/app/4294974296/icon.png", "/app/2147483648/icon.png", "/app/-1/icon.png"})
        EXPECT_TRUE(service.requestsTo(skipped).empty()) << skipped;
}

// A tag of the tag bar holds its category by a 32-bit id too: a category whose id is beyond that
// is skipped, rather than listed under its own name with the apps of the category its cut id names.
TEST_F(AppCatalogue, CategoriesWhoseIdsTheMarketCannotHoldAreSkipped) {
    Catalogue catalogue;
    catalogue.categories = {
        {1, 0, "应用"},           {10, 1, "工具"},           {4294967306L, 1, "过大"},  {101, 10, "效率"},
        {102, 4294967306L, "叶"}, {-4294967286L, 1, "过小"}, {103, -4294967286L, "叶2"}};
    auto add = [&](const std::string& id, const std::string& name, const std::string& category) {
        CatalogueApp app;
        app.id = id;
        app.name = name;
        app.category = category;
        catalogue.apps.push_back(app);
    };
    add("7000", "Tool", "101");
    add("7001", "Too large", "102");
    add("7002", "Too small", "103");
    testservice::InstallCatalogueCalls(service, catalogue);
    Sync();
    EXPECT_EQ(CategoryIds(), (std::vector<int64_t>{1, 10, 101, 102, 103}));

    // Each tag lists the apps of its own category.
    const std::map<std::wstring, std::vector<std::wstring>> expected = {{L"工具", {L"Tool"}}};
    std::map<std::wstring, std::vector<std::wstring>> tagged;
    Run(&CClientManager::QueryAppSubTypes, 1);
    for (const AppCategory& category : std::vector<AppCategory>(manager.categoryList)) {
        Run(&CClientManager::QueryAppsByType, category.m_nId);
        for (const AppInfo& app : manager.appList) tagged[category.m_sName].push_back(app.m_sName);
    }
    EXPECT_EQ(tagged, expected);
}

TEST_F(AppCatalogue, GoneAppsAreDeletedGoneCategoriesKeptAndTheInstallMarkCleared) {
    Catalogue first = Apps(6);
    first.categories.push_back({102, 10, "旧"});
    testservice::InstallCatalogueCalls(service, first);
    Sync();
    ASSERT_TRUE(manager.m_pDb->Execute("UPDATE t_game SET bproxyed = 1"));

    Catalogue second = Apps(5);  // the last app is gone, and so is category 102
    testservice::InstallCatalogueCalls(service, second);
    manager.syncTime = 1700000100;
    Sync();
    auto games = Games();
    ASSERT_EQ(games.size(), 5u);
    for (const auto& g : games) {
        EXPECT_EQ(g.timestamp, 1700000100);
        EXPECT_EQ(g.bproxyed, "") << g.id;  // written again: out of the install list
    }
    EXPECT_EQ(CategoryIds(), (std::vector<int64_t>{1, 10, 101, 102}));
}

TEST_F(AppCatalogue, FailedSyncDeletesNothing) {
    testservice::InstallCatalogueCalls(service, Apps(12));
    Sync();
    ASSERT_EQ(Games().size(), 12u);

    // The next sync lists other apps, but its second page is refused.
    Catalogue next = Apps(12, 9000);
    service.route("/api/qvt/front_app_list", true, [&](const testservice::Call& call) {
        std::string page = testservice::FormValue(call.form, "page_index").value_or("");
        if (page == "2") return JsonReply(testservice::Envelope(false, "busy"));
        return JsonReply(PayloadEnvelope(testservice::AppPageJson(next, std::atoi(page.c_str()))));
    });
    manager.syncTime = 1700000200;
    service.clearRequests();
    Sync();
    EXPECT_EQ(service.requestsTo("/api/qvt/front_app_list").size(), 2u) << "the refusal ended the paging";
    // Page 1 of the new list was stored, and nothing of the old one was lost.
    EXPECT_EQ(Games().size(), 12u + 4u);
    // The sync said why the list is not whole before it ended.
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_EQ(synced[0].code, kAppsSyncFailed);
    EXPECT_EQ(synced[0].text, L"busy");
}

TEST_F(AppCatalogue, PageCountFromTheServiceIsCappedAndALongerListDeletesNothing) {
    testservice::TestService& own = KeepingService();
    // A service claiming a billion pages of nothing, or a count beyond any integer: the sync stops
    // after 1,000 and, not having seen the whole list, keeps the apps it has.
    for (const char* claimed : {"1000000000", "1e19", "1e300"}) {
        SCOPED_TRACE(claimed);
        testservice::InstallCatalogueCalls(own, Apps(6));
        manager.syncTime = 1700000000;
        Sync();
        ASSERT_EQ(Games().size(), 6u);

        const std::string page = std::string(R"({"page_index":1,"pages":)") + claimed + R"(,"data":[]})";
        own.route("/api/qvt/front_app_list", true,
                  [page](const testservice::Call&) { return JsonReply(PayloadEnvelope(page)); });
        manager.syncTime = 1700000300;
        own.clearRequests();
        Sync();
        EXPECT_EQ(own.requestsTo("/api/qvt/front_app_list").size(), 1000u);
        EXPECT_EQ(Games().size(), 6u);
    }
}

// An icon that does not arrive whole leaves no file (nothing half-written counts as present) and is
// fetched by the next sync; one as long as an icon may be is kept.
TEST_F(AppCatalogue, IconThatFailsLeavesNoFileAndIsFetchedNextTime) {
    Catalogue catalogue = Apps(3);
    struct Case {
        const char* what;
        testservice::Reply reply;
    } cases[] = {
        {"not found", testservice::Reply{404, "no icon", "text/plain", {}}},
        {"longer than an icon may be",
         testservice::Reply{200, std::string(kSmallFileLimit + 1, 'x'), "image/png", {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(IconPath("7001"));
        testservice::InstallCatalogueCalls(service, catalogue);
        service.answer("/app/7001/icon.png", c.reply);
        service.clearRequests();
        // The first sync fetches all three icons, later ones the missing one only.
        const size_t fetched = std::filesystem::exists(IconPath("7000")) ? 1u : 3u;
        Sync();
        EXPECT_EQ(IconRequests(), fetched);
        EXPECT_FALSE(std::filesystem::exists(IconPath("7001")));
        EXPECT_FALSE(std::filesystem::exists(IconPath("7001") + ".part"));
        EXPECT_EQ(ReadAll(IconPath("7000")), testservice::CatalogueIcon());

        testservice::InstallCatalogueCalls(service, catalogue);
        service.clearRequests();
        Sync();
        EXPECT_EQ(IconRequests(), 1u);
        EXPECT_EQ(ReadAll(IconPath("7001")), testservice::CatalogueIcon());
    }
    std::filesystem::remove(IconPath("7001"));
    const std::string longest(kSmallFileLimit, 'y');
    service.answer("/app/7001/icon.png", testservice::Reply{200, longest, "image/png", {}});
    Sync();
    EXPECT_EQ(ReadAll(IconPath("7001")), longest);
}

// Every app ends with its own icon under its own name, the last one too, and the apps around one
// that fails keep theirs, whether the icons come over connections of their own or over the job's
// kept one (where the icons follow one another on one connection and one reused handle).
TEST_F(AppCatalogue, EveryAppGetsItsOwnIconAroundOneThatFails) {
    Catalogue catalogue = Apps(9);
    for (const auto& app : catalogue.apps) {
        // Of different lengths, so that no file could hold another app's bytes unnoticed.
        catalogue.icons[app.id] = "\x89PNG icon of " + app.id + std::string(std::stoul(app.id) % 97, '*');
    }
    catalogue.iconsMissing = {"7004"};
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "over the job's kept connection" : "over connections of their own");
        std::filesystem::remove_all(DataFolder() + "Icon");
        testservice::TestService& peer = kept ? KeepingService() : service;
        testservice::InstallCatalogueCalls(peer, catalogue);
        peer.clearRequests();
        Sync();

        std::vector<std::string> fetched;
        for (const auto& r : peer.requests()) {
            if (r.path.rfind("/app/", 0) == 0) fetched.push_back(r.path);
        }
        ASSERT_EQ(fetched.size(), catalogue.apps.size());
        for (size_t i = 0; i < catalogue.apps.size(); ++i) {
            const std::string& id = catalogue.apps[i].id;
            EXPECT_EQ(fetched[i], "/app/" + id + "/icon.png");
            if (id == "7004") {
                EXPECT_FALSE(std::filesystem::exists(IconPath(id)));
            } else {
                EXPECT_EQ(ReadAll(IconPath(id)), catalogue.icons[id]) << id;
            }
        }
    }
}

// The market's queries on a catalogue made by a real sync.
class AppQueries : public AppCatalogue {
protected:
    void SetUp() override {
        AppCatalogue::SetUp();
        Catalogue catalogue;
        catalogue.categories = {{1, 0, "应用"},    {10, 1, "工具"},   {101, 10, "效率"}, {102, 10, "办公"},
                                {11, 1, "社交"},   {111, 11, "聊天"}, {112, 0, "游戏"},  {20, 112, "休闲"},
                                {201, 20, "消除"}, {30, 999, "孤儿"}, {301, 30, "叶"}};
        auto add = [&](int id, const std::string& name, const std::string& category,
                       const std::string& sourceType = "1",
                       std::optional<std::string> source = std::nullopt) {
            CatalogueApp app;
            app.id = std::to_string(id);
            app.name = name;
            app.version = "1.0";
            app.category = category;
            app.sourceType = sourceType;
            app.source = std::move(source);
            catalogue.apps.push_back(app);
        };
        for (int i = 0; i < 150; ++i) add(1000 + i, "Tool " + std::to_string(i), i % 2 == 0 ? "101" : "102");
        add(200, "Angry", "111");
        add(201, "Map", "201");
        add(202, "50%_off", "201");
        add(203, "小明 game", "201");
        add(300, "Mine one", "111", "2", "10001");
        add(301, "Theirs", "111", "2", "10002");
        add(400, "Orphan", "301");
        add(401, "Lost", "999");
        testservice::InstallCatalogueCalls(service, catalogue);
        // The tables only: the icons play no part in the queries.
        win::ThreadHandle job = win::CreateThread([this] {
            manager.SyncAppCategories();
            manager.SyncAppList();
            return 0u;
        });
        ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);
        ASSERT_EQ(Games().size(), 158u);
        window.clear();
    }

    std::vector<int32_t> Ids(const std::vector<AppInfo>& apps) {
        std::vector<int32_t> ids;
        for (const auto& a : apps) ids.push_back(a.m_nId);
        return ids;
    }
};

TEST_F(AppQueries, EachKindListsItsApps) {
    manager.m_userInfo.m_sId = "10001";
    const struct {
        const char* what;
        MemberOperation job;
        std::function<intptr_t()> argument;
        std::function<void(const std::vector<AppInfo>&)> check;
    } cases[] = {
        {"hot: the 100 lowest sort numbers, lowest first", &CClientManager::QueryHotApps, [] { return 0; },
         [&](const std::vector<AppInfo>& apps) {
             ASSERT_EQ(apps.size(), 100u);
             for (size_t i = 0; i < apps.size(); ++i) EXPECT_EQ(apps[i].m_nId, 1000 + static_cast<int>(i));
             EXPECT_EQ(apps[0].m_sCategoryName, L"效率");
             EXPECT_EQ(apps[0].m_sInstallName, L"1.0");
         }},
        {"mine", &CClientManager::QueryAppsBySource, [] { return 0; },
         [&](const std::vector<AppInfo>& apps) { EXPECT_EQ(Ids(apps), (std::vector<int32_t>{300})); }},
        {"main category: at most 60, all carrying it", &CClientManager::QueryAppsByType, [] { return 1; },
         [&](const std::vector<AppInfo>& apps) {
             ASSERT_EQ(apps.size(), 60u);
             for (const auto& a : apps) {
                 EXPECT_EQ(a.m_nCategoryId, 1);
                 EXPECT_EQ(a.m_sCategoryName, L"应用");
             }
         }},
        {"games", &CClientManager::QueryAppsByType, [] { return 112; },
         [&](const std::vector<AppInfo>& apps) { EXPECT_EQ(apps.size(), 3u); }},
        {"sub-category grouped by leaf", &CClientManager::QueryAppsByType, [] { return 10; },
         [&](const std::vector<AppInfo>& apps) {
             ASSERT_EQ(apps.size(), 150u);
             for (size_t i = 0; i < apps.size(); ++i) EXPECT_EQ(apps[i].m_nCategoryId, i < 75 ? 101 : 102);
         }},
        {"sub-category whose parent is unknown", &CClientManager::QueryAppsByType, [] { return 30; },
         [&](const std::vector<AppInfo>& apps) { EXPECT_TRUE(apps.empty()); }},
        {"search ignores ASCII case", &CClientManager::SearchApps,
         [] { return reinterpret_cast<intptr_t>(new std::wstring(L"ANGR")); },
         [&](const std::vector<AppInfo>& apps) { EXPECT_EQ(Ids(apps), (std::vector<int32_t>{200})); }},
        {"search keeps % and _ as wildcards", &CClientManager::SearchApps,
         [] { return reinterpret_cast<intptr_t>(new std::wstring(L"0%_o")); },
         [&](const std::vector<AppInfo>& apps) { EXPECT_EQ(Ids(apps), (std::vector<int32_t>{202})); }},
        {"search in Chinese", &CClientManager::SearchApps,
         [] { return reinterpret_cast<intptr_t>(new std::wstring(L"小明")); },
         [&](const std::vector<AppInfo>& apps) { EXPECT_EQ(Ids(apps), (std::vector<int32_t>{203})); }},
        {"empty search", &CClientManager::SearchApps,
         [] { return reinterpret_cast<intptr_t>(new std::wstring()); },
         [&](const std::vector<AppInfo>& apps) { EXPECT_TRUE(apps.empty()); }},
    };
    for (const auto& c : cases) {
        window.clear();
        Run(c.job, c.argument());
        SCOPED_TRACE(c.what);
        c.check(manager.appList);
        auto received = window.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].message, WM_API_APPS);
        if (manager.appList.empty()) {
            EXPECT_EQ(received[0].code, kAppsNone);
            EXPECT_EQ(received[0].text, kTextNoApps);
        } else {
            EXPECT_EQ(received[0].code, kAppsListed);
        }
    }
    // The last query is what a requery repeats (the empty search: still nothing).
    window.clear();
    Run(&CClientManager::RequeryApps);
    EXPECT_EQ(manager.lastAppQuery.kind, AppQuery::Kind::Search);
    ASSERT_EQ(window.received().size(), 1u);
    EXPECT_EQ(window.received()[0].code, kAppsNone);
}

TEST_F(AppQueries, SubCategoriesOfAMainCategory) {
    Run(&CClientManager::QueryAppSubTypes, 1);
    ASSERT_EQ(manager.categoryList.size(), 2u);
    EXPECT_EQ(manager.categoryList[0].m_nId, 10);
    EXPECT_EQ(manager.categoryList[0].m_sName, L"工具");
    EXPECT_EQ(manager.categoryList[1].m_nId, 11);
    Run(&CClientManager::QueryAppSubTypes, 101);  // a leaf has none
    EXPECT_TRUE(manager.categoryList.empty());
    auto received = window.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].code, kAppTagsListed);
    EXPECT_EQ(received[0].value, 1);
    EXPECT_EQ(received[1].code, kAppsNone);
}

TEST_F(AppQueries, InstallListMarksAndItsMessageOrder) {
    Run(&CClientManager::RequeryApps);  // before any query: nothing
    EXPECT_TRUE(manager.appList.empty());
    Run(&CClientManager::QueryAppsByType, 11);  // Angry, Mine one, Theirs are uploads: only Angry
    window.clear();
    Run(&CClientManager::AddToInstallList, 200);
    Run(&CClientManager::AddToInstallList, 1001);
    ASSERT_EQ(manager.installList.size(), 2u);
    EXPECT_TRUE(manager.installList[0].m_bInInstallList);
    ASSERT_EQ(manager.appList.size(), 1u);
    EXPECT_TRUE(manager.appList[0].m_bInInstallList) << "the shown tile follows the mark";
    Run(&CClientManager::RemoveFromInstallList, 200);
    EXPECT_EQ(Ids(manager.installList), (std::vector<int32_t>{1001}));
    EXPECT_FALSE(manager.appList[0].m_bInInstallList);
    Run(&CClientManager::RemoveFromInstallList, -1);
    EXPECT_TRUE(manager.installList.empty());

    std::vector<std::pair<win::UINT, win::WPARAM>> order;
    for (const auto& r : window.received()) order.emplace_back(r.message, r.code);
    std::vector<std::pair<win::UINT, win::WPARAM>> expected;
    for (int i = 0; i < 4; ++i) {
        expected.emplace_back(WM_API_INSTALL_LIST, kInstallListed);
        expected.emplace_back(WM_API_APPS, kAppsListed);
    }
    EXPECT_EQ(order, expected);
}

TEST_F(AppQueries, QueuedQueriesRunInTheOrderAskedAndTheLastOneStays) {
    const wchar_t* texts[] = {L"Tool", L"zzz", L"Map"};
    std::vector<win::ThreadHandle> jobs;
    std::vector<win::WPARAM> expected;
    for (int i = 0; i < 30; ++i) {
        const wchar_t* text = texts[i % 3];
        expected.push_back(i % 3 == 1 ? kAppsNone : kAppsListed);
        jobs.push_back(StartMemberThread(&manager, &CClientManager::SearchApps,
                                         reinterpret_cast<intptr_t>(new std::wstring(text)),
                                         JobList::AppCatalogue));
        ASSERT_TRUE(jobs.back().Valid());
    }
    for (auto& job : jobs) ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);
    std::vector<win::WPARAM> codes;
    for (const auto& r : window.received()) codes.push_back(r.code);
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(manager.lastAppQuery.text, L"Map");
    EXPECT_EQ(Ids(manager.appList), (std::vector<int32_t>{201}));
}

}  // namespace
