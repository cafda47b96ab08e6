// The app market's calls to the service against the test service and a real "data.db": installs
// of the install list, APK uploads with their progress, and deletes of the user's uploaded apps.

#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/testhooks.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/sqlitedatabase.h"
#include "tests/peers/service/cataloguecalls.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/accountfixture.h"

namespace {

using testservice::CatalogueApp;
using testservice::Envelope;
using testservice::JsonReply;
using Received = testsupport::JobWindow::Received;

// Each test starts signed in as "demo", with the catalogue synced into "data.db" and with three
// devices. Message boxes are captured by the hooks, so tests read what would have been shown
// instead of showing it.
class AppMarket : public testsupport::AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        service.addUser("demo", "demo1234");
        SignIn(L"demo", L"demo1234");
        // The database must be open before the sync below writes its rows into it.
        ASSERT_EQ(manager.InitDatabase(), 0);
        manager.syncTime = 1700000000;
        // User id "10001" is the source of apps 300 and 301 but not of 302 (source "10002"), so
        // QueryAppsBySource later lists only 300 and 301.
        manager.m_userInfo.m_sId = "10001";

        testservice::Catalogue catalogue;
        catalogue.categories = {{1, 0, "应用"}, {10, 1, "工具"}, {101, 10, "效率"}};
        // Adds one catalogue app. Apps of source type "1" carry no source; those of type "2" carry
        // a user id as source. Every app ends with "101", the id of the last category above.
        auto add = [&](int id, const char* name, const char* sourceType, std::optional<std::string> source) {
            catalogue.apps.push_back({std::to_string(id), sourceType, std::move(source), name, "1.0", "101"});
        };
        add(5, "Five", "1", std::nullopt);
        add(9, "Nine", "1", std::nullopt);
        add(300, "Mine A", "2", "10001");
        add(301, "Mine B", "2", "10001");
        add(302, "Theirs", "2", "10002");
        testservice::InstallCatalogueCalls(service, catalogue);
        // The sync runs on a thread of its own and the fixture waits for it, so every test starts
        // from all five games in t_game.
        win::ThreadHandle job = win::CreateThread([this] {
            manager.SyncAppCategories();
            manager.SyncAppList();
            return 0u;
        });
        ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);
        ASSERT_EQ(GameIds(), (std::vector<int64_t>{5, 9, 300, 301, 302}));

        // The service knows devices 11, 12 and 13, while the manager's list leaves 12 unselected.
        // The install and upload requests below therefore name only 11 and 13.
        std::vector<testservice::DeviceRecord> records;
        for (const char* id : {"11", "12", "13"}) {
            testservice::DeviceRecord record;
            record.id = id;
            records.push_back(record);
            DeviceInfo device;
            device.m_sDeviceId = Utf8ToWString(id);
            device.m_bSelected = std::string(id) != "12";
            manager.m_vecDevices.push_back(device);
        }
        service.devices().set("demo", records);
        // Hooks are enabled only after setup, and TakeShown drains anything already caught.
        // Clearing the window and the request log leaves each test seeing only its own traffic.
        win::hooks::Enable(true);
        win::hooks::TakeShown();
        window.clear();
        service.clearRequests();
    }

    // Switches the hooks off again, pairing the Enable(true) at the end of SetUp.
    void TearDown() override { win::hooks::Enable(false); }

    // Jobs that touch the market's lists run as the page starts them: on the catalogue's job list.
    void RunListed(MemberOperation job, intptr_t argument = 0) {
        // Waits with no timeout, so a job that never ends hangs the test instead of failing it. An
        // ASSERT here returns only from this helper, not from the test.
        win::ThreadHandle thread = StartMemberThread(&manager, job, argument, JobList::AppCatalogue);
        ASSERT_TRUE(thread.Valid());
        ASSERT_EQ(win::WaitForThread(thread, win::INFINITE), win::WAIT_OBJECT_0);
    }

    // Reads t_game ids straight from the database in ascending order. A failed Prepare gives an
    // empty list rather than a crash.
    std::vector<int64_t> GameIds() {
        std::vector<int64_t> ids;
        std::unique_ptr<SQLiteStatement> statement(
            manager.m_pDb->Prepare("SELECT id FROM t_game ORDER BY id"));
        while (statement && statement->NextRow()) ids.push_back(statement->ColumnInt64(0));
        return ids;
    }

    // Keeps the list's own order, so the comparisons below also check order.
    static std::vector<int32_t> Ids(const std::vector<AppInfo>& apps) {
        std::vector<int32_t> ids;
        for (const AppInfo& app : apps) ids.push_back(app.m_nId);
        return ids;
    }

    // Checks that every captured box is an error box owned by the test window, then returns their
    // texts in the order shown. No boxes give an empty vector.
    static std::vector<std::wstring> BoxTexts(const std::vector<win::hooks::Shown>& shown, win::HWND owner) {
        std::vector<std::wstring> texts;
        for (const auto& box : shown) {
            EXPECT_EQ(box.title, L"错误");
            EXPECT_EQ(box.owner, owner);
            texts.push_back(box.text);
        }
        return texts;
    }
};

