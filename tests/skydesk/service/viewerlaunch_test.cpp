/*
 * Tests how viewer launches build Player's command line and Tilewall's list text, then drive
 * CClientManager::PlayDevice and PlayDevices against the local test service and a fake viewer
 * program. The ViewerLaunch fixture signs in, loads four devices and points the viewer folder at
 * the fake program, which writes what it received to the file named by FAKE_VIEWER_RECORD; tests
 * read that record back line by line. Each launch reports WM_API_PLAY results (a code and a device
 * index) to a result window, and the tests compare their order and count. Some tests run the job
 * on its own thread and reorder the list or close the viewer from the test thread meanwhile.
 */
#include "skydesk/service/viewerlaunch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/folders.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/testhooks.h"
#include "platform/win/commandline.h"
#include "platform/win/filemapping.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/sessionfixture.h"
#include "tests/support/waitfor.h"

namespace {

using testservice::DeviceRecord;
using testsupport::ReadAll;
using testsupport::Result;
using testsupport::ScopedEnv;

// The service path that answers play-address requests: tests check its request bodies and inject
// delays or failures on it alone.
constexpr const char* kPlayPath = "/api/qvt/front_device_play_url";

// Waits for a condition that a viewer process or a job makes true; false only when it never
// comes (a broken launch), so the test fails instead of hanging.
template <class Pred>
bool Eventually(Pred done) {
    // Defers to the shared wait helper, so every test in the file gives up after the same time.
    return testsupport::WaitFor(done);
}

// Splits on '\n' without keeping a trailing empty piece: "x\ny\n" ends with start at 4 == size,
// giving {"x","y"}; "a\n\nb" keeps the empty middle line; empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Keeps only WM_API_PLAY results as (code, value) pairs in arrival order, so expectations check
// both the sequence and that nothing extra was reported.
std::vector<std::pair<win::WPARAM, win::LPARAM>> Plays(const std::vector<Result>& results) {
    std::vector<std::pair<win::WPARAM, win::LPARAM>> out;
    for (const Result& r : results)
        if (r.message == WM_API_PLAY) out.emplace_back(r.code, r.value);
    return out;
}

// Joining the program path with Player's arguments and splitting the result again must give back
// each argument exactly, for names with blanks, quotes, trailing backslashes, tabs, non-BMP
// characters and none at all.
TEST(PlayerCommandLine, EveryArgumentSplitsBackUnchanged) {
    const std::wstring names[] = {L"plain",      L"two words", L"say \"hi\" now",   L"trail\\",
                                  L"a\\\"b\\\\", L"",          L"三号\t \U0001F600"};
    UserInfo user;
    user.m_sId = "u-1";
    for (const std::wstring& name : names) {
        // The session "-" and an empty one are both tried, so an empty argument must also survive
        // the round trip.
        for (const std::wstring session : {L"-", L""}) {
            DeviceInfo device;
            device.m_sDeviceName = name;
            device.m_sDeviceId = L"77";
            device.m_sPadCode = L"PAD 7";
            std::vector<std::wstring> argv{L"/opt/sky desk/Player"};
            for (const std::wstring& a : PlayerArguments(device, user, session)) argv.push_back(a);
            // 14 is the program path plus 13 arguments; checking the count first makes a changed
            // argument list fail here instead of in the comparison.
            ASSERT_EQ(argv.size(), 14u);
            EXPECT_EQ(win::SplitCommandLine(win::JoinCommandLine(argv)), argv) << win::JoinCommandLine(argv);
        }
    }
}

// Arguments 11 and 12 carry the device's adb port and keep flag only when the user's permission
// allows them; otherwise each is "0" whatever the device says.
TEST(PlayerCommandLine, PermissionsDecideTheAdbPortAndKeepAlive) {
    DeviceInfo device;
    device.m_sAdbPort = L"5555";
    device.m_sKeepPlay = L"1";
    UserInfo user;
    for (bool adb : {false, true}) {
        for (bool keep : {false, true}) {
            user.m_bAdbAllowed = adb;
            user.m_bKeepPlay = keep;
            const std::vector<std::wstring> args = PlayerArguments(device, user, L"-");
            EXPECT_EQ(args[11], adb ? L"5555" : L"0");
            EXPECT_EQ(args[12], keep ? L"1" : L"0");
        }
    }
}

TEST(WallfeedText, PortsMustBeStreamPorts) {
    DeviceInfo device;
    // Each of these is refused: empty, zero, above 65535, trailing letters, a leading blank, a
    // sign, too many digits.
    for (const wchar_t* port : {L"", L"0", L"65536", L"80a", L" 80", L"-1", L"123456"}) {
        device.m_sPort = port;
        EXPECT_FALSE(WallfeedText({device, device}, L"s", L"u", false).has_value()) << port;
    }
    // Refused even though its value is in range: a leading zero is not accepted.
    device.m_sPort = L"065535";
    EXPECT_FALSE(WallfeedText({device}, L"s", L"u", false).has_value());
    device.m_sPort = L"65535";
    EXPECT_EQ(
        *WallfeedText({device}, L"s\n", L"u", true),
        R"([{"SessionID":"s\u000a","UserID":"u","PadCode":"","PadID":"","PadName":"","Ip":"","Keep":"1","Port":65535}])");
}

class ViewerLaunch : public testsupport::SessionFixture {
protected:
    // Four devices with ids 101 to 104 and ports 5001 to 5004; the names carry a quote, a
    // backslash and a blank so that escaping on the command line and in JSON is exercised.
    void SetUp() override {
        SessionFixture::SetUp();
        manager.m_userInfo.m_sId = "u-42";
        manager.m_sViewerFolder = FAKE_VIEWER_FOLDER;
        devices = {Device("101", "一号", "5001"), Device("102", "名\"x\\y", "5002"),
                   Device("103", "三 号", "5003"), Device("104", "四号", "5004")};
        service.devices().set(kName, devices);
        SignIn();
        Run(&CClientManager::GetDeviceList, 0, JobList::Devices);
        ASSERT_EQ(manager.m_vecDevices.size(), 4u);
        // Leaves the result window without a hook; tests that must act on a result install their
        // own.
        window.OnResult(nullptr);
    }

