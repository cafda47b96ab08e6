// Reboot and reset with their polling, screenshots, groups and device settings, against the test
// service.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/dui/control.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/testhooks.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/uploadfilename.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/sessionfixture.h"

namespace {

using testservice::DeviceRecord;
using testsupport::ReadAll;
using testsupport::Result;

// Drives the device manager's device actions against the test service, through a session fixture
// that signs in and lists three devices before each test. Reboot and reset run on a driven clock,
// so their polling of the device list can be timed without real waiting. Screenshots, group reads
// and saves, moves, renames and uploads run as jobs whose results reach the fixture's window as
// messages carrying a code and a value. Message boxes are caught by the GUI test hooks, which
// record each box shown and answer it from a queue.
constexpr const char* kListPath = "/api/qvt/front_device_list";

class DeviceActions : public testsupport::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // The ids 101, 102 and 103 sit at indexes 0, 1 and 2, so the index a test passes to a job
        // picks that device, and request bodies are matched against these ids.
        for (const char* id : {"101", "102", "103"}) {
            DeviceRecord d;
            d.id = id;
            d.name = std::string("设备") + id;
            devices.push_back(d);
        }
        service.devices().set(kName, devices);
        SignIn();
        // Actions take an index into m_vecDevices, so the list must be read first; the assert
        // stops the test if the three devices did not arrive.
        Run(&CClientManager::GetDeviceList, 0, JobList::Devices);
        ASSERT_EQ(manager.m_vecDevices.size(), 3u);
    }

    // Results build up over a whole test, so callers of this filter compare counts or look at the
    // last entry of one message kind, kept in arrival order.
    std::vector<Result> Of(win::UINT message) const {
        std::vector<Result> out;
        for (const Result& r : window.results())
            if (r.message == message) out.push_back(r);
        return out;
    }

    // Kept so a test can change one record, such as giving it a screenshot, and then set the whole
    // list on the service again.
    std::vector<DeviceRecord> devices;
};

// --- Reboot and reset -----------------------------------------------------------------------------

class Restarts : public DeviceActions {
protected:
    // Drive hands the clock to the test; releasing it here returns later tests to the real clock
    // even when a fatal assertion ended this one early.
    void TearDown() override { platform::ReleaseClock(); }

