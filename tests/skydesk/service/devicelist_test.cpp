/*
 * Checks how the device manager reads the paged device list from the test service: which pages it
 * asks for, the progress it reports, how each record's fields are parsed, and how a failure on any
 * page fails the whole list. Each refresh runs GetDeviceList as a job whose results reach a window
 * as WM_API_DEVICES messages: progress under kDevicesProgress, then exactly one final result. One
 * test also counts connections and TLS session resumption across pages, and the last checks the
 * single-device running query.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skydesk/service/apimessages.h"
#include "skydesk/service/deviceinfo.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/sessionfixture.h"

namespace {

using testservice::DeviceRecord;
using testsupport::Result;

constexpr const char* kListPath = "/api/qvt/front_device_list";

// Ids run from 101, so device i of count sits at index i-1 with id 100+i.
std::vector<DeviceRecord> Devices(int count) {
    std::vector<DeviceRecord> devices;
    for (int i = 1; i <= count; ++i) {
        DeviceRecord d;
        d.id = std::to_string(100 + i);
        d.name = "设备" + std::to_string(i);
        d.sn = "PAD" + std::to_string(i);
        devices.push_back(d);
    }
    return devices;
}

std::vector<Result> Of(const std::vector<Result>& results, win::UINT message) {
    std::vector<Result> out;
    for (const Result& r : results)
        if (r.message == message) out.push_back(r);
    return out;
}

// Progress values are percentages of the page count read so far.
std::vector<win::LPARAM> Progress(const std::vector<Result>& results) {
    std::vector<win::LPARAM> out;
    for (const Result& r : Of(results, WM_API_DEVICES))
        if (r.code == kDevicesProgress) out.push_back(r.value);
    return out;
}

class DeviceList : public testsupport::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        SignIn();
    }

    void Refresh() { Run(&CClientManager::GetDeviceList, 0, JobList::Devices); }

    // The device list's final result: the one message sent with a text.
    Result Final() {
        std::vector<Result> finals;
        for (const Result& r : Of(window.results(), WM_API_DEVICES))
            if (r.code != kDevicesProgress) finals.push_back(r);
        EXPECT_EQ(finals.size(), 1u);
        return finals.empty() ? Result{} : finals.back();
    }

    // A list answered by a fixed payload for every page.
    void AnswerList(const std::string& payload) {
        // Every page request is given this same payload.
        service.answer(kListPath, testservice::JsonReply(testservice::PayloadEnvelope(payload)), true);
    }
};

TEST_F(DeviceList, ThreePagesArriveInOrderWithTheirProgress) {
    service.devices().set(kName, Devices(23));
    manager.m_vecDevices.resize(2);  // an earlier list is replaced, not extended
    Refresh();

    // 23 devices at 10 a page make 3 pages; progress is the page number times 100 over the page
    // count, so 1*100/3 = 33, then 66 and 100.
    EXPECT_EQ(Progress(window.results()), (std::vector<win::LPARAM>{33, 66, 100}));
    EXPECT_EQ(Final().code, kDevicesReady);
    ASSERT_EQ(manager.m_vecDevices.size(), 23u);
    for (size_t i = 0; i < 23; ++i) {
        EXPECT_EQ(manager.m_vecDevices[i].m_sDeviceId, std::to_wstring(101 + i));
        EXPECT_EQ(manager.m_vecDevices[i].m_sDeviceName, L"设备" + std::to_wstring(i + 1));
    }
    auto requests = service.requestsTo(kListPath);
    ASSERT_EQ(requests.size(), 3u);
    // Pages are numbered from 1, and each asks for 10 devices.
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(requests[page - 1].body, "&type=0&page_size=10&page_index=" + std::to_string(page));
}

// The pages of one list go over one connection where the service keeps it open, and where it
// closes each one, the next connection resumes the TLS session instead of a full handshake.
TEST_F(DeviceList, ThePagesOfOneListShareAConnectionAndItsTlsSession) {
    struct Case {
        int requestsPerConnection;
        int connections;
        int resumed;
    };
    // 1000 requests per connection keep all three pages on one connection with no resumption; one
    // request per connection makes three connections, the second and third resumed.
    for (const Case& c : {Case{1000, 1, 0}, Case{1, 3, 2}}) {
        SCOPED_TRACE(c.requestsPerConnection);
        testservice::Options options;
        options.keepAliveRequests = c.requestsPerConnection;
        // A service of its own, so that its connection options apply; the URL variable is pointed
        // at it before signing in.
        testservice::TestService own(options);
        ASSERT_TRUE(own.start());
        url.reset();
        url.emplace("SKYDESK_SERVICE_URL", own.baseUrl());
        own.addUser(kName, kPassword);
        SignIn();
        own.devices().set(kName, Devices(23));
        // Clearing the sign-in's requests and handshakes leaves only the list's to be counted.
        own.clearRequests();
        own.clearHandshakes();
        // A list job of its own, against the session just signed in to.
        auto refresh = [] {
            // A fresh window and a fresh manager for each call, so each refresh is a job of its
            // own.
            testsupport::ResultWindow fresh;
            CClientManager job(fresh.hwnd());
            win::WaitForThread(StartMemberThread(&job, &CClientManager::GetDeviceList, 0), win::INFINITE);
            auto results = fresh.results();
            EXPECT_FALSE(results.empty());
            EXPECT_EQ(results.empty() ? 0 : results.back().code, kDevicesReady);
            return job.m_vecDevices.size();
        };
        EXPECT_EQ(refresh(), 23u);

        auto requests = own.requestsTo(kListPath);
        ASSERT_EQ(requests.size(), 3u);
        for (const auto& request : requests)
            EXPECT_TRUE(request.cookie(testservice::TestService::kSessionCookie).has_value());
        EXPECT_EQ(own.handshakes().total, c.connections);
        EXPECT_EQ(own.handshakes().resumed, c.resumed);

        // The next list is a job of its own: it opens a connection of its own.
        own.clearHandshakes();
        EXPECT_EQ(refresh(), 23u);
        // The second job again opens as many connections as the first did.
        EXPECT_EQ(own.handshakes().total, c.connections);
    }
}

TEST_F(DeviceList, NoPageCountReadsOnePageWithoutProgress) {
    // A page count of 0, a missing one and one sent as text each lead to one page request and a
    // single final result, with no progress.
    for (const char* payload : {R"({"page_index":1,"pages":0,"data":[{"id":"9"}]})",
                                R"({"data":[{"id":"9"}]})", R"({"pages":"3","data":[{"id":"9"}]})"}) {
        SCOPED_TRACE(payload);
        service.clearRequests();
        AnswerList(payload);
        testsupport::ResultWindow fresh;
        CClientManager job(fresh.hwnd());
        win::WaitForThread(StartMemberThread(&job, &CClientManager::GetDeviceList, 0), win::INFINITE);
        EXPECT_EQ(service.requestsTo(kListPath).size(), 1u);
        ASSERT_EQ(job.m_vecDevices.size(), 1u);
        auto results = fresh.results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].code, kDevicesReady);
    }
}

TEST_F(DeviceList, RecordsAreReadByTheirRules) {
    // The records cover the name fallback, the closing of the adb port, online and running flags
    // that need an exact "1", time left, and fields sent as numbers, null, arrays or objects.
    AnswerList(
        R"({"pages":1,"data":[)"
        R"({"id":"1","name":"","ip":"10.1.1.1","adb_port":"5555","adb_status":"0","sn":"PA",)"
        R"("online_status":"1","virtual_status":"1","time_left":"90061","bind_plan_type":"VIP","group_id":"4"},)"
        R"({"id":"2","name":"二号","adb_port":"5555","online_status":"1 ","virtual_status":"true"},)"
        R"({"id":"3","name":"\u4e09\u53f7 \ud83d\ude00","adb_port":"5555","adb_status":"1","online_status":"true",)"
        R"("time_left":"0"},)"
        R"({"id":4,"name":5,"ip":null,"sn":["x"],"online_status":1,"time_left":90061,"group_id":{}}]})");
    Refresh();
    EXPECT_EQ(Final().code, kDevicesReady);
    ASSERT_EQ(manager.m_vecDevices.size(), 4u);
    const auto& d = manager.m_vecDevices;

    // An empty name falls back to ID: plus the id.
    EXPECT_EQ(d[0].m_sDeviceName, L"ID:1");
    EXPECT_EQ(d[0].m_sIp, L"10.1.1.1");
    EXPECT_EQ(d[0].m_sAdbPort, L"0");  // adb_status other than "1" closes the adb port
    EXPECT_EQ(d[0].m_sPadCode, L"PA");
    EXPECT_TRUE(d[0].m_bOnline);
    // virtual_status "1" marks the device running, while "true" in the next record does not.
    EXPECT_TRUE(d[0].m_bRunning);
    EXPECT_EQ(d[0].m_llTimeLeft, 90061);
    // 90061 s is 86400 + 3600 + 61, that is one day and one hour; the leftover minute is dropped.
    EXPECT_EQ(d[0].m_sTimeLeftText, L"可用1天1时");
    EXPECT_EQ(d[0].m_sPlanType, L"VIP");
    EXPECT_EQ(d[0].m_sGroupId, L"4");

    EXPECT_EQ(d[1].m_sDeviceName, L"二号");
    EXPECT_EQ(d[1].m_sAdbPort, L"5555");  // no adb_status: the port stays
    EXPECT_FALSE(d[1].m_bOnline);         // "1 " is not "1"
    EXPECT_FALSE(d[1].m_bRunning);

    // Escaped characters, one of them outside code page 936, arrive whole.
    EXPECT_EQ(d[2].m_sDeviceName, L"三号 \U0001F600");
    EXPECT_EQ(d[2].m_sAdbPort, L"5555");
    EXPECT_FALSE(d[2].m_bOnline);
    // A time left of 0 reads as expired.
    EXPECT_EQ(d[2].m_sTimeLeftText, L"已过期");

    // Values that are no JSON strings are ignored like missing ones.
    EXPECT_EQ(d[3].m_sDeviceId, L"");
    EXPECT_EQ(d[3].m_sDeviceName, L"ID:");
    EXPECT_EQ(d[3].m_sIp, L"");
    EXPECT_EQ(d[3].m_sPadCode, L"");
    EXPECT_FALSE(d[3].m_bOnline);
    EXPECT_EQ(d[3].m_llTimeLeft, 0);
    EXPECT_EQ(d[3].m_sTimeLeftText, L"");
    EXPECT_EQ(d[3].m_sGroupId, L"");
    // Fields the payload never sends default to "0".
    EXPECT_EQ(d[3].m_sPort, L"0");
    EXPECT_EQ(d[3].m_sKeepPlay, L"0");
}

TEST_F(DeviceList, RefusedSecondPageFailsTheWholeList) {
    service.devices().set(kName, Devices(23));
    // Page 2 is refused with a message, and that message becomes the final text; only page 1's 33
    // % was reported.
    service.devices().refusePage(2, "服务繁忙");
    Refresh();
    const Result final = Final();
    EXPECT_EQ(final.code, kDevicesFailed);
    EXPECT_EQ(final.text, L"服务繁忙");
    EXPECT_EQ(Progress(window.results()), (std::vector<win::LPARAM>{33}));
    EXPECT_EQ(service.requestsTo(kListPath).size(), 2u);  // page 3 is not asked for
}

TEST_F(DeviceList, FailuresAndTheirTexts) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::wstring text;
    };
    const Case cases[] = {
        {"refused without a message", [&] { service.devices().refusePage(1, ""); }, kTextRequestFailed},
        {"transfer failed",
         [&] { service.injectFailure(testservice::Failure::Status(502, "bad gateway", kListPath)); },
         kTextRequestFailed},
        {"ok without a payload",
         [&] {
             service.injectFailure(
                 testservice::Failure::NotJson(R"({"status":true,"message":"not json"})", kListPath));
         },
         kTextDeviceListUnparsed},
        {"session expired", [&] { service.expireSessions(); }, L"-1000"},
    };
    // Each case runs a fresh job against its own window, so it must give exactly one result: the
    // failure, with its text.
    service.devices().set(kName, Devices(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        testsupport::ResultWindow fresh;
        CClientManager job(fresh.hwnd());
        win::WaitForThread(StartMemberThread(&job, &CClientManager::GetDeviceList, 0), win::INFINITE);
        auto results = fresh.results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].code, kDevicesFailed);
        EXPECT_EQ(results[0].text, c.text);
    }
}

TEST_F(DeviceList, PageCountFromTheServiceIsCapped) {
    // A service claiming a billion pages: the job counts at most 1,000, so page 10 is 1 %.
    service.route(kListPath, true, [](const testservice::Call& call) {
        const std::string page = testservice::FormValue(call.form, "page_index").value_or("");
        if (page == "11") return testservice::JsonReply(testservice::Envelope(false, "stop"));
        return testservice::JsonReply(testservice::PayloadEnvelope(R"({"pages":1000000000,"data":[]})"));
    });
    Refresh();
    const std::vector<win::LPARAM> progress = Progress(window.results());
    ASSERT_EQ(progress.size(), 10u);
    EXPECT_EQ(progress.back(), 1);
    EXPECT_EQ(Final().code, kDevicesFailed);
}

TEST_F(DeviceList, RunningQueryAnswersFromTheRecordOfThatDevice) {
    // The service searches by keyword: asking for "1" lists "11" too, and first.
    std::vector<DeviceRecord> devices = Devices(3);
    devices[0].id = "11";
    devices[0].running = "1";
    // Id 1 is not running, though 11, which keyword 1 also lists and lists first, is; the answer
    // must come from the record with the exact id.
    devices[1].id = "1";
    devices[1].running = "0";
    devices[2].id = "7";
    devices[2].running = "1";
    service.devices().set(kName, devices);
    Refresh();
    ASSERT_EQ(manager.m_vecDevices.size(), 3u);

    EXPECT_FALSE(manager.QueryDeviceRunning(1));
    EXPECT_TRUE(manager.QueryDeviceRunning(0));
    EXPECT_TRUE(manager.QueryDeviceRunning(2));
    // The query names the device's id as its keyword.
    EXPECT_EQ(service.requestsTo(kListPath).back().body, "&type=0&keyword=7");

    service.devices().set(kName, {devices[0], devices[1]});  // "7" is no longer rented
    // A device missing from the reply counts as not running.
    EXPECT_FALSE(manager.QueryDeviceRunning(2));
    EXPECT_FALSE(manager.QueryDeviceRunning(3));  // no such index: nothing is asked
    EXPECT_FALSE(manager.QueryDeviceRunning(-1));
    service.expireSessions();
    // An expired session also answers false.
    EXPECT_FALSE(manager.QueryDeviceRunning(0));
}

}  // namespace