    static DeviceRecord Device(const std::string& id, const std::string& name, const std::string& port) {
        DeviceRecord d;
        d.id = id;
        d.name = name;
        // The pad code becomes "PAD" plus the id, e.g. "PAD102", the first argument Player
        // receives.
        d.sn = "PAD" + id;
        d.playHost = "127.0.0.1";
        d.playPort = port;
        // Kept apart from playHost, so a test can tell whether a launch wrote its play address
        // back over the listed device's own address.
        d.ip = "10.0.0." + id;
        return d;
    }

    std::string Record() const { return ReadAll(record); }
    std::vector<Result> PlayResults() const {
        std::vector<Result> out;
        for (const Result& r : window.results())
            if (r.message == WM_API_PLAY) out.push_back(r);
        return out;
    }

    std::vector<DeviceRecord> devices;
    // Declared before recordEnv so the path exists when recordEnv is built from it.
    std::string record = data.path() + "viewer-record";
    ScopedEnv recordEnv{"FAKE_VIEWER_RECORD", record};
};

TEST_F(ViewerLaunch, PlayerGetsTheDeviceOnItsCommandLineAndTheSessionInItsEnvironment) {
    // While the job waits in its 1180, the page refreshes the list into another order: the window
    // handle must still go to the device that is played.
    window.OnResult([this](const Result& r) {
        // Swapping entries 0 and 1 when the launch of index 1 starts moves the played device 102
        // to index 0, so the handle must follow the device and not the index.
        if (r.message == WM_API_PLAY && r.code == kPlayStarting) {
            // The job reports without the list's lock held, as the page's refresh takes it.
            auto lock = manager.LockDevices();
            std::swap(manager.m_vecDevices[0], manager.m_vecDevices[1]);
        }
    });
    // Runs the launch on its own thread because it lasts until the viewer window is closed.
    win::ThreadHandle job = StartMemberThread(&manager, &CClientManager::PlayDevice, 1);
    ASSERT_TRUE(Eventually([&] {
        auto lock = manager.LockDevices();
        return manager.m_vecDevices[0].m_bViewerOpen;
    }));
    auto lock = manager.LockDevices();
    const DeviceInfo& played = manager.m_vecDevices[0];
    EXPECT_EQ(played.m_sDeviceId, L"102");
    // The device now at index 1 (101) must not have received the viewer's state.
    EXPECT_FALSE(manager.m_vecDevices[1].m_bViewerOpen);
    EXPECT_EQ(manager.m_vecDevices[1].m_hViewer, nullptr);
    ASSERT_NE(played.m_hViewer, nullptr);
    EXPECT_EQ(win::GetWindowText(played.m_hViewer), L"fake Player");
    // What the page does to close a viewer.
    win::PostMessage(played.m_hViewer, win::WM_CLOSE, 0, 0);
    // Released before waiting, so the ending job is not kept from the list while the test blocks
    // on it.
    lock.unlock();
    win::WaitForThread(job, win::INFINITE);

    // The value stays 1, the index the job was started with, even though the device moved.
    EXPECT_EQ(Plays(window.results()),
              (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kPlayStarting, 1}, {kPlayEnded, 1}}));
    EXPECT_EQ(played.m_sPlayIp, L"127.0.0.1");
    EXPECT_EQ(played.m_sPort, L"5002");
    EXPECT_EQ(played.m_sNode, L"node-1");
    EXPECT_EQ(played.m_nLeft, 3600);
    EXPECT_EQ(played.m_sKeepPlay, L"1");
    // The play address is asked for by the device's id.
    EXPECT_EQ(service.requestsTo(kPlayPath).back().body, "&id=102");

    const std::string session = SessionId();
    ASSERT_FALSE(session.empty());
    // Thirteen argument lines in order: the session is passed as "-" on the command line and only
    // the environment line carries the real one.
    const std::vector<std::string> expected{
        "arg:PAD102", "arg:127.0.0.1", "arg:5002",     "arg:-",   "arg:u-42", "arg:1", "arg:0",
        "arg:not",    "arg:0",         "arg:名\"x\\y", "arg:102", "arg:0",    "arg:0", "env:" + session};
    EXPECT_EQ(Lines(Record()), expected);
}

