/*
 * Runs the client manager's background jobs against a local test service and checks what they
 * report and leave behind. A real window on its own thread stands in for the main window and
 * records each result message, so a job's blocking send is handled while the test waits for the
 * job. The fixture builds its members in order: a temporary data folder, the environment pointing
 * the data home at it, the running service, then the window. Members are destroyed in reverse, so
 * the window goes first. Tests cover start-up with its database catalogue, job lists that run jobs
 * one after another, service outcomes turned into window texts, upload progress, device lookup,
 * record defaults and whole-percent arithmetic.
 */
#include "skydesk/service/clientmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "platform/base/folders.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/libcurl.h"
#include "skydesk/service/memberthread.h"
#include "skydesk/service/servicecall.h"
#include "skydesk/service/sqlitedatabase.h"
#include "skydesk/service/transferprogress.h"
#include "tests/peers/service/jsontext.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/testsupport.h"
#include "tests/skydesk/service/windowthread.h"
#include "tests/support/waitfor.h"

namespace {

using testservice::Envelope;
using testservice::JsonReply;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

// Message numbers used only by these tests. Proc uses the number to decide whether lParam is a
// text pointer or a plain percentage.
constexpr win::UINT kTextMessage = win::WM_USER + 200;      // a job's result with a text
constexpr win::UINT kProgressMessage = win::WM_USER + 201;  // a percentage in lParam

// The main window as the jobs see it: a real window on a thread of its own running a message
// loop. It records every result message; texts are copied while the message is handled, as the
// real window does, because the job's text is gone once the send returns.
class FakeWindow {
public:
    // One entry per handled result message. text is filled only for text messages, and value only
    // for progress messages; it is 0 otherwise.
    struct Received {
        win::UINT message;
        win::WPARAM code;
        std::wstring text;
        bool senderWasWaiting;  // the job had not gone on past its send
        win::LPARAM value;
    };

    // Proc reads its object back from GWLP_USERDATA and checks it for null, so any message handled
    // before the pointer is stored falls through to DefWindowProc.
    FakeWindow() {
        window_ = std::make_unique<testsupport::WindowThread>(L"FakeMainWnd", &FakeWindow::Proc, this);
    }

    // Ends the window thread explicitly before mutex_ and received_ are destroyed, since Proc may
    // still be touching them until the thread stops.
    ~FakeWindow() { window_.reset(); }

    win::HWND hwnd() const { return window_->hwnd(); }

    // Returns a copy taken under the lock, so the test can inspect it while the window thread may
    // still append.
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // Set by a job right after its send returned.
    std::atomic<bool> jobWentOn{false};

private:
    static win::LRESULT Proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
        auto* self = reinterpret_cast<FakeWindow*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
        // Handled even without an object, so the thread's message loop can always be told to stop.
        if (message == testsupport::kWindowThreadQuit) {
            win::PostQuitMessage(0);
            return 0;
        }
        // The text is copied into the entry before Proc returns; after that the sender is free to
        // release its buffer.
        if (self != nullptr && (message == WM_API_STARTUP || message == kTextMessage)) {
            // Results whose lParam is a text pointer; an empty text may also be passed as 0.
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            std::lock_guard lock(self->mutex_);
            self->received_.push_back(
                {message, wParam, text != nullptr ? text : L"", !self->jobWentOn.load(), 0});
            return 1;
        }
        if (self != nullptr && message == kProgressMessage) {
            std::lock_guard lock(self->mutex_);
            // A progress message carries a number, not a pointer, so lParam is stored as the value
            // and the text stays empty.
            self->received_.push_back({message, wParam, L"", !self->jobWentOn.load(), lParam});
            return 1;
        }
        return win::DefWindowProc(hwnd, message, wParam, lParam);
    }

    mutable std::mutex mutex_;
    std::vector<Received> received_;
    // Last: the window thread ends before what its procedure uses.
    std::unique_ptr<testsupport::WindowThread> window_;
};

// A manager with two test jobs of its own, started the way every job is.
class TestManager : public CClientManager {
public:
    using CClientManager::CClientManager;

    // Job 1 blocks between its enter and leave events until the test fulfils release; any other id
    // passes straight through. This lets a test keep a job list busy for as long as it needs.
    void Hold(intptr_t id) {
        {
            std::lock_guard lock(eventsMutex);
            events.push_back("enter " + std::to_string(id));
        }
        if (id == 1) released.wait();
        std::lock_guard lock(eventsMutex);
        events.push_back("leave " + std::to_string(id));
    }

