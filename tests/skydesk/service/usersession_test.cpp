/*
 * Drives the sign-in, sign-out and other account jobs of CClientManager against the local test
 * service, then checks four things: the requests the service recorded, the results posted to the
 * window, the login state in manager.m_userInfo and the cookie file on disk. Each test gets its
 * service, window and manager from SessionFixture. Run does one job and returns once its result is
 * posted, while StartMemberThread puts a job on a thread of its own, so a Hold failure can stop a
 * reply halfway and let other jobs act meanwhile. In these checks a login state of 1 means signed
 * in and 2 means signed out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "skydesk/service/apimessages.h"
#include "tests/peers/service/accountcalls.h"
#include "tests/peers/service/formfields.h"
#include "tests/skydesk/service/sessionfixture.h"
#include "tests/support/waitfor.h"

namespace {

using testsupport::ReadAll;
using testsupport::Result;
using testsupport::WaitFor;

class UserSession : public testsupport::SessionFixture {};

TEST_F(UserSession, SignInKeepsTheCookieThatLaterCallsSend) {
    // The window reads the login state and the cookie file while it handles the message.
    std::string jarWhenHandled;
    int stateWhenHandled = 0;
    // The callback runs while the window handles each message, so it captures the cookie file and
    // login state as they stand at that moment.
    window.OnResult([&](const Result& r) {
        if (r.message != WM_API_LOGIN) return;
        jarWhenHandled = ReadAll(CookieFilePath());
        stateWhenHandled = manager.m_userInfo.m_nLoginState;
    });
    SignIn();
    const std::string session = SessionId();
    ASSERT_FALSE(session.empty());

    auto results = window.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, WM_API_LOGIN);
    EXPECT_EQ(results[0].code, 0u);
    EXPECT_EQ(results[0].text, L"登录成功");
    // The state is already 1 and the cookie already written when the window hears of the sign-in,
    // so a handler that reads them never sees the old values.
    EXPECT_EQ(stateWhenHandled, 1);
    // The cookie file holds a line with the cookie's name, a tab and the session id.
    EXPECT_NE(jarWhenHandled.find(std::string(testservice::TestService::kSessionCookie) + "\t" + session),
              std::string::npos)
        << jarWhenHandled;
    // The login body has no leading "&" and puts username first.
    EXPECT_EQ(service.requestsTo("/api/qvt/front_user_login")[0].body, "username=demo&password=demo1234");

    Run(&CClientManager::GetDeviceList, 0, JobList::Devices);
    auto lists = service.requestsTo("/api/qvt/front_device_list");
    ASSERT_EQ(lists.size(), 1u);
    // The device list sends the cookie kept at sign-in.
    EXPECT_EQ(lists[0].cookie(testservice::TestService::kSessionCookie), session);
    EXPECT_EQ(window.results().back().code, kDevicesReady);
}

// Every call traces its address and reply; none of them may carry a password, the session's
// cookie or an SMS code into that trace.
TEST_F(UserSession, TheTraceOfAccountCallsHoldsNoSecret) {
    // Created before the first call, so every call below writes into the captured trace.
    testsupport::CapturedTrace trace;
    SignIn();
    const std::string session = SessionId();
    ASSERT_FALSE(session.empty());
    Run(&CClientManager::GetUserInfo);
    Run(&CClientManager::GetDeviceList, 0, JobList::Devices);
    manager.m_userInfo.m_sNewPassword = L"n3wPassw0rd";
    Run(&CClientManager::ChangePassword);
    // Checking that the change took effect shows the new password really went through a traced
    // call.
    ASSERT_EQ(service.userPassword("demo"), "n3wPassw0rd");

    manager.m_signup.m_sName = L"newbie";
    manager.m_signup.m_sPhone = L"13912345678";
    manager.m_signup.m_sPassword = L"signupS3cret";
    Run(&CClientManager::SendSignupSms);
    manager.m_signup.m_sSmsCode = platform::Utf8ToWide(testservice::kSmsCode);
    Run(&CClientManager::UserRegister);
    ASSERT_EQ(service.userPassword("newbie"), "signupS3cret");
    Run(&CClientManager::UserLogout);

    const std::string text = trace.text();
    // The trace was read: every call left its lines.
    for (const char* call : {"front_user_login", "front_device_list", "front_user_reset_password",
                             "front_user_register", "front_user_logout"})
        EXPECT_NE(text.find(call), std::string::npos) << call;
    // kPassword is the fixture's sign-in password, and session is the cookie's value.
    for (const std::string& secret :
         {std::string(kPassword), std::string("n3wPassw0rd"), std::string("signupS3cret"),
          std::string(testservice::kSmsCode), session})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
}

TEST_F(UserSession, ChineseNameAndPasswordArriveAsEscapedGbk) {
    // 张三 and 密码&1 in code page 936; the "&" stays inside its value.
    service.addUser("\xD5\xC5\xC8\xFD", "\xC3\xDC\xC2\xEB&1");
    manager.m_userInfo.m_sLoginName = L"张三";
    manager.m_userInfo.m_sPassword = L"密码&1";
    Run(&CClientManager::UserLogin);
    EXPECT_EQ(manager.m_userInfo.m_nLoginState, 1);
    // Every name and password byte is percent-escaped, and "&" becomes %26, so it cannot end the
    // password field.
    EXPECT_EQ(service.requestsTo("/api/qvt/front_user_login")[0].body,
              "username=%D5%C5%C8%FD&password=%C3%DC%C2%EB%261");
}

TEST_F(UserSession, RefusedSignInShowsTheServiceTextOrTheTransferText) {
    struct Case {
        const char* refusal;
        std::wstring shown;
    };
    // A non-empty refusal is shown as sent. An empty one falls back to kTextRequestFailed.
    const Case cases[] = {
        {"用户名或密码错误", L"用户名或密码错误"},
        {"", kTextRequestFailed},
    };
    SignIn();  // a refusal also ends a sign-in that held before
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        service.setLoginRefusal(c.refusal);
        // Set to 1 before each attempt, so each case shows that the refusal itself sets state 2.
        manager.m_userInfo.m_nLoginState = 1;
        manager.m_userInfo.m_sPassword = L"wrong";
        Run(&CClientManager::UserLogin);
        EXPECT_EQ(manager.m_userInfo.m_nLoginState, 2);
        EXPECT_EQ(window.results().back().text, c.shown);
    }
}

TEST_F(UserSession, FailedTransferEndsTheSignIn) {
    manager.m_userInfo.m_nLoginState = 1;
    // Only the login address fails, with status 500.
    service.injectFailure(testservice::Failure::Status(500, "down", "/api/qvt/front_user_login"));
    Run(&CClientManager::UserLogin);
    EXPECT_EQ(manager.m_userInfo.m_nLoginState, 2);
    EXPECT_EQ(window.results().back().text, kTextRequestFailed);
}

TEST_F(UserSession, AgentSignInPostsAllFourKeysEvenWhenEmpty) {
    // With every agent field empty, the post still names all four keys, and the service refuses
    // it.
    Run(&CClientManager::AgentUserLogin);
    EXPECT_EQ(manager.m_userInfo.m_nLoginState, 2);
    EXPECT_EQ(service.requestsTo("/api/qvt/agent_user_login")[0].body, "id=&username=&timestamp=&sign=");

    // Once the fields match the agent the service knows, the sign-in holds.
    service.setAgent({"7", "agent", "1700000000", "abc"});
    manager.m_userInfo.m_sAgentId = L"7";
    manager.m_userInfo.m_sAgentUserName = L"agent";
    manager.m_userInfo.m_sAgentTimestamp = L"1700000000";
    manager.m_userInfo.m_sAgentSign = L"abc";
    Run(&CClientManager::AgentUserLogin);
    EXPECT_EQ(manager.m_userInfo.m_nLoginState, 1);
    EXPECT_EQ(window.results().back().message, WM_API_LOGIN);
}

TEST_F(UserSession, SignOutEndsTheSessionOnBothSides) {
    SignIn();
    const std::string session = SessionId();
    Run(&CClientManager::UserLogout);
    EXPECT_EQ(manager.m_userInfo.m_nLoginState, 2);
    auto logouts = service.requestsTo("/api/qvt/front_user_logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].cookie(testservice::TestService::kSessionCookie), session);
    EXPECT_EQ(logouts[0].body, "");
    // Both sides drop the session: the service forgets it and the cookie file is deleted.
    EXPECT_TRUE(service.sessions().empty());
    EXPECT_FALSE(platform::FileExists(CookieFilePath()));
    EXPECT_EQ(window.results().back().message, WM_API_LOGOUT);
    EXPECT_EQ(window.results().back().text, L"");
}

TEST_F(UserSession, FailedSignOutKeepsTheStateButNoCookie) {
    SignIn();
    service.injectFailure(testservice::Failure::Status(500, "down", "/api/qvt/front_user_logout"));
    Run(&CClientManager::UserLogout);
    // A failed sign-out leaves the state signed in but still removes the cookie file.
    EXPECT_EQ(manager.m_userInfo.m_nLoginState, 1);
    EXPECT_EQ(window.results().back().text, kTextRequestFailed);
    EXPECT_FALSE(platform::FileExists(CookieFilePath()));
}

// Jobs of a session that go on past its sign-out: one waiting for its list's turn behind a held
// one, and one reading the next page of a list while the sign-out is on its way. Neither sends the
// ended session's cookie nor writes the cookie file back; the sign-out itself still sends it, and
// the next sign-in starts a session that works.
TEST_F(UserSession, JobsOfAnEndedSessionLeaveTheCookieFileAlone) {
    constexpr const char* kList = "/api/qvt/front_device_list";
    constexpr const char* kLogout = "/api/qvt/front_user_logout";
    const char* const kSkysid = testservice::TestService::kSessionCookie;
    // Twelve devices, so that reading the list takes a second request in the NextPage order.
    std::vector<testservice::DeviceRecord> devices(12);
    for (size_t i = 0; i < devices.size(); ++i) devices[i].id = std::to_string(301 + i);
    service.devices().set(kName, devices);

    // QueuedJob has a second list job wait its turn behind the held one. NextPage has the held job
    // ask for its next page while the sign-out is held.
    enum class Late { QueuedJob, NextPage };
    for (Late late : {Late::QueuedJob, Late::NextPage}) {
        SCOPED_TRACE(late == Late::QueuedJob ? "a job queued behind a held one" : "the next page of a list");
        SignIn();
        const std::string session = SessionId();
        ASSERT_FALSE(session.empty());
        service.clearRequests();
        std::promise<void> listGate, logoutGate;
        service.injectFailure(testservice::Failure::Hold(listGate.get_future().share(), kList));
        if (late == Late::NextPage)
            service.injectFailure(testservice::Failure::Hold(logoutGate.get_future().share(), kLogout));
        // Whatever an assertion below leaves, nothing stays held.
        struct Release {
            std::promise<void>& a;
            std::promise<void>& b;
            // set_value on a promise already set throws future_error, which is ignored here.
            ~Release() {
                for (std::promise<void>* p : {&a, &b}) {
                    try {
                        p->set_value();
                    } catch (const std::future_error&) {
                    }
                }
            }
        } release{listGate, logoutGate};

        win::ThreadHandle held =
            StartMemberThread(&manager, &CClientManager::GetDeviceList, 0, JobList::Devices);
        ASSERT_TRUE(held.Valid());
        // The held job has sent its request and holds the Devices list's turn.
        ASSERT_TRUE(WaitFor([&] { return service.requestsTo(kList).size() == 1; }));
        win::ThreadHandle queued;
        if (late == Late::QueuedJob) {
            queued = StartMemberThread(&manager, &CClientManager::GetDeviceList, 0, JobList::Devices);
            ASSERT_TRUE(queued.Valid());
            // The queued job is counted as waiting before the sign-out starts.
            ASSERT_TRUE(WaitFor([&] { return manager.JobsWaiting(JobList::Devices) == 1; }));
        }
        win::ThreadHandle logout = StartMemberThread(&manager, &CClientManager::UserLogout, 0);
        ASSERT_TRUE(logout.Valid());
        // The sign-out request has reached the service before any gate opens.
        ASSERT_TRUE(WaitFor([&] { return service.requestsTo(kLogout).size() == 1; }));
        if (late == Late::QueuedJob) {
            // The sign-out has ended before the queued job gets its turn.
            win::WaitForThread(logout, win::INFINITE);
            EXPECT_FALSE(platform::FileExists(CookieFilePath()));
            listGate.set_value();
            win::WaitForThread(held, win::INFINITE);
            win::WaitForThread(queued, win::INFINITE);
        } else {
            // The service still knows the session, so the first page is read; the second is asked
            // for while the sign-out is on its way.
            listGate.set_value();
            ASSERT_TRUE(WaitFor([&] { return service.requestsTo(kList).size() == 2; }));
            logoutGate.set_value();
            win::WaitForThread(held, win::INFINITE);
            win::WaitForThread(logout, win::INFINITE);
        }
        auto lists = service.requestsTo(kList);
        ASSERT_EQ(lists.size(), 2u);
        // In both orders the first list request carries the session and the second carries no
        // session cookie at all, while the sign-out still carries it.
        EXPECT_EQ(lists[0].cookie(kSkysid), session);
        EXPECT_FALSE(lists[1].cookie(kSkysid).has_value());
        EXPECT_EQ(service.requestsTo(kLogout).at(0).cookie(kSkysid), session);
        EXPECT_FALSE(platform::FileExists(CookieFilePath()));
        EXPECT_EQ(manager.m_userInfo.m_nLoginState, 2);

        // A new sign-in keeps its cookie, and its calls send it.
        service.expireSessions();
        SignIn();
        const std::string next = SessionId();
        ASSERT_FALSE(next.empty());
        EXPECT_NE(ReadAll(CookieFilePath()).find(std::string(kSkysid) + "\t" + next), std::string::npos);
        service.clearRequests();
        Run(&CClientManager::GetDeviceList, 0, JobList::Devices);
        EXPECT_EQ(window.results().back().code, kDevicesReady);
        // All twelve devices come back, and every list request sends the new cookie.
        EXPECT_EQ(manager.m_vecDevices.size(), devices.size());
        for (const auto& request : service.requestsTo(kList)) EXPECT_EQ(request.cookie(kSkysid), next);
        // Signs out so the next round begins from the signed-out state it expects.
        Run(&CClientManager::UserLogout);
    }
}

TEST_F(UserSession, CaptchaIsFetchedWithoutTheSessionCookie) {
    SignIn();
    Run(&CClientManager::RetrieveCaptcha);
    const Result last = window.results().back();
    EXPECT_EQ(last.message, WM_API_CAPTCHA);
    EXPECT_EQ(last.code, kCaptchaSaved);
    EXPECT_EQ(last.text, L"");
    auto captchas = service.requestsTo("/api/index/captcha");
    ASSERT_EQ(captchas.size(), 1u);
    // The captcha download sends no Cookie header at all, even though the client is signed in.
    EXPECT_FALSE(captchas[0].header("Cookie").has_value());
    const std::string stem(manager.m_userInfo.m_sCaptchaStem.begin(),
                           manager.m_userInfo.m_sCaptchaStem.end());
    ASSERT_FALSE(stem.empty());
    // The saved captcha is named by m_sCaptchaStem and starts with the PNG signature.
    EXPECT_EQ(ReadAll(platform::SkydeskDataFolder() + stem + ".png").substr(0, 4), "\x89PNG");

    // A 404 on the captcha address gives kCaptchaFailed with the transfer text.
    service.injectFailure(testservice::Failure::Status(404, "gone", "/api/index/captcha"));
    Run(&CClientManager::RetrieveCaptcha);
    EXPECT_EQ(window.results().back().code, kCaptchaFailed);
    EXPECT_EQ(window.results().back().text, kTextRequestFailed);
}

}  // namespace
