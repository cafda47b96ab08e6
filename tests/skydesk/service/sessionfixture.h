#pragma once
// A signed-in client against the local test service: a private data folder, the service with the
// demo account, the recording main window and the manager, and the jobs run as the window starts
// them (each on its own thread).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win/thread.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/memberthread.h"
#include "skydesk/service/servicecall.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/resultwindow.h"
#include "tests/skydesk/service/testsupport.h"

namespace testsupport {

class SessionFixture : public ::testing::Test {
protected:
    static constexpr const char* kName = "demo";
    static constexpr const char* kPassword = "demo1234";

    SessionFixture() {
        service.addUser(kName, kPassword);
        started = service.start();
        url.emplace("SKYDESK_SERVICE_URL", service.baseUrl());
    }

    void SetUp() override { ASSERT_TRUE(started); }

    // Runs a job on its own thread and waits for it to end.
    void Run(MemberOperation operation, intptr_t argument = 0, JobList list = JobList::None) {
        win::ThreadHandle thread = StartMemberThread(&manager, operation, argument, list);
        ASSERT_TRUE(thread.Valid());
        win::WaitForThread(thread, win::INFINITE);
    }

    void SignIn() {
        manager.m_userInfo.m_sLoginName = L"demo";
        manager.m_userInfo.m_sPassword = L"demo1234";
        Run(&CClientManager::UserLogin);
        ASSERT_EQ(manager.m_userInfo.m_nLoginState, 1);
    }

    std::string SessionId() const {
        auto sessions = service.sessions();
        return sessions.size() == 1 ? sessions[0] : std::string();
    }

    TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
    ScopedEnv ca{"SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem"};
    testservice::TestService service;
    bool started = false;
    std::optional<ScopedEnv> url;
    ResultWindow window;
    CClientManager manager{window.hwnd()};
};

}  // namespace testsupport