// The list is refreshed again and again while a launch waits for its play address and writes it
// back: the launch stays with the device it was started for, and no job reads a list that a
// refresh has freed (the sanitizers see any overlap).
TEST_F(ViewerLaunch, RefreshesDuringALaunchLeaveItOnItsDevice) {
    // The fake viewer shows no window, so the launch ends on its own once Player exits.
    ScopedEnv noWindow("FAKE_VIEWER_NO_WINDOW", "1");
    // The refreshed list has the played device elsewhere and another one at its old index.
    const std::vector<DeviceRecord> refreshed{devices[3], Device("105", "五号", "5005"), devices[0],
                                              devices[1], devices[2]};
    service.devices().set(kName, refreshed);
    // The 300 ms delay keeps the launch waiting for its address while the refreshes below run.
    service.injectFailure(testservice::Failure::Delay(std::chrono::milliseconds(300), kPlayPath));
    win::ThreadHandle job = StartMemberThread(&manager, &CClientManager::PlayDevice, 1);
    ASSERT_TRUE(job.Valid());
    // Refreshing starts only once the request is out, so the refreshes overlap the wait and the
    // write-back.
    ASSERT_TRUE(Eventually([&] { return service.requestsTo(kPlayPath).size() == 1; }));
    int refreshes = 0;
    const auto ended = [&] {
        for (const Result& r : PlayResults())
            if (r.code == kPlayEnded) return true;
        return false;
    };
    while (!ended()) {
        Run(&CClientManager::GetDeviceList, 0, JobList::Devices);
        ++refreshes;
        // The bound turns a launch that never ends into a failure instead of an endless loop.
        ASSERT_LT(refreshes, 20000) << "the launch never ended";
    }
    ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_GE(refreshes, 1);

    EXPECT_EQ(Plays(window.results()),
              (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kPlayStarting, 1}, {kPlayEnded, 1}}));
    EXPECT_EQ(service.requestsTo(kPlayPath).back().body, "&id=102");
    const std::vector<std::string> args = Lines(Record());
    ASSERT_GE(args.size(), 11u);
    // Player still received device 102's pad code, port and id, not those of 105, which now sits
    // at index 1.
    EXPECT_EQ(args[0], "arg:PAD102");
    EXPECT_EQ(args[2], "arg:5002");
    EXPECT_EQ(args[10], "arg:102");
    auto lock = manager.LockDevices();
    // The write-back neither added nor reordered records: the list is exactly the refreshed one.
    ASSERT_EQ(manager.m_vecDevices.size(), refreshed.size());
    for (size_t i = 0; i < refreshed.size(); ++i)
        EXPECT_EQ(WStringToUtf8(manager.m_vecDevices[i].m_sDeviceId), refreshed[i].id);
}