    // Runs a polling job on the driven clock: moves it on by `step` whenever the job sleeps, and
    // notes at which driven time each state query arrived. Returns the driven time at the end.
    int64_t Drive(MemberOperation operation, intptr_t index, int64_t step,
                  std::function<void(int queries)> onQuery = nullptr) {
        platform::DriveClock();
        // Queries logged before the job starts are not its own, so the fixture's initial list read
        // is kept out of queryTimes.
        const size_t before = service.requestsTo(kListPath).size();
        win::ThreadHandle job = StartMemberThread(&manager, operation, index);
        int64_t advanced = 0;
        size_t seen = before;
        // The job is polled without blocking; while it neither sleeps nor has ended, it is still
        // working, so the loop yields a millisecond and looks again.
        while (win::WaitForThread(job, 0) != win::WAIT_OBJECT_0) {
            if (platform::ClockSleepers() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The job sleeps: every query it made has been answered and logged.
            const size_t now = service.requestsTo(kListPath).size();
            // Each new query is stamped with the driven time reached so far, and onQuery gets the
            // query's 1-based number within this job.
            for (; seen < now; ++seen) {
                queryTimes.push_back(advanced);
                if (onQuery) onQuery(static_cast<int>(seen - before + 1));
            }
            platform::AdvanceClock(step);
            advanced += step;
            // Waits up to about 200 ms for the job to wake from this step; without this, the next
            // turn could see the same sleep and advance the clock twice for one wait.
            for (int i = 0; i < 200 && platform::ClockSleepers() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Queries made after the last sleep, before the job ended, are stamped with the final
        // driven time.
        const size_t now = service.requestsTo(kListPath).size();
        for (; seen < now; ++seen) queryTimes.push_back(advanced);
        return advanced;
    }

    // The driven time at which each list query was seen, in the order the queries arrived.
    std::vector<int64_t> queryTimes;
};

TEST_F(Restarts, RebootAsksEveryTenSecondsUntilTheDeviceRunsThenWaitsTwenty) {
    // Two not-running answers make three queries, seen after 10 s, 20 s and 30 s of driven time;
    // the two further 10 s steps that end at 50 s are the twenty-second wait after the device
    // runs.
    service.devices().setRestartQueries(2);
    const int64_t end = Drive(&CClientManager::RebootDevice, 1, 10000);
    // Index 1 is device 102, and the reboot body carries only its id.
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_reboot").back().body, "id=102");
    ASSERT_EQ(queryTimes.size(), 3u);
    EXPECT_EQ(queryTimes[0], 10000);
    EXPECT_EQ(queryTimes[1], 20000);
    EXPECT_EQ(queryTimes[2], 30000);
    EXPECT_EQ(end, 50000);
    // While polling, the job asks for the one device by keyword instead of reading pages.
    EXPECT_EQ(service.requestsTo(kListPath).back().body, "&type=0&keyword=102");
    auto results = Of(WM_API_REBOOT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kRebootDone);
    EXPECT_EQ(results[0].value, 1);
}

TEST_F(Restarts, ResetAsksEveryFiveSecondsAndReportsAtOnce) {
    // One not-running answer gives queries at 5 s and 10 s; the result comes as soon as the second
    // query finds the device up, so the clock stops at 10 s with no wait after it.
    service.devices().setRestartQueries(1);
    const int64_t end = Drive(&CClientManager::ResetDevice, 0, 5000);
    EXPECT_EQ(queryTimes, (std::vector<int64_t>{5000, 10000}));
    EXPECT_EQ(end, 10000);
    auto results = Of(WM_API_REBOOT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kResetDone);
    EXPECT_EQ(results[0].value, 0);
}

TEST_F(Restarts, RefusedCommandFailsWithoutAnyQuery) {
    // With no devices on the service, both commands are refused; each pass checks that no list
    // query was made and that the command reports its own failure code with index 2.
    service.devices().set(kName, {});
    for (auto [operation, code] : {std::pair{&CClientManager::RebootDevice, kRebootFailed},
                                   std::pair{&CClientManager::ResetDevice, kResetFailed}}) {
        const size_t queries = service.requestsTo(kListPath).size();
        Run(operation, 2);
        EXPECT_EQ(service.requestsTo(kListPath).size(), queries);
        EXPECT_EQ(window.results().back().message, WM_API_REBOOT);
        EXPECT_EQ(window.results().back().code, code);
        EXPECT_EQ(window.results().back().value, 2);
    }
}

TEST_F(Restarts, ADeviceThatNeverComesBackFailsAfterTenMinutes) {
    // A count no test reaches keeps the device down; at 5 s a step, 600000 ms of driven time holds
    // 120 queries, and then the reset fails.
    service.devices().setRestartQueries(1000000);
    const int64_t end = Drive(&CClientManager::ResetDevice, 0, 5000);
    EXPECT_EQ(end, 600000);
    EXPECT_EQ(queryTimes.size(), 120u);
    auto results = Of(WM_API_REBOOT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kResetFailed);
}

TEST_F(Restarts, SignOutEndsThePollingAndTheListRefreshDoesNotChangeTheDevice) {
    service.devices().setRestartQueries(1000000);
    // onQuery runs between the job's sleeps, so the swap and the sign-out both happen while the
    // job waits.
    Drive(&CClientManager::RebootDevice, 2, 10000, [&](int queries) {
        if (queries == 1) {
            // The page refreshes the list into another order: the job still asks for its device.
            std::swap(manager.m_vecDevices[0], manager.m_vecDevices[2]);
        }
        // Signing out during the second wait ends the polling, and no reboot result is sent.
        if (queries == 2) Run(&CClientManager::UserLogout);
    });
    auto queries = service.requestsTo(kListPath);
    // Device 103 was at index 2 when the job started; after the swap, index 2 holds 101, yet the
    // last query still names 103, so the job keeps the id it read at the start.
    EXPECT_EQ(queries.back().body, "&type=0&keyword=103");
    EXPECT_TRUE(Of(WM_API_REBOOT).empty());
    EXPECT_EQ(Of(WM_API_LOGOUT).size(), 1u);
}

// --- Screenshots ----------------------------------------------------------------------------------

std::string Picture() {
    // Builds 706 bytes: 4 fixed at the start, 700 from (i*37)&0xFF and 2 at the end, so a
    // shortened or altered write shows up in the byte comparison.
    std::string bytes = "\xFF\xD8\xFF\xE0";
    for (int i = 0; i < 700; ++i) bytes += static_cast<char>((i * 37) & 0xFF);
    return bytes + "\xFF\xD9";
}

TEST_F(DeviceActions, ScreenshotIsWrittenWholeUnderTheDeviceId) {
    devices[0].screenshot = Picture();
    service.devices().set(kName, devices);
    // The service's capture reply is tried without and with line breaks in its data; either way,
    // the saved file must equal the picture exactly.
    for (bool lines : {false, true}) {
        SCOPED_TRACE(lines);
        service.devices().setCaptureLineBreaks(lines);
        // Emptying the Cache folder first lets the one-entry count below prove that this round
        // left no other file.
        std::filesystem::remove_all(platform::SkydeskDataFolder() + "Cache");
        Run(&CClientManager::RequestScreenshot, 0);
        ASSERT_TRUE(window.WaitFor(WM_API_DEVICES, kScreenshotSaved));
        EXPECT_EQ(window.results().back().value, 0);
        EXPECT_EQ(ReadAll(platform::SkydeskDataFolder() + "Cache/101.jpeg"), Picture());
        // Nothing else is left in the folder: the file was written beside and renamed over.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(platform::SkydeskDataFolder() + "Cache"),
                                std::filesystem::directory_iterator()),
                  1);
        // The capture request names the device by its id, 101 for index 0.
        EXPECT_EQ(service.requestsTo("/api/qvt/front_device_capture").back().body, "&id=101");
    }
}

TEST_F(DeviceActions, ScreenshotFailures) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // The arrangements are never undone, so each case runs with the earlier ones still in place;
    // the first case needs none, because the fixture's devices carry no screenshot.
    const Case cases[] = {
        {"no picture in the reply", [] {}},
        {"no base64 member",
         [&] {
             service.answer("/api/qvt/front_device_capture",
                            testservice::JsonReply(testservice::PayloadEnvelope(R"({"image":"AAAA"})")),
                            true);
         }},
        {"refused", [&] { service.expireSessions(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // A fresh window for each case lets WaitFor see only this case's result, and pointing
        // m_hWnd at it sends the job's messages there.
        testsupport::ResultWindow fresh;
        manager.m_hWnd = fresh.hwnd();
        Run(&CClientManager::RequestScreenshot, 1);
        ASSERT_TRUE(fresh.WaitFor(WM_API_DEVICES, kScreenshotFailed));
        EXPECT_EQ(fresh.results().back().value, 1);
        // Index 1 is device 102; no file under its id may appear in any of these failures.
        EXPECT_FALSE(platform::FileExists(platform::SkydeskDataFolder() + "Cache/102.jpeg"));
    }
}

TEST_F(DeviceActions, ScreenshotThatCannotBeWrittenFails) {
    devices[1].screenshot = Picture();
    service.devices().set(kName, devices);
    // A folder where the picture file goes: the renamed file cannot take its place.
    const std::string target = platform::SkydeskDataFolder() + "Cache/102.jpeg";
    // The directory stands where the written file would be renamed to, so the save fails at its
    // last step.
    std::filesystem::create_directories(target);
    Run(&CClientManager::RequestScreenshot, 1);
    ASSERT_TRUE(window.WaitFor(WM_API_DEVICES, kScreenshotFailed));
    EXPECT_EQ(window.results().back().value, 1);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(platform::SkydeskDataFolder() + "Cache"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(DeviceActions, ScreenshotOfAHostileIdWritesNothing) {
    // Each id holds a path separator or dots; RetrieveScreenshot is called directly on the listed
    // device, so its false return can be checked without a window message.
    for (const char* id : {"../../evil", "a/b", "..", "x.y"}) {
        SCOPED_TRACE(id);
        DeviceRecord hostile;
        hostile.id = id;
        hostile.screenshot = Picture();
        service.devices().set(kName, {hostile});
        Run(&CClientManager::GetDeviceList, 0, JobList::Devices);
        ASSERT_EQ(manager.m_vecDevices.size(), 1u);
        EXPECT_FALSE(manager.RetrieveScreenshot(0));
    }
    // Neither a file reached through the dotted ids outside the Cache folder nor one named after
    // x.y inside it was written.
    EXPECT_FALSE(platform::FileExists(data.path() + "evil.jpeg"));
    EXPECT_FALSE(platform::FileExists(platform::SkydeskDataFolder() + "Cache/x.y.jpeg"));
}

// --- Groups and device settings ---------------------------------------------------------------------

TEST_F(DeviceActions, GroupsAreReadInTheirOrder) {
    // The object's order 3, 1, 5 must be kept, not sorted; the escaped name holds a surrogate pair
    // that must become one character, and 5 maps to a number instead of text.
    service.devices().setGroups(kName, R"({"3":"A","1":"\u4e8c\u7ec4 \ud83d\ude00","5":7})");
    // Four stale groups before the read show that it replaces the vector rather than appending to
    // it.
    manager.m_vecGroups.resize(4);
    Run(&CClientManager::GetDeviceGroups);
    ASSERT_EQ(manager.m_vecGroups.size(), 3u);
    EXPECT_EQ(manager.m_vecGroups[0].m_sGroupId, "3");
    EXPECT_EQ(manager.m_vecGroups[0].m_sGroupName, "A");
    EXPECT_EQ(manager.m_vecGroups[1].m_sGroupId, "1");
    EXPECT_EQ(manager.m_vecGroups[1].m_sGroupName, "二组 \U0001F600");
    EXPECT_EQ(manager.m_vecGroups[2].m_sGroupId, "");  // a value that is no text
    EXPECT_EQ(manager.m_vecGroups[2].m_sGroupName, "");
    EXPECT_EQ(window.results().back().message, WM_API_DEVICES);
    EXPECT_EQ(window.results().back().code, kGroupsRead);
}

TEST_F(DeviceActions, GroupsAreSavedWholeWithTheirTextsEscaped) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> groups;
        std::string stored;
    };
    // An empty vector saves as {}; the second case holds a quote and a backslash that must be
    // escaped, and its order 7, 2 shows that groups are sent as listed.
    const Case cases[] = {
        {{}, "{}"},
        {{{"7", "名\"x\\y"}, {"2", "b"}}, R"({"7":"名\"x\\y","2":"b"})"},
    };
    for (const Case& c : cases) {
        manager.m_vecGroups.clear();
        for (const auto& [id, name] : c.groups) manager.m_vecGroups.push_back({id, -1, L"", name});
        // StartSaveDeviceGroups returns the job's thread; waiting on it makes the request and the
        // result visible before the checks run.
        win::WaitForThread(manager.StartSaveDeviceGroups(), win::INFINITE);
        const auto saves = service.requestsTo("/api/qvt/front_device_groups_set");
        EXPECT_EQ(testservice::ParseForm(saves.back().body), (testservice::FormFields{{"groups", c.stored}}));
        // Beyond decoding to the right field, the raw body must begin with &groups=, as the other
        // form bodies here begin with &.
        EXPECT_EQ(saves.back().body.substr(0, 8), "&groups=");
        EXPECT_EQ(service.devices().groups(kName), c.stored);
        EXPECT_EQ(window.results().back().message, WM_API_GROUPS_SAVED);
        EXPECT_EQ(window.results().back().code, kGroupsSaved);
        EXPECT_EQ(window.results().back().text, L"保存成功");
    }
    // Once the session has expired, the save fails and its text carries -1000 instead of a
    // message.
    service.expireSessions();
    win::WaitForThread(manager.StartSaveDeviceGroups(), win::INFINITE);
    EXPECT_EQ(window.results().back().code, kGroupsSaveFailed);
    EXPECT_EQ(window.results().back().text, L"-1000");
}

TEST_F(DeviceActions, ALaterGroupSaveIsNeverOverwrittenByAnEarlierOne) {
    // The first save is slow on the service's side; the second is started while it runs.
    service.injectFailure(
        testservice::Failure::Delay(std::chrono::milliseconds(400), "/api/qvt/front_device_groups_set"));
    manager.m_vecGroups = {{"1", -1, L"", "old"}};
    win::ThreadHandle first = manager.StartSaveDeviceGroups();
    // The vector changes only after the first job has started.
    manager.m_vecGroups = {{"1", -1, L"", "new"}};
    win::ThreadHandle second = manager.StartSaveDeviceGroups();
    win::WaitForThread(first, win::INFINITE);
    win::WaitForThread(second, win::INFINITE);
    // The service ends with new, although the delay holds the first save back while the second one
    // runs.
    EXPECT_EQ(service.devices().groups(kName), R"({"1":"new"})");
    const auto saves = service.requestsTo("/api/qvt/front_device_groups_set");
    ASSERT_EQ(saves.size(), 2u);
    // Each save sent the groups as they were when it was started.
    EXPECT_EQ(testservice::ParseForm(saves[0].body), (testservice::FormFields{{"groups", R"({"1":"old"})"}}));
    EXPECT_EQ(testservice::ParseForm(saves[1].body), (testservice::FormFields{{"groups", R"({"1":"new"})"}}));
}

TEST_F(DeviceActions, MovesAndRenameSendTheirBodiesAndShowTheirBoxes) {
    int argc = 1;
    char name[] = "test_skydesk_service";
    char* argv[] = {name, nullptr};
    // Message boxes need a GUI application; the hooks record each box shown, TakeShown clears
    // anything left from before, and each queued IDOK answers one box.
    win::GuiApplication gui(argc, argv);
    win::hooks::Enable(true);
    win::hooks::TakeShown();
    for (int i = 0; i < 3; ++i) {
        // All three devices are selected but hold groups of their own, 9, 9 and 12; the batch move
        // must send the group it is given, 7.
        manager.m_vecDevices[i].m_bSelected = true;
        manager.m_vecDevices[i].m_sGroupId = L"9";
    }
    manager.m_vecDevices[2].m_sGroupId = L"12";
    // Renaming index 1 sends this name for device 102.
    manager.m_vecDevices[1].m_sDeviceName = L"名 \U0001F600";
    for (int i = 0; i < 3; ++i) win::hooks::QueueAnswer(win::hooks::Kind::MessageBox, {win::IDOK, L""});
    // The selected devices hold groups of their own; the move sends the group chosen for all.
    manager.MoveDevicesToGroup(reinterpret_cast<intptr_t>(new std::wstring(L"7")));
    manager.MoveDeviceToGroup(0);
    manager.RenameDevice(1);
    const auto sets = service.requestsTo("/api/qvt/front_device_set");
    ASSERT_EQ(sets.size(), 3u);
    // The selected ids are joined with a comma after each one, encoded as %2C, and a move leaves
    // name empty.
    EXPECT_EQ(sets[0].body, "&id=101%2C102%2C103%2C&name=&group_id=7");
    // The single move sends device 101's own group, 9.
    EXPECT_EQ(sets[1].body, "&id=101&name=&group_id=9");
    // The name goes as UTF-8, whole, even where code page 936 has no place for a character.
    EXPECT_EQ(sets[2].body, "&id=102&name=%E5%90%8D%20%F0%9F%98%80&groups=%E5%90%8D%20%F0%9F%98%80");
    EXPECT_EQ(service.devices().of(kName)[1].name, "名 \U0001F600");
    // The service now holds the new name for 102, and group 7 for 103 from the batch move.
    EXPECT_EQ(service.devices().of(kName)[2].groupId, "7");

    // Refused: the service's text for a move, the page's own for a rename; a lost request: no box.
    service.devices().set(kName, {});
    // Two answers are queued for the two refused calls; the failed transfer shows no box, so no
    // answer is left over.
    for (int i = 0; i < 2; ++i) win::hooks::QueueAnswer(win::hooks::Kind::MessageBox, {win::IDOK, L""});
    manager.MoveDeviceToGroup(0);
    manager.RenameDevice(0);
    service.injectFailure(testservice::Failure::Status(500, "down", "/api/qvt/front_device_set"));
    manager.MoveDeviceToGroup(0);

    auto shown = win::hooks::TakeShown();
    win::hooks::Enable(false);
    std::vector<std::wstring> texts;
    for (const auto& box : shown) {
        // Every box has the same title and the window as its owner; in order, the texts are three
        // successes, the service's refusal text for the move, and the page's own failure text for
        // the rename.
        EXPECT_EQ(box.title, L"提示");
        EXPECT_EQ(box.owner, window.hwnd());
        texts.push_back(box.text);
    }
    EXPECT_EQ(texts,
              (std::vector<std::wstring>{L"保存设备分组成功！", L"保存设备分组成功！", L"保存设备名称成功！",
                                         L"设备不存在", L"保存设备名称失败！请刷新重试。"}));
}

TEST_F(DeviceActions, DevicesOfADeletedGroupLeaveItInOneRequestWithOneBox) {
    int argc = 1;
    char name[] = "test_skydesk_service";
    char* argv[] = {name, nullptr};
    win::GuiApplication gui(argc, argv);
    win::hooks::Enable(true);
    win::hooks::TakeShown();
    // Device 102 sits in group 4, while 101 and 103 sit in group 7.
    service.devices().updateDevices(kName, [](DeviceRecord& d) { d.groupId = d.id == "102" ? "4" : "7"; });
    win::hooks::QueueAnswer(win::hooks::Kind::MessageBox, {win::IDOK, L""});
    manager.MoveDevicesOutOfGroup(reinterpret_cast<intptr_t>(new std::wstring(L"101,103,")));
    // Nothing to move: no request, no box; a lost request: no box.
    manager.MoveDevicesOutOfGroup(reinterpret_cast<intptr_t>(new std::wstring()));
    service.injectFailure(testservice::Failure::Status(500, "down", "/api/qvt/front_device_set"));
    manager.MoveDevicesOutOfGroup(reinterpret_cast<intptr_t>(new std::wstring(L"102,")));

    const auto sets = service.requestsTo("/api/qvt/front_device_set");
    // The two requests are the move of 101 and 103 and the failed one for 102; the empty list sent
    // no request.
    ASSERT_EQ(sets.size(), 2u);
    // Leaving a group sends an empty group_id for all the listed ids in one request.
    EXPECT_EQ(sets[0].body, "&id=101%2C103%2C&name=&group_id=");
    const auto listed = service.devices().of(kName);
    EXPECT_EQ(listed[0].groupId, "");
    // Device 102 keeps group 4, because its move failed at the transfer.
    EXPECT_EQ(listed[1].groupId, "4");
    EXPECT_EQ(listed[2].groupId, "");
    const auto shown = win::hooks::TakeShown();
    win::hooks::Enable(false);
    // Only the successful move showed a box.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"保存设备分组成功！");
    EXPECT_EQ(shown[0].title, L"提示");
}

}  // namespace

namespace {

// --- Uploads --------------------------------------------------------------------------------------

class Uploads : public DeviceActions {
protected:
    void SetUp() override {
        DeviceActions::SetUp();
        // Uploads go to their own port on the test service; holding the variable in an optional
        // ties its lifetime to the fixture.
        uploadPort.emplace("SKYDESK_UPLOAD_PORT", std::to_string(service.uploadPort()));
        std::string bytes;
        // 300000 bytes of (i*7) cut to char, so the content sent can be compared byte for byte.
        for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
        testsupport::WriteAll(file, bytes);
        content = bytes;
    }