TEST_F(AppMarket, InstallSendsTheSelectedDevicesAndTheInstallList) {
    // App 9 is added before 5, yet the body below lists 5 first, so the sent order is not the
    // order of adding.
    RunListed(&CClientManager::AddToInstallList, 9);
    RunListed(&CClientManager::AddToInstallList, 5);
    window.clear();
    RunListed(&CClientManager::InstallApps);
    auto sent = service.requestsTo("/api/qvt/front_app_install");
    ASSERT_EQ(sent.size(), 1u);
    // Both lists keep their trailing comma; the form encoding escapes it.
    EXPECT_EQ(sent[0].body, "id=11%2C13%2C&app_id=5%2C9%2C");
    // The request carries the session cookie from the sign-in in SetUp.
    EXPECT_TRUE(sent[0].cookie(testservice::TestService::kSessionCookie).has_value());
    ASSERT_EQ(window.received().size(), 1u);
    EXPECT_EQ(window.received()[0].message, WM_API_INSTALL);
    EXPECT_EQ(window.received()[0].code, kInstallSent);
    EXPECT_EQ(window.received()[0].text, L"安装指令已发送");
    EXPECT_EQ(manager.installList.size(), 2u) << "the install list stays as it was";

    // The install list from above stays filled, so each run below retries the same install and
    // only the service's answer changes. A refusal passes the service's own message through, and a
    // failed transfer uses kTextRequestFailed. An ended session reaches the page as the text
    // "-1000" in the message rather than in a box.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::wstring text;
    } failures[] = {
        {"refused",
         [&] { service.answer("/api/qvt/front_app_install", JsonReply(Envelope(false, "设备离线")), true); },
         L"设备离线"},
        {"transfer failed",
         [&] {
             service.injectFailure(testservice::Failure::Status(502, "bad", "/api/qvt/front_app_install"));
         },
         kTextRequestFailed},
        {"session ended", [&] { service.expireSessions(); }, L"-1000"},
    };
    // Each failure posts exactly one window message, coded kInstallFailed, carrying the text the
    // page shows.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        f.arrange();
        window.clear();
        RunListed(&CClientManager::InstallApps);
        ASSERT_EQ(window.received().size(), 1u);
        EXPECT_EQ(window.received()[0].code, kInstallFailed);
        EXPECT_EQ(window.received()[0].text, f.text);
    }
    EXPECT_TRUE(win::hooks::TakeShown().empty()) << "the page shows the install's failures";
}

TEST_F(AppMarket, InstallStartedAfterTicksSendsTheAppsTheyAdded) {
    // The page starts these one after the other without waiting; the install runs after the ticks.
    std::vector<win::ThreadHandle> jobs;
    // All three jobs share JobList::AppCatalogue and are started without waiting. The body naming
    // both 5 and 301 depends on the list running both adds before the install.
    jobs.push_back(
        StartMemberThread(&manager, &CClientManager::AddToInstallList, 301, JobList::AppCatalogue));
    jobs.push_back(StartMemberThread(&manager, &CClientManager::AddToInstallList, 5, JobList::AppCatalogue));
    jobs.push_back(StartMemberThread(&manager, &CClientManager::InstallApps, 0, JobList::AppCatalogue));
    for (auto& job : jobs) ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);
    auto sent = service.requestsTo("/api/qvt/front_app_install");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "id=11%2C13%2C&app_id=5%2C301%2C");
    ASSERT_FALSE(window.received().empty());
    // Only the last message is checked to be the install's.
    EXPECT_EQ(window.received().back().message, WM_API_INSTALL);
}