TEST_F(ViewerLaunch, PlayerThatNeverStartsOrShowsNoWindowStillEnds) {
    struct Case {
        const char* name;
        std::string folder;
        bool noWindow;
    };
    // "missing" points at a folder without Player, so no process starts; "no window" starts the
    // fake program, which exits without showing a window.
    const Case cases[] = {{"missing", data.path(), false}, {"no window", FAKE_VIEWER_FOLDER, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ResultWindow fresh;
        // A fresh result window for each case keeps its results apart from the previous case.
        manager.m_hWnd = fresh.hwnd();
        manager.m_sViewerFolder = c.folder;
        std::optional<ScopedEnv> noWindow;
        if (c.noWindow) noWindow.emplace("FAKE_VIEWER_NO_WINDOW", "1");
        Run(&CClientManager::PlayDevice, 2);
        EXPECT_EQ(Plays(fresh.results()),
                  (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kPlayStarting, 2}, {kPlayEnded, 2}}));
        EXPECT_FALSE(manager.m_vecDevices[2].m_bViewerOpen);
        EXPECT_EQ(manager.m_vecDevices[2].m_hViewer, nullptr);
        // The record exists only when a process actually ran.
        EXPECT_EQ(platform::FileExists(record), c.noWindow);
    }
}

// Skydesk starts the viewers from its own folder, wherever it was put: blanks, double quotes and
// backslashes in that folder's path must not keep Player from starting.
TEST_F(ViewerLaunch, PlayerStartsFromAFolderOfAnyName) {
    ScopedEnv noWindow{"FAKE_VIEWER_NO_WINDOW", "1"};
    for (const char* name : {"sky desk", "sky \"desk\" 2", "a\\ \"b\\\" c"}) {
        SCOPED_TRACE(name);
        const std::string folder = data.path() + name + "/";
        // Each name is different, so mkdir meets no existing folder.
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // A link to the fake Player placed inside the oddly named folder.
        ASSERT_EQ(symlink(FAKE_VIEWER_FOLDER "Player", (folder + "Player").c_str()), 0);
        testsupport::ResultWindow fresh;
        manager.m_hWnd = fresh.hwnd();
        manager.m_sViewerFolder = folder;
        Run(&CClientManager::PlayDevice, 2);
        EXPECT_EQ(Plays(fresh.results()),
                  (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kPlayStarting, 2}, {kPlayEnded, 2}}));
        const std::vector<std::string> lines = Lines(Record());
        ASSERT_GE(lines.size(), 11u);
        EXPECT_EQ(lines[0], "arg:PAD103");
        // Index 2 is device 103, whose name contains a blank.
        EXPECT_EQ(lines[9], "arg:三 号");
        // Removed so the next case reads only its own record.
        unlink(record.c_str());
    }
}

