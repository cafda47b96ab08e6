// Device direct connect from Skydesk against the test service and an adb stand-in: a real program,
// built as "android/adb" beside the suite, that writes down its arguments and answers with the
// text each case gives it. Boxes are recorded by the platform's test hooks.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/adbprefix.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/testhooks.h"
#include "skydesk/service/helpers.h"
#include "tests/common/adb/fakeadbcalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/sessionfixture.h"
#include "tests/support/waitfor.h"

namespace {

namespace hooks = win::hooks;
using Calls = std::vector<std::vector<std::string>>;
using testservice::DeviceRecord;
using testsupport::ScopedEnv;

constexpr const char* kPlayPath = "/api/qvt/front_device_play_url";

class AdbJobs : public testsupport::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // Commands go to an adb that already runs: a real server started elsewhere on the
        // machine would answer instead of the stand-in. The other suites' adb programs end soon.
        if (!testsupport::WaitFor([] { return RunningAdbFolders().empty(); }))
            GTEST_SKIP() << "an adb of this user runs on the machine";
        for (const char* id : {"101", "102"}) {
            DeviceRecord d;
            d.id = id;
            d.ip = "127.0.0.3";        // the device list's address: never the one adb gets
            d.playHost = "127.0.0.2";  // the play address's host
            d.adbPort = "5555";
            devices.push_back(d);
        }
        service.devices().set(kName, devices);
        SignIn();
        Run(&CClientManager::GetDeviceList, 0, JobList::Devices);
        ASSERT_EQ(manager.m_vecDevices.size(), 2u);
        manager.m_userInfo.m_bAdbAllowed = true;
        hooks::Enable(true);
        hooks::TakeShown();
    }
    void TearDown() override { hooks::Enable(false); }

    // What adb was called with since the last look, one argument vector per call.
    Calls TakeCalls() const {
        Calls calls = fakeadb::ReadCalls(callsFile);
        std::remove(callsFile.c_str());
        return calls;
    }

    void ExpectOneBox(const std::wstring& text, const std::wstring& title, win::HWND owner) {
        const auto shown = hooks::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, hooks::Kind::MessageBox);
        EXPECT_EQ(shown[0].text, text);
        EXPECT_EQ(shown[0].title, title);
        EXPECT_EQ(shown[0].owner, owner);
    }

    std::vector<DeviceRecord> devices;
    std::string callsFile = data.path() + "calls";
    ScopedEnv record{"FAKE_ADB_RECORD", callsFile};
    ScopedEnv connectAnswer{"FAKE_ADB_CONNECT", "connected to 127.0.0.2:5555\n"};
    ScopedEnv devicesAnswer{"FAKE_ADB_DEVICES", std::nullopt};
    ScopedEnv gate{"FAKE_ADB_GATE", std::nullopt};
};

TEST_F(AdbJobs, ConnectAsksForThePlayAddressThenDisconnectsThenConnectsToIt) {
    // adb has not been called when the play address is asked for.
    std::vector<size_t> adbCallsAtRequest;
    service.route(kPlayPath, true, [&](const testservice::Call& call) {
        adbCallsAtRequest.push_back(TakeCalls().size());
        EXPECT_EQ(call.request.body, "&id=102");
        return testservice::JsonReply(testservice::PayloadEnvelope(
            R"({"node":"n","room":"r","ip":"127.0.0.2","port":"7000","left":5,"keep_play":"1"})"));
    });
    Run(&CClientManager::AdbConnectDevice, 1);
    EXPECT_EQ(adbCallsAtRequest, std::vector<size_t>{0});
    EXPECT_EQ(TakeCalls(), (Calls{{"disconnect"}, {"connect", "127.0.0.2:5555"}}));
    ExpectOneBox(L"设备直连成功！", L"设备直连", window.hwnd());
    // The play address was read into the device's record.
    EXPECT_EQ(manager.m_vecDevices[1].m_sPlayIp, L"127.0.0.2");
    EXPECT_EQ(manager.m_vecDevices[1].m_sPort, L"7000");
}

TEST_F(AdbJobs, ConnectAnswersBecomeBoxTexts) {
    const struct {
        const char* output;
        std::wstring text;
    } cases[] = {
        {"already connected to 127.0.0.2:5555\n", L"设备已直连！"},
        {"connected to 127.0.0.2:5555\n", L"设备直连成功！"},
        {"failed to connect to '127.0.0.2:5555': Connection refused\n", L"设备直连失败！"},
        {"unable to connect: 设备忙\n", L"unable to connect: 设备忙\n"},
        {"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ScopedEnv answer("FAKE_ADB_CONNECT", c.output);
        Run(&CClientManager::AdbConnectDevice, 0);
        ExpectOneBox(c.text, L"设备直连", window.hwnd());
        EXPECT_EQ(TakeCalls(), (Calls{{"disconnect"}, {"connect", "127.0.0.2:5555"}}));
    }
}

TEST_F(AdbJobs, NoPlayAddressShowsWhyAndRunsNoAdb) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::wstring text;
    } cases[] = {
        {"refused", [&] { service.devices().set(kName, {}); }, L"设备不存在"},
        {"no payload",
         [&] { service.answer(kPlayPath, testservice::JsonReply(testservice::Envelope(true, "ok")), true); },
         L"解析设备数据错误！请重试。"},
        // Shown as the service sent it: this box does not turn it into the sign-in page.
        {"session expired", [&] { service.expireSessions(); }, L"-1000"},
        {"no service", [&] { service.setRefusing(true); }, L"请求错误，请检查网络连接或尝试重启软件。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Run(&CClientManager::AdbConnectDevice, 0);
        ExpectOneBox(c.text, L"设备直连", window.hwnd());
        EXPECT_TRUE(TakeCalls().empty());
    }
    service.setRefusing(false);
}