    // Values of one message kind with one code, in arrival order; for the progress messages these
    // are percentages.
    std::vector<win::LPARAM> Progress(win::UINT message, win::WPARAM code) const {
        std::vector<win::LPARAM> out;
        for (const Result& r : Of(message))
            if (r.code == code) out.push_back(r.value);
        return out;
    }

    std::optional<testsupport::ScopedEnv> uploadPort;
    // The name holds non-ASCII letters and parentheses, both of which the upload name rule
    // accepts.
    std::string file = data.path() + "文件(1).bin";
    std::string content;
};

TEST_F(Uploads, OneDeviceGetsTheFileWithItsProgress) {
    // A single-device upload reads its path from that device's m_sUploadPath.
    manager.m_vecDevices[1].m_sUploadPath = Utf8ToWString(file);
    Run(&CClientManager::UploadFileToDevice, 1);
    const auto uploads = service.requestsTo("/api/qvt/front_device_file_upload");
    ASSERT_EQ(uploads.size(), 1u);
    // The request reached the upload port named in SKYDESK_UPLOAD_PORT.
    EXPECT_EQ(uploads[0].listenerPort, service.uploadPort());
    // The four form parts are the file's bytes, its bare name without the folder, the device id
    // 102 and the is_app flag 0.
    ASSERT_EQ(uploads[0].parts.size(), 4u);
    EXPECT_EQ(uploads[0].parts[0].name, "content");
    EXPECT_EQ(uploads[0].parts[0].content, content);
    EXPECT_EQ(uploads[0].parts[1].content, "文件(1).bin");
    EXPECT_EQ(uploads[0].parts[2].content, "102");
    EXPECT_EQ(uploads[0].parts[3].content, "0");
    // Progress for one device comes under its own message, with the device index 1 as code,
    // running from 0 to 100.
    const std::vector<win::LPARAM> progress = Progress(WM_API_DEVICE_UPLOAD_PROGRESS, 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    const Result last = window.results().back();
    EXPECT_EQ(last.message, WM_API_DEVICE_UPLOAD);
    EXPECT_EQ(last.code, kUploadDone);
    EXPECT_EQ(last.value, 1);
}

TEST_F(Uploads, SelectedDevicesGetOneUploadAndItsResultSaysSo) {
    manager.m_vecDevices[0].m_bSelected = true;
    manager.m_vecDevices[2].m_bSelected = true;
    // A batch takes the file path as a heap string, not from a device record.
    Run(&CClientManager::UploadFileToDevices, reinterpret_cast<intptr_t>(new std::string(file)));
    const auto uploads = service.requestsTo("/api/qvt/front_device_file_upload");
    ASSERT_EQ(uploads.size(), 1u);
    // One request carries every selected id, each followed by a comma.
    EXPECT_EQ(uploads[0].parts[2].content, "101,103,");
    EXPECT_EQ(uploads[0].parts[3].content, "0");
    const std::vector<win::LPARAM> progress = Progress(WM_API_DEVICE_UPLOAD, kBatchUploadProgress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(window.results().back().code, kUploadDone);
    // A batch result carries -1, as no single index applies.
    EXPECT_EQ(window.results().back().value, -1);

    // Nothing selected: refused without a request, not sent to the cloud disk.
    for (DeviceInfo& device : manager.m_vecDevices) device.m_bSelected = false;
    Run(&CClientManager::UploadFileToDevices, reinterpret_cast<intptr_t>(new std::string(file)));
    // The request count stays at 1, and the failure also carries -1.
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_file_upload").size(), 1u);
    EXPECT_EQ(window.results().back().code, kUploadFailed);
    EXPECT_EQ(window.results().back().value, -1);
}

TEST_F(Uploads, RefusedUploadIsShownOnceThenReported) {
    int argc = 1;
    char name[] = "test_skydesk_service";
    char* argv[] = {name, nullptr};
    win::GuiApplication gui(argc, argv);
    win::hooks::Enable(true);
    win::hooks::TakeShown();
    // With no devices on the service, the upload is refused.
    service.devices().set(kName, {});
    manager.m_vecDevices[0].m_sUploadPath = Utf8ToWString(file);
    win::hooks::QueueAnswer(win::hooks::Kind::MessageBox, {win::IDOK, L""});
    // The box has been answered when the result arrives.
    std::vector<win::hooks::Shown> shown;
    // Taking the boxes inside the callback captures them at the moment the upload's result
    // arrives; the empty check afterwards proves that no box came later.
    window.OnResult([&](const Result& r) {
        if (r.message == WM_API_DEVICE_UPLOAD) shown = win::hooks::TakeShown();
    });
    // Called directly on this thread instead of through Run.
    manager.UploadFileToDevice(0);
    window.OnResult(nullptr);
    EXPECT_TRUE(win::hooks::TakeShown().empty());
    win::hooks::Enable(false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, L"错误");
    EXPECT_EQ(shown[0].text, L"设备不存在");
    EXPECT_EQ(shown[0].owner, window.hwnd());
    EXPECT_EQ(window.results().back().code, kUploadFailed);
    EXPECT_EQ(window.results().back().value, 0);
}

TEST_F(Uploads, CloudUploadSendsTheRowsFileThenEndsTheRowThenReports) {
    dui::CControlUI row;
    // The row's user data holds the file path; the row's address is the job's parameter, and it
    // comes back as the progress code and as the final value.
    row.SetUserData(Utf8ToWString(file));
    const auto rowParam = reinterpret_cast<intptr_t>(&row);
    Run(&CClientManager::UploadCloudFile, rowParam);
    const auto uploads = service.requestsTo("/api/qvt/front_device_file_upload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].listenerPort, service.uploadPort());
    ASSERT_EQ(uploads[0].parts.size(), 4u);
    EXPECT_EQ(uploads[0].parts[0].content, content);
    EXPECT_EQ(uploads[0].parts[1].content, "文件(1).bin");
    EXPECT_EQ(uploads[0].parts[2].name, "id");
    EXPECT_EQ(uploads[0].parts[2].content, "");  // the cloud disk
    EXPECT_EQ(uploads[0].parts[3].name, "is_app");
    EXPECT_EQ(uploads[0].parts[3].content, "0");

    // Progress for the row from 0 to 100, then the row's end, then the result: nothing after.
    const std::vector<Result> results = window.results();
    // At least two progress values, then the row's end, then the final result.
    ASSERT_GE(results.size(), 4u);
    std::vector<win::LPARAM> progress;
    // The last two results are the row's end and the final one, so the loop stops before them;
    // every earlier progress message must name this row.
    for (size_t i = 0; i + 2 < results.size(); ++i) {
        if (results[i].message != WM_API_CLOUD_UPLOAD_PROGRESS) continue;
        EXPECT_EQ(results[i].code, static_cast<win::WPARAM>(rowParam));
        progress.push_back(results[i].value);
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    const Result& end = results[results.size() - 2];
    EXPECT_EQ(end.message, WM_API_CLOUD_UPLOAD_PROGRESS);
    EXPECT_EQ(end.code, static_cast<win::WPARAM>(rowParam));
    EXPECT_EQ(end.value, kUploadRowDone);
    EXPECT_EQ(results.back().message, WM_API_CLOUD_UPLOAD);
    EXPECT_EQ(results.back().code, kCloudUploadDone);
    EXPECT_EQ(results.back().value, rowParam);
    // No device upload was reported.
    EXPECT_TRUE(Of(WM_API_DEVICE_UPLOAD).empty());
    EXPECT_TRUE(Of(WM_API_DEVICE_UPLOAD_PROGRESS).empty());
}

TEST_F(Uploads, RefusedCloudUploadShowsItsBoxThenEndsTheRowAndFails) {
    win::hooks::Enable(true);
    win::hooks::TakeShown();
    service.answer("/api/qvt/front_device_file_upload",
                   testservice::JsonReply(testservice::Envelope(false, "云空间不足")), true);
    dui::CControlUI row;
    row.SetUserData(Utf8ToWString(file));
    // A row with no user data, and so with no file.
    dui::CControlUI empty;
    // The box is shown before the row ends.
    std::vector<size_t> boxesAtRowEnd;
    // At each row end, the callback counts the boxes shown since the last count: 1 for the refused
    // upload and 0 for the rows that send nothing.
    window.OnResult([&](const Result& r) {
        if (r.message == WM_API_CLOUD_UPLOAD_PROGRESS && r.value == kUploadRowDone)
            boxesAtRowEnd.push_back(win::hooks::TakeShown().size());
    });
    Run(&CClientManager::UploadCloudFile, reinterpret_cast<intptr_t>(&row));
    // A row without a file, or none: nothing is sent, the row still ends.
    Run(&CClientManager::UploadCloudFile, reinterpret_cast<intptr_t>(&empty));
    Run(&CClientManager::UploadCloudFile, 0);
    window.OnResult(nullptr);
    win::hooks::Enable(false);
    EXPECT_EQ(boxesAtRowEnd, (std::vector<size_t>{1, 0, 0}));
    // Only the row that holds a file sent a request.
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_file_upload").size(), 1u);
    const auto results = Of(WM_API_CLOUD_UPLOAD);
    ASSERT_EQ(results.size(), 3u);
    for (const Result& r : results) EXPECT_EQ(r.code, kCloudUploadFailed);
    EXPECT_EQ(results[0].value, reinterpret_cast<intptr_t>(&row));
    EXPECT_EQ(results[1].value, reinterpret_cast<intptr_t>(&empty));
    // Each failure carries its row's address, and 0 for the call made with no row.
    EXPECT_EQ(results[2].value, 0);

    // Refused because the session ended: no box from the job; the window is told, so that it
    // asks the user to sign in again, before the row ends.
    service.expireSessions();
    win::hooks::Enable(true);
    win::hooks::TakeShown();
    Run(&CClientManager::UploadCloudFile, reinterpret_cast<intptr_t>(&row));
    EXPECT_TRUE(win::hooks::TakeShown().empty());
    win::hooks::Enable(false);
    const auto ended = Of(WM_API_SESSION_ENDED);
    ASSERT_EQ(ended.size(), 1u);
    // The session-ended message carries the service's -1000 as its text.
    EXPECT_EQ(ended[0].text, L"-1000");
    EXPECT_EQ(Of(WM_API_CLOUD_UPLOAD).back().code, kCloudUploadFailed);
}

TEST(UploadFileName, FollowsTheNameRule) {
    const struct {
        std::wstring path;
        bool ok;
    } cases[] = {
        {L"a.txt", true},
        {L"/home/u/游戏(2)[v1]@x_y-z.apk", true},
        {L"C:\\files\\a.b", true},
        {L"/home/u/a b.txt", false},  // space
        {L"a+b.txt", false},
        {L"a%b", false},
        {std::wstring(50, L'x'), true},
        {std::wstring(51, L'x'), false},
        {L"/" + std::wstring(50, L'x'), true},
        {L"", false},
        {L"/home/u/", false},
        {std::wstring(1, wchar_t(0x4E00)), true},
        {std::wstring(1, wchar_t(0x9FA5)), true},
        {std::wstring(1, wchar_t(0x4DFF)), false},
        {std::wstring(1, wchar_t(0x9FA6)), false},
        {std::wstring(1, wchar_t(0xF900)), true},
        {std::wstring(1, wchar_t(0xFA2D)), true},
        {std::wstring(1, wchar_t(0xF8FF)), false},
        {std::wstring(1, wchar_t(0xFA2E)), false},
        {L"名\U0001F600", false},
        {L"全角（1）", false},
    };
    // Beyond ASCII letters, digits and ()[]@_-. the rule accepts 0x4E00 to 0x9FA5 and 0xF900 to
    // 0xFA2D, ends included; the code points just outside them, an emoji, full-width parentheses,
    // space, + and % all fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(WStringToUtf8(c.path));
        EXPECT_EQ(IsUploadFileName(c.path), c.ok);
    }
}

}  // namespace
