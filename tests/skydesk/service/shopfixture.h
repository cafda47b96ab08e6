#pragma once
// The fixture of the shop, records and message suites: the local test service, a data folder of
// its own, a signed-in session, and a real window on its own thread that records every result
// message of the jobs (texts copied while the message is handled, as the main window does).

#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/message.h"
#include "platform/win/window.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/memberthread.h"
#include "skydesk/service/servicecall.h"
#include "tests/peers/service/shopcalls.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/testsupport.h"
#include "tests/skydesk/service/windowthread.h"

namespace shoptest {

struct Result {
    win::UINT message = 0;
    win::WPARAM code = 0;
    std::wstring text;
    bool nullText = false;  // lParam was 0
};

class ResultRecorder {
public:
    ResultRecorder() {
        window_ = std::make_unique<testsupport::WindowThread>(L"ShopResultWnd", &ResultRecorder::Proc, this);
    }
    ~ResultRecorder() { window_.reset(); }
    ResultRecorder(const ResultRecorder&) = delete;
    ResultRecorder& operator=(const ResultRecorder&) = delete;

    win::HWND hwnd() const { return window_->hwnd(); }
    std::vector<Result> results() const {
        std::lock_guard lock(mutex_);
        return results_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        results_.clear();
    }

private:
    static win::LRESULT Proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
        auto* self = reinterpret_cast<ResultRecorder*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
        if (message == testsupport::kWindowThreadQuit) {
            win::PostQuitMessage(0);
            return 0;
        }
        if (self != nullptr && message >= win::WM_USER + 10 && message <= win::WM_USER + 280) {
            // Every result these suites see carries a text or a null lParam.
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            std::lock_guard lock(self->mutex_);
            self->results_.push_back({message, wParam, text != nullptr ? text : L"", text == nullptr});
            return 1;
        }
        return win::DefWindowProc(hwnd, message, wParam, lParam);
    }

    mutable std::mutex mutex_;
    std::vector<Result> results_;
    // Last: the window thread ends before what its procedure uses.
    std::unique_ptr<testsupport::WindowThread> window_;
};

class ShopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        base.emplace("SKYDESK_SERVICE_URL", service.baseUrl());
        service.addUser("demo", "demo1234");
        ASSERT_TRUE(SignIn());
        service.clearRequests();
    }

    // Signs in through the service's sign-in call; the session cookie lands in "cookies.txt".
    bool SignIn() {
        ServiceRequest request("/api/qvt/front_user_login", "front_user_login");
        request.session = true;
        request.startsSession = true;
        request.body.add("username", L"demo").add("password", L"demo1234");
        return CallService(request).ok();
    }

    // Runs one job of the manager on its own thread, as the window starts it, and waits for it.
    void Run(MemberOperation job, intptr_t argument = 0, JobList list = JobList::None) {
        win::ThreadHandle thread = StartMemberThread(&manager, job, argument, list);
        ASSERT_TRUE(thread.Valid());
        ASSERT_EQ(win::WaitForThread(thread, win::INFINITE), win::WAIT_OBJECT_0);
    }

    // The results of one message.
    std::vector<Result> ResultsOf(win::UINT message) const {
        std::vector<Result> out;
        for (const Result& r : window.results()) {
            if (r.message == message) out.push_back(r);
        }
        return out;
    }

    testsupport::TempFolder data;
    testsupport::ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
    testsupport::ScopedEnv ca{"SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem"};
    // A deployed service keeps a connection open for the next request, so a job that reads many
    // pages can use one.
    static testservice::Options KeptConnections() {
        testservice::Options options;
        options.keepAliveRequests = 1000;
        return options;
    }
    testservice::TestService service{KeptConnections()};
    std::optional<testsupport::ScopedEnv> base;
    ResultRecorder window;
    CClientManager manager{window.hwnd()};
};

// Local time texts are read in a fixed zone for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : env_(std::make_unique<testsupport::ScopedEnv>("TZ", std::string(zone))) {
        tzset();
    }
    ~ScopedTimeZone() {
        env_.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::unique_ptr<testsupport::ScopedEnv> env_;
};

}  // namespace shoptest