TEST_F(AppMarket, ApkUploadSendsItsPartsWithProgressAndShowsItsFailures) {
    // The upload goes to the port named by SKYDESK_UPLOAD_PORT. Pointing it at the service's
    // upload listener is what listenerPort confirms below.
    testsupport::ScopedEnv uploadPort("SKYDESK_UPLOAD_PORT", std::to_string(service.uploadPort()));
    // A name with non-ASCII text, a space and parentheses checks that the filename part carries it
    // unchanged.
    const std::string file = data.path() + "游戏 (2).apk";
    std::string bytes;
    // 300000 bytes of the repeating pattern i * 13 truncated to a char. The progress check below
    // needs at least three messages from it.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 13);
    testsupport::WriteAll(file, bytes);

    Run(&CClientManager::UploadApk, reinterpret_cast<intptr_t>(new std::wstring(Utf8ToWString(file))));
    auto uploads = service.requestsTo("/api/qvt/front_device_file_upload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].listenerPort, service.uploadPort());
    // There are four multipart parts in this order. The device list appears as plain "11,13,"
    // because the parts are not form-encoded like the install body.
    ASSERT_EQ(uploads[0].parts.size(), 4u);
    EXPECT_EQ(uploads[0].parts[0].name, "content");
    EXPECT_EQ(uploads[0].parts[0].content, bytes);
    EXPECT_EQ(uploads[0].parts[1].name, "filename");
    EXPECT_EQ(uploads[0].parts[1].content, "游戏 (2).apk");
    EXPECT_EQ(uploads[0].parts[2].name, "id");
    EXPECT_EQ(uploads[0].parts[2].content, "11,13,");
    EXPECT_EQ(uploads[0].parts[3].name, "is_app");
    EXPECT_EQ(uploads[0].parts[3].content, "1");

    // Progress messages come first, from 0 up to 100 without going back. A single kApkUploaded
    // message with value 0 then ends the run.
    auto received = window.receivedOf(WM_API_APK_UPLOAD);
    ASSERT_GE(received.size(), 3u);
    const Received last = received.back();
    received.pop_back();
    EXPECT_EQ(last.code, kApkUploaded);
    EXPECT_EQ(last.value, 0);
    EXPECT_EQ(received.front().value, 0);
    EXPECT_EQ(received.back().value, 100);
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].code, kApkUploadProgress);
        if (i > 0) {
            EXPECT_GE(received[i].value, received[i - 1].value);
        }
    }
    // A successful upload shows no box.
    EXPECT_TRUE(win::hooks::TakeShown().empty());

    // The job shows why an upload failed, then reports the failure.
    const struct {
        // Emptying the service's device list makes it refuse the upload, and the box shows its
        // message. A 404 shows kTextRequestFailed followed by ":404". An HTML page, or a refusal
        // with an empty message, falls back to kTextRequestFailed alone.
        const char* what;
        std::function<void()> arrange;
        std::wstring box;
    } failures[] = {
        {"refused", [&] { service.devices().set("demo", {}); }, L"设备不存在"},
        {"status 404",
         [&] {
             service.injectFailure(
                 testservice::Failure::Status(404, "gone", "/api/qvt/front_device_file_upload"));
         },
         std::wstring(kTextRequestFailed) + L":404"},
        {"error page instead of a reply",
         [&] {
             service.injectFailure(testservice::Failure::Of(testservice::FailureKind::Html,
                                                            "/api/qvt/front_device_file_upload"));
         },
         kTextRequestFailed},
        {"refused without a message",
         [&] {
             service.injectFailure(testservice::Failure::NotJson(R"({"status":false,"message":""})",
                                                                 "/api/qvt/front_device_file_upload"));
         },
         kTextRequestFailed},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        f.arrange();
        window.clear();
        Run(&CClientManager::UploadApk, reinterpret_cast<intptr_t>(new std::wstring(Utf8ToWString(file))));
        // Exactly one box, owned by the window, before the final message coded kApkUploadFailed.
        EXPECT_EQ(BoxTexts(win::hooks::TakeShown(), window.hwnd()), std::vector<std::wstring>{f.box});
        ASSERT_FALSE(window.received().empty());
        EXPECT_EQ(window.received().back().message, WM_API_APK_UPLOAD);
        EXPECT_EQ(window.received().back().code, kApkUploadFailed);
    }
}

