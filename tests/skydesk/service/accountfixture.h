#pragma once
// The fixture of the account suites (sign-up, profile, update): the local test service, a data
// folder of the test's own, the main window that records results, and a client manager whose jobs
// run on their own threads exactly as the window starts them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "platform/win/thread.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/memberthread.h"
#include "skydesk/service/servicecall.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/jobwindow.h"
#include "tests/skydesk/service/testsupport.h"

namespace testsupport {

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        base.emplace("SKYDESK_SERVICE_URL", service.baseUrl());
    }

    // Starts the job on a thread of its own and waits until it has ended.
    void Run(MemberOperation job, intptr_t argument = 0) {
        win::ThreadHandle thread = StartMemberThread(&manager, job, argument);
        ASSERT_TRUE(thread.Valid());
        ASSERT_EQ(win::WaitForThread(thread, win::INFINITE), win::WAIT_OBJECT_0);
    }

    // Signs in the way the sign-in job does, so that "cookies.txt" holds the session cookie.
    void SignIn(const std::wstring& name, const std::wstring& password) {
        ServiceRequest request("/api/qvt/front_user_login", "front_user_login");
        request.session = true;
        request.startsSession = true;
        request.body.add("username", name).add("password", password);
        ServiceOutcome outcome = CallService(request);
        ASSERT_TRUE(outcome.ok()) << platform::WideToUtf8(outcome.text);
    }

    std::string DataFolder() const { return platform::SkydeskDataFolder(); }

    TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
    ScopedEnv ca{"SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem"};
    std::optional<ScopedEnv> base;
    testservice::TestService service;
    JobWindow window;
    CClientManager manager{window.hwnd()};
};

}  // namespace testsupport