TEST_F(ViewerLaunch, RefusedPlayAddressStartsNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        win::WPARAM code;
    };
    // Each case makes the play address unavailable differently; each must report one result with
    // its code and start no process.
    const Case cases[] = {
        {"unknown device", [&] { service.devices().set(kName, {}); }, kPlayFailed},
        {"ok without payload",
         [&] {
             service.injectFailure(
                 testservice::Failure::NotJson(R"({"status":true,"message":"x"})", kPlayPath));
         },
         kPlayFailed},
        {"transfer failed", [&] { service.injectFailure(testservice::Failure::Status(500, "x", kPlayPath)); },
         kPlayFailed},
        {"sign-in expired", [&] { service.expireSessions(); }, kPlaySignInExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        testsupport::ResultWindow fresh;
        manager.m_hWnd = fresh.hwnd();
        Run(&CClientManager::PlayDevice, 3);
        EXPECT_EQ(Plays(fresh.results()), (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{c.code, 3}}));
        EXPECT_FALSE(platform::FileExists(record));
    }
}

TEST_F(ViewerLaunch, TilewallReadsTheClickedDeviceFirstAndTheBlockIsClearedAfterIt) {
    manager.m_userInfo.m_bKeepPlay = true;
    // Three devices selected, with index 1 as the clicked one.
    for (int i : {0, 1, 2}) manager.m_vecDevices[i].m_bSelected = true;
    win::ThreadHandle job = StartMemberThread(&manager, &CClientManager::PlayDevices, 1);
    ASSERT_TRUE(Eventually([&] { return manager.m_hTilewall.load() != nullptr; }));
    // Ids are sent in list order, each followed by an encoded comma, including the last.
    EXPECT_EQ(service.requestsTo(kPlayPath).back().body, "&id=101%2C102%2C103%2C");

    // A second multi-device launch while Tilewall runs does nothing and says nothing.
    const size_t requests = service.requestCount();
    const size_t results = window.results().size();
    // The block held by the running Tilewall stops this second launch before any request or
    // result.
    Run(&CClientManager::PlayDevices, 0);
    EXPECT_EQ(service.requestCount(), requests);
    EXPECT_EQ(window.results().size(), results);

    // The block is the user's alone while it holds the session.
    {
        auto held = win::OpenFileMapping(win::FILE_MAP_READ, kWallfeedName);
        ASSERT_NE(held, nullptr);
        struct stat st {};
        ASSERT_EQ(fstat(held->Fd(), &st), 0);
        // The list block is readable and writable by its owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // Closing Tilewall's window ends the job, which then clears m_hTilewall.
    win::PostMessage(manager.m_hTilewall.load(), win::WM_CLOSE, 0, 0);
    win::WaitForThread(job, win::INFINITE);
    EXPECT_EQ(manager.m_hTilewall.load(), nullptr);
    // The start is reported with the clicked index, the end with -1.
    EXPECT_EQ(Plays(window.results()),
              (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kPlayStarting, 1}, {kPlayEnded, -1}}));

    const std::string session = SessionId();
    auto entry = [&](const std::string& id, const std::string& name) {
        // The port is "500" followed by the id's last digit: "101".substr(2) is "1", giving 5001.
        return R"({"SessionID":")" + session + R"(","UserID":"u-42","PadCode":"PAD)" + id + R"(","PadID":")" +
               id + R"(","PadName":")" + name + R"(","Ip":"127.0.0.1","Keep":"1","Port":500)" + id.substr(2) +
               "}";
    };
    // The clicked device 102 comes first, then the others in list order; its name appears with the
    // quote and backslash escaped.
    const std::string expected =
        "[" + entry("102", "名\\\"x\\\\y") + "," + entry("101", "一号") + "," + entry("103", "三 号") + "]";
    const std::vector<std::string> lines = Lines(Record());
    ASSERT_EQ(lines.size(), 2u);
    // Tilewall gets no session in its environment; the session reaches it only through the list
    // text it reads from the block.
    EXPECT_EQ(lines[0], "env-unset");
    EXPECT_EQ(lines[1], "wallfeed:" + expected);
    // The list text holds the session: once Tilewall has ended it is gone from the block.
    auto mapping = win::OpenFileMapping(win::FILE_MAP_READ, kWallfeedName);
    ASSERT_NE(mapping, nullptr);
    win::MappedView view = win::MapViewOfFile(*mapping, win::FILE_MAP_READ);
    ASSERT_NE(view.Data(), nullptr);
    const auto* bytes = static_cast<const unsigned char*>(view.Data());
    // Every byte of the block is zero once Tilewall has ended.
    EXPECT_TRUE(std::all_of(bytes, bytes + view.Size(), [](unsigned char b) { return b == 0; }));
    // The records of the list keep their own addresses: Tilewall worked on copies.
    EXPECT_EQ(manager.m_vecDevices[1].m_sIp, L"10.0.0.102");
}