TEST_F(AdbJobs, HostileAddressesNeverReachAdb) {
    const std::pair<const char*, const char*> addresses[] = {
        {"127.0.0.4 shell rm", "5555"},
        {"-L", "5555"},
        {"127.0.0.4", "5555 -s x"},
        {"127.0.0.4", "65536"},
        {"", "5555"},
        {"pad;reboot", "5555"},
        {"127.0.0.4", "-1"},
        {"a b", "5555"},
    };
    for (const auto& [host, port] : addresses) {
        SCOPED_TRACE(std::string(host) + " " + port);
        devices[0].playHost = host;
        service.devices().set(kName, devices);
        manager.m_vecDevices[0].m_sAdbPort = Utf8ToWString(port);
        Run(&CClientManager::AdbConnectDevice, 0);
        ExpectOneBox(L"设备直连地址无效！", L"设备直连", window.hwnd());
        EXPECT_EQ(TakeCalls(), (Calls{{"disconnect"}}));
    }
}

TEST_F(AdbJobs, ConnectNeedsDirectConnectForTheAccountAndTheDevice) {
    const struct {
        const char* name;
        bool allowed;
        const wchar_t* port;
    } refused[] = {
        {"account without direct connect", false, L"5555"},
        {"device with adb port 0", true, L"0"},
        {"neither", false, L"0"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        manager.m_userInfo.m_bAdbAllowed = c.allowed;
        manager.m_vecDevices[0].m_sAdbPort = c.port;
        EXPECT_FALSE(manager.StartAdbConnect(0).Valid());
        ExpectOneBox(L"请联系客服开通该设备直连功能。", L"提示", window.hwnd());
        EXPECT_EQ(manager.m_vecDevices[0].m_sAdbPort, L"0");
    }
    // The device stays marked: allowing the account later does not open it again.
    manager.m_userInfo.m_bAdbAllowed = true;
    EXPECT_FALSE(manager.StartAdbConnect(0).Valid());
    ExpectOneBox(L"请联系客服开通该设备直连功能。", L"提示", window.hwnd());
    EXPECT_TRUE(service.requestsTo(kPlayPath).empty());
    EXPECT_TRUE(TakeCalls().empty());

    // Allowed: the connect job runs for the other device.
    win::ThreadHandle job = manager.StartAdbConnect(1);
    ASSERT_TRUE(job.Valid());
    win::WaitForThread(job, win::INFINITE);
    EXPECT_EQ(service.requestsTo(kPlayPath).size(), 1u);
    EXPECT_EQ(TakeCalls(), (Calls{{"disconnect"}, {"connect", "127.0.0.2:5555"}}));
    ExpectOneBox(L"设备直连成功！", L"设备直连", window.hwnd());
    EXPECT_EQ(manager.m_vecDevices[1].m_sAdbPort, L"5555");
}

TEST_F(AdbJobs, MenuCommands) {
    ScopedEnv answer("FAKE_ADB_DEVICES", "List of devices attached\n127.0.0.2:5555\tdevice\n");
    Run(&CClientManager::AdbListDevices);
    ExpectOneBox(L"List of devices attached\n127.0.0.2:5555\tdevice\n", L"设备直连", nullptr);
    Run(&CClientManager::AdbDisconnect);
    Run(&CClientManager::AdbKillServer);
    EXPECT_TRUE(hooks::TakeShown().empty());
    EXPECT_EQ(TakeCalls(), (Calls{{"devices"}, {"disconnect"}, {"kill-server"}}));
}

TEST_F(AdbJobs, SignOutStopsTheServerWithoutWaitingForAdb) {
    const std::string gateFile = data.path() + "gate";
    testsupport::WriteAll(gateFile, "");
    ScopedEnv held("FAKE_ADB_GATE", gateFile);
    // adb answers only once the gate is gone: the call returns all the same.
    win::ThreadHandle stopper = CClientManager::StartAdbKillServer();
    ASSERT_TRUE(stopper.Valid());
    // adb writes its call down before it waits at the gate.
    bool called = false;
    for (int i = 0; i < 2000 && !called; ++i) {
        const std::string calls = testsupport::ReadAll(callsFile);
        called = !calls.empty() && calls.back() == '\n';
        if (!called) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(called) << "adb was never started";
    EXPECT_EQ(win::WaitForThread(stopper, 0), win::WAIT_TIMEOUT);
    std::remove(gateFile.c_str());
    EXPECT_EQ(win::WaitForThread(stopper, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(TakeCalls(), (Calls{{"kill-server"}}));
}

}  // namespace