TEST_F(AppMarket, DeleteRemovesTheTickedAppsThenListsTheUsersAppsAndTheInstallList) {
    // Fills appList with the signed-in user's apps, 300 and 301 here.
    RunListed(&CClientManager::QueryAppsBySource);
    ASSERT_EQ(Ids(manager.appList), (std::vector<int32_t>{300, 301}));
    RunListed(&CClientManager::AddToInstallList, 5);
    // Adding 300 sets m_bInInstallList on its appList entry, and DeleteApps sends only such ticked
    // apps of the user. App 5 is in the install list too, but it is not in appList and is not
    // sent.
    RunListed(&CClientManager::AddToInstallList, 300);
    ASSERT_TRUE(manager.appList[0].m_bInInstallList);
    window.clear();

    RunListed(&CClientManager::DeleteApps);
    auto sent = service.requestsTo("/api/qvt/front_app_del");
    ASSERT_EQ(sent.size(), 1u);
    // The one ticked app, with its trailing comma form-encoded.
    EXPECT_EQ(sent[0].body, "id=300%2C");
    EXPECT_TRUE(sent[0].cookie(testservice::TestService::kSessionCookie).has_value());
    // The deleted game's row leaves t_game at once, and the other four stay.
    EXPECT_EQ(GameIds(), (std::vector<int64_t>{5, 9, 301, 302}));
    // Gone from the user's apps and from the install list at once, before any sync.
    EXPECT_EQ(Ids(manager.appList), (std::vector<int32_t>{301}));
    EXPECT_EQ(Ids(manager.installList), (std::vector<int32_t>{5}));
    // The job posts the user's apps, then the install list, then the user's apps again.
    std::vector<std::pair<win::UINT, win::WPARAM>> order;
    for (const auto& r : window.received()) order.emplace_back(r.message, r.code);
    EXPECT_EQ(order, (std::vector<std::pair<win::UINT, win::WPARAM>>{{WM_API_APPS, kAppsListed},
                                                                     {WM_API_INSTALL_LIST, kInstallListed},
                                                                     {WM_API_APPS, kAppsListed}}));
    EXPECT_TRUE(win::hooks::TakeShown().empty());
}

TEST_F(AppMarket, FailedDeleteIsShownAndChangesNothing) {
    RunListed(&CClientManager::QueryAppsBySource);
    // Puts 301 in the install list so its survival can be checked after each failed delete.
    RunListed(&CClientManager::AddToInstallList, 301);
    // Unlike a failed install, an ended session here shows kTextSignInAgain in a box.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::wstring box;
    } failures[] = {
        {"refused",
         [&] { service.answer("/api/qvt/front_app_del", JsonReply(Envelope(false, "应用不存在")), true); },
         L"应用不存在"},
        {"transfer failed",
         [&] { service.injectFailure(testservice::Failure::Status(500, "down", "/api/qvt/front_app_del")); },
         kTextRequestFailed},
        {"session ended", [&] { service.expireSessions(); }, kTextSignInAgain},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        f.arrange();
        window.clear();
        // Cleared on every pass, so the count of one below belongs to this attempt.
        service.clearRequests();
        RunListed(&CClientManager::DeleteApps);
        EXPECT_EQ(service.requestsTo("/api/qvt/front_app_del").size(), 1u);
        // A failed delete shows one box, posts nothing to the window, and leaves t_game, appList
        // and installList as they were.
        EXPECT_EQ(BoxTexts(win::hooks::TakeShown(), window.hwnd()), std::vector<std::wstring>{f.box});
        EXPECT_TRUE(window.received().empty());
        EXPECT_EQ(GameIds(), (std::vector<int64_t>{5, 9, 300, 301, 302}));
        EXPECT_EQ(Ids(manager.appList), (std::vector<int32_t>{300, 301}));
        EXPECT_EQ(Ids(manager.installList), (std::vector<int32_t>{301}));
    }
}

TEST_F(AppMarket, DeleteWithNothingTickedSendsAnEmptyListAndDeletesNothing) {
    RunListed(&CClientManager::QueryAppsBySource);
    window.clear();
    // Nothing was added to the install list, so no app is ticked.
    RunListed(&CClientManager::DeleteApps);
    auto sent = service.requestsTo("/api/qvt/front_app_del");
    ASSERT_EQ(sent.size(), 1u);
    // The request is still sent, with an empty id list.
    EXPECT_EQ(sent[0].body, "id=");
    EXPECT_EQ(GameIds(), (std::vector<int64_t>{5, 9, 300, 301, 302}));
    EXPECT_EQ(Ids(manager.appList), (std::vector<int32_t>{300, 301}));
}

}  // namespace