    std::vector<std::string> Events() {
        std::lock_guard lock(eventsMutex);
        return events;
    }

    std::promise<void> release;
    // A shared future, so the job thread can wait on it while the test keeps the promise.
    std::shared_future<void> released = release.get_future().share();
    std::mutex eventsMutex;
    std::vector<std::string> events;
};

// Converts a TestManager member to the base member-pointer type. It may be called only on a
// TestManager object, so pass it only with one.
MemberOperation HoldJob() {
    return static_cast<MemberOperation>(&TestManager::Hold);
}

class ClientManagerTest : public ::testing::Test {
protected:
    // A service that fails to start stops the test before any job runs.
    void SetUp() override { ASSERT_TRUE(service.start()); }

    TempFolder data;
    // Declared after data so the temporary path already exists. This makes SkydeskDataFolder
    // resolve inside the temporary folder.
    ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
    ScopedEnv ca{"SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem"};
    testservice::TestService service;
    FakeWindow window;
};

TEST_F(ClientManagerTest, StartupReportsDoneAfterTheCatalogueAndResetsTheUser) {
    CClientManager manager(window.hwnd());
    EXPECT_EQ(g_pClientManager, &manager);
    manager.m_userInfo.m_sLoginName = L"left over";
    manager.m_userInfo.m_nLoginState = 1;
    int64_t before = std::time(nullptr);

    // Waiting forever is safe here: the job's sends are handled on the window's own thread, not
    // this one.
    win::ThreadHandle job = StartMemberThread(&manager, &CClientManager::StartupWorker, 0);
    ASSERT_TRUE(job.Valid());
    ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);

    auto received = window.received();
    // Two messages arrive: first the up-to-date check, then the start-up result. The login record
    // is reset to the state a new manager has, 2.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].code, kStartupUpToDate);
    EXPECT_EQ(received[1].message, WM_API_STARTUP);
    EXPECT_EQ(received[1].code, kStartupDone);
    EXPECT_EQ(manager.m_userInfo.m_sLoginName, L"");
    EXPECT_EQ(manager.m_userInfo.m_nLoginState, 2);
    EXPECT_GE(manager.syncTime, before);
    ASSERT_NE(manager.m_pDb, nullptr);
    EXPECT_TRUE(platform::FileExists(platform::SkydeskDataFolder() + "data.db"));
}

// A directory named data.db/inside cannot be opened or replaced as a file. The test therefore
// checks only the second message's code.
TEST_F(ClientManagerTest, StartupEndsAfterTheDatabaseFailure) {
    // A folder where the catalogue file should be: nothing can open or replace it.
    std::filesystem::create_directories(platform::SkydeskDataFolder() + "data.db/inside");
    CClientManager manager(window.hwnd());
    manager.m_userInfo.m_sLoginName = L"kept";

    win::ThreadHandle job = StartMemberThread(&manager, &CClientManager::StartupWorker, 0);
    ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);

    auto received = window.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].code, kStartupDatabaseFailed);
    // The job went no further: no start-up done, the record untouched.
    EXPECT_EQ(manager.m_userInfo.m_sLoginName, L"kept");
    EXPECT_EQ(manager.m_pDb, nullptr);
}

// 8192 'z' bytes are not a database file; start-up still reports done.
TEST_F(ClientManagerTest, StartupSetsAsideACatalogueThatIsNoDatabase) {
    testsupport::WriteAll(platform::SkydeskDataFolder() + "data.db", std::string(8192, 'z'));
    CClientManager manager(window.hwnd());
    win::ThreadHandle job = StartMemberThread(&manager, &CClientManager::StartupWorker, 0);
    ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);
    auto received = window.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].code, kStartupDone);
}

// A null operation makes the thread end without sending anything. MemberThreadProc given null
// returns 0.
TEST_F(ClientManagerTest, TaskWithoutOperationEndsAtOnce) {
    CClientManager manager(window.hwnd());
    win::ThreadHandle job = StartMemberThread(&manager, nullptr, 0);
    ASSERT_TRUE(job.Valid());
    EXPECT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(MemberThreadProc(nullptr), 0u);
    EXPECT_TRUE(window.received().empty());
}