TEST_F(ViewerLaunch, TilewallLaunchFailsBeforeAnyProcessOnABadReply) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case spoils the reply for the selected devices 101 and 103; the "50x" port belongs to
    // 103.
    const Case cases[] = {
        {"fewer addresses than devices", [&] { service.devices().shortenPlayReplies(true); }},
        {"a port that is no port",
         [&] {
             service.devices().shortenPlayReplies(false);
             devices[2].playPort = "50x";
             service.devices().set(kName, devices);
         }},
        {"refused", [&] { service.expireSessions(); }},
    };
    manager.m_vecDevices[0].m_bSelected = true;
    manager.m_vecDevices[2].m_bSelected = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        testsupport::ResultWindow fresh;
        manager.m_hWnd = fresh.hwnd();
        // Each case must end with a single failure at -1 and no record, so the reply is checked
        // before any process starts.
        Run(&CClientManager::PlayDevices, -1);
        EXPECT_EQ(Plays(fresh.results()),
                  (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kPlayFailed, -1}}));
        EXPECT_FALSE(platform::FileExists(record));
    }
}

TEST_F(ViewerLaunch, TilewallBoxesForTooFewDevicesAndAMissingProgram) {
    int argc = 1;
    char name[] = "test_skydesk_service";
    char* argv[] = {name, nullptr};
    // A real GUI application with hooks, so message boxes are recorded and answered instead of
    // blocking.
    win::GuiApplication gui(argc, argv);
    win::hooks::Enable(true);
    // Empties the record of shown boxes so only this test's boxes are counted.
    win::hooks::TakeShown();

    // One selected: only the box and 1180; nothing is asked of the service.
    manager.m_vecDevices[3].m_bSelected = true;
    const size_t requests = service.requestCount();
    // The queued OK lets the box return at once.
    win::hooks::QueueAnswer(win::hooks::Kind::MessageBox, {win::IDOK, L""});
    // Called directly on the test thread; with one device selected it shows a box and reports only
    // the start at 3.
    manager.PlayDevices(3);
    EXPECT_EQ(service.requestCount(), requests);
    EXPECT_EQ(Plays(window.results()),
              (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kPlayStarting, 3}}));

    // Two selected and no Tilewall to start.
    manager.m_vecDevices[0].m_bSelected = true;
    // A folder without Tilewall, so creating the process fails after the start is reported.
    manager.m_sViewerFolder = data.path();
    win::hooks::QueueAnswer(win::hooks::Kind::MessageBox, {win::IDOK, L""});
    manager.PlayDevices(-1);
    EXPECT_EQ(Plays(window.results()), (std::vector<std::pair<win::WPARAM, win::LPARAM>>{
                                           {kPlayStarting, 3}, {kPlayStarting, -1}, {kPlayEnded, -1}}));

    auto shown = win::hooks::TakeShown();
    win::hooks::Enable(false);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, L"至少选中2个设备！");
    EXPECT_EQ(shown[0].title, L"提示");
    // The box is owned by the result window the manager reports to.
    EXPECT_EQ(shown[0].owner, window.hwnd());
    EXPECT_EQ(shown[1].text, L"创建进程失败！");
    EXPECT_EQ(manager.m_hTilewall.load(), nullptr);
}

}  // namespace