// Trace: job 1 enters and holds. Job 2 queues on Devices, so JobsWaiting is 1. Job 3, on
// AppCatalogue, runs to its end meanwhile. Only after release does 1 leave and 2 enter.
TEST_F(ClientManagerTest, JobsOfOneListRunOneAfterTheOther) {
    TestManager manager(window.hwnd());
    win::ThreadHandle first = StartMemberThread(&manager, HoldJob(), 1, JobList::Devices);
    // Polls until job 1 has entered, so job 2 is surely queued behind it instead of racing it.
    ASSERT_TRUE(testsupport::WaitFor([&] { return manager.Events().size() == 1; }));
    win::ThreadHandle second = StartMemberThread(&manager, HoldJob(), 2, JobList::Devices);
    ASSERT_TRUE(testsupport::WaitFor([&] { return manager.JobsWaiting(JobList::Devices) == 1; }));
    // A job of another list is not held up.
    win::ThreadHandle other = StartMemberThread(&manager, HoldJob(), 3, JobList::AppCatalogue);
    ASSERT_EQ(win::WaitForThread(other, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(manager.Events(), (std::vector<std::string>{"enter 1", "enter 3", "leave 3"}));

    manager.release.set_value();
    ASSERT_EQ(win::WaitForThread(first, win::INFINITE), win::WAIT_OBJECT_0);
    ASSERT_EQ(win::WaitForThread(second, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(manager.Events(),
              (std::vector<std::string>{"enter 1", "enter 3", "leave 3", "leave 1", "enter 2", "leave 2"}));
    EXPECT_EQ(manager.JobsWaiting(JobList::Devices), 0);
}

TEST_F(ClientManagerTest, ServiceJobReportsTheTextTheWindowShows) {
    ScopedEnv base("SKYDESK_SERVICE_URL", service.baseUrl());
    CClientManager manager(window.hwnd());
    service.answer("/ok", JsonReply(Envelope(true, "{\"done\":1}")), false);
    service.answer("/refused", JsonReply(Envelope(false, "设备离线")), false);
    service.answer("/silent", JsonReply(Envelope(false, "")), false);
    service.answer("/session", JsonReply(Envelope(true, "{}")), true);

    struct Case {
        const char* path;
        bool ok;
        std::wstring text;
    };
    const Case cases[] = {
        {"/ok", true, L"{\"done\":1}"},
        {"/refused", false, L"设备离线"},
        {"/silent", false, kTextRequestFailed},
        {"/session", false, L"-1000"},  // passed on unchanged; the window asks to sign in again
        {"/missing", false, kTextRequestFailed},
    };
    for (const Case& c : cases) {
        // Reset before each job, so senderWasWaiting reflects only this job's send.
        window.jobWentOn = false;
        win::ThreadHandle job = win::CreateThread([&] {
            ServiceRequest request(c.path, "test_call");
            request.session = true;
            ServiceOutcome outcome = CallService(request);
            // Code 1 marks success and code 2 marks failure; the table's ok column is checked
            // against these codes.
            manager.Report(kTextMessage, outcome.ok() ? 1 : 2, outcome.text);
            window.jobWentOn = true;
            return 0u;
        });
        ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);
    }
    // With the service refusing connections, the call gets no reply. transfer is -1, and the text
    // falls back to kTextRequestFailed.
    ASSERT_TRUE(service.setRefusing(true));
    win::ThreadHandle refused = win::CreateThread([&] {
        window.jobWentOn = false;
        ServiceOutcome outcome = CallService(ServiceRequest("/ok", "test_call"));
        EXPECT_EQ(outcome.transfer, -1);
        manager.Report(kTextMessage, 2, outcome.text);
        window.jobWentOn = true;
        return 0u;
    });
    ASSERT_EQ(win::WaitForThread(refused, win::INFINITE), win::WAIT_OBJECT_0);

    auto received = window.received();
    ASSERT_EQ(received.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(received[i].code, cases[i].ok ? 1u : 2u) << cases[i].path;
        EXPECT_EQ(received[i].text, cases[i].text) << cases[i].path;
        // Each report reached the window before Report returned to its job.
        EXPECT_TRUE(received[i].senderWasWaiting) << cases[i].path;
    }
    EXPECT_EQ(received.back().text, kTextRequestFailed);
}

TEST_F(ClientManagerTest, UploadProgressIsSentToTheWindowUpTo100) {
    CClientManager manager(window.hwnd());
    std::string path = data.path() + "app.apk";
    // 2 << 20 makes a 2 MiB file, large enough for several progress calls during the upload.
    testsupport::WriteAll(path, std::string(2 << 20, 'p'));
    service.answer("/api/qvt/front_app_upload", JsonReply(Envelope(true, "{}")));

    // Before the size is known the share is 0.
    TransferProgress unknown{kProgressMessage, 9, TransferProgress::Direction::Upload};
    // Total and done are both 0, so the share is 0. The callback returns 0, which lets a transfer
    // go on. This call also sends the first recorded message: code 9, value 0.
    EXPECT_EQ(TransferProgress::Callback(&unknown, 0, 0, 0, 0), 0);

    TransferProgress progress{kProgressMessage, 4, TransferProgress::Direction::Upload};
    win::ThreadHandle job = win::CreateThread([&] {
        auto request = Clibcurl::Create(service.baseUrl(), service.uploadPort(), "/api/qvt/front_app_upload");
        if (request == nullptr) {
            ADD_FAILURE() << "no request made";
            return 0u;
        }
        // libcurl calls the transfer-info function only when NOPROGRESS is 0.
        curl_easy_setopt(request->handle(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(request->handle(), CURLOPT_XFERINFOFUNCTION, &TransferProgress::Callback);
        // progress lives on this test's stack. It outlives the thread because the test waits for
        // the thread below.
        curl_easy_setopt(request->handle(), CURLOPT_XFERINFODATA, &progress);
        std::string reply;
        EXPECT_EQ(request->uploadFile("4", "1", path, reply), 0);
        return 0u;
    });
    ASSERT_EQ(win::WaitForThread(job, win::INFINITE), win::WAIT_OBJECT_0);

    auto received = window.received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].code, 9u);
    EXPECT_EQ(received[0].value, 0);
    win::LPARAM last = 0;
    // Every message after the first comes from the upload (code 4). The values never fall and end
    // at 100.
    for (size_t i = 1; i < received.size(); ++i) {
        EXPECT_EQ(received[i].code, 4u);
        EXPECT_GE(received[i].value, last);
        last = received[i].value;
    }
    EXPECT_EQ(last, 100);
}

TEST(ClientManagerDevices, FoundByIdAndIndexesCheckedAgainstTheList) {
    CClientManager manager(nullptr);
    for (const wchar_t* id : {L"a", L"b", L"c"}) {
        DeviceInfo device;
        device.m_sDeviceId = id;
        manager.m_vecDevices.push_back(device);
    }
    // A job takes the id of device 1 ...
    std::wstring id = manager.DeviceAt(1)->m_sDeviceId;
    // ... the list is refreshed in another order while it waits ...
    std::swap(manager.m_vecDevices[0], manager.m_vecDevices[2]);
    manager.m_vecDevices.erase(manager.m_vecDevices.begin());
    // ... and it finds its device where it is now.
    ASSERT_EQ(manager.FindDevice(id), 0);
    EXPECT_EQ(manager.DeviceAt(manager.FindDevice(id))->m_sDeviceId, L"b");
    EXPECT_EQ(manager.FindDevice(L"c"), -1);

    // Both ends are checked against the list of two: -1 and 2 are out of range, while 1 is valid.
    EXPECT_EQ(manager.DeviceAt(-1), nullptr);
    EXPECT_EQ(manager.DeviceAt(2), nullptr);
    EXPECT_NE(manager.DeviceAt(1), nullptr);
}

TEST(ClientManagerRecords, StartAsTheirDesignSays) {
    CClientManager manager(nullptr);
    EXPECT_EQ(manager.m_userInfo.m_nLoginState, 2);
    DeviceInfo device;
    EXPECT_EQ(device.m_sPort, L"0");
    EXPECT_EQ(device.m_sAdbPort, L"0");
    EXPECT_EQ(device.m_sKeepPlay, L"0");
    EXPECT_EQ(DeviceGroup().m_nGroupNo, -1);
}

TEST(TransferPercent, WholePercentAndZeroWhileTheSizeIsUnknown) {
    const struct {
        double done, total;
        int percent;
    } cases[] = {{0, 0, 0}, {500, 0, 0}, {50, 200, 25}, {1, 3, 33}, {2, 3, 66}, {200, 200, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(TransferPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

}  // namespace
