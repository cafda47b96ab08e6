// The sign-in calls of the local test service, as the client's jobs will meet them.

#include <gtest/gtest.h>

#include "skydesk/service/apiresult.h"
#include "skydesk/service/formbody.h"
#include "skydesk/service/libcurl.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/testsupport.h"

namespace {

class TestServiceSignIn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.start()); }

    // A form post; returns the envelope and the session id the handle knew.
    std::pair<bool, std::wstring> Post(const std::string& path, const FormBody& body,
                                       std::string* session = nullptr) {
        // A fresh handle per call, so each post starts without any cookie from an earlier one.
        auto request = Clibcurl::Create(service.baseUrl(), 0, path);
        // Without a handle the test fails and gets an envelope that is not ok with an empty
        // message, so later lines still run.
        if (request == nullptr) {
            ADD_FAILURE() << "no request made for " << path;
            return {false, L""};
        }
        std::string reply;
        EXPECT_EQ(request->postMsg(body, reply), 0) << path;
        // The session id is the cookie value this handle received, or whatever lastCookieValue
        // gives when none came.
        if (session != nullptr) *session = request->lastCookieValue();
        // ApiResult reads the reply's envelope, giving the ok flag and the message the assertions
        // compare.
        ApiResult result(reply);
        return {result.m_bOk, result.m_wsMessage};
    }

    // The CA bundle variable is set for the whole test, before the service or any handle is made.
    testsupport::ScopedEnv ca{"SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem"};
    testservice::TestService service;
};

TEST_F(TestServiceSignIn, NameAndPasswordAsGbkBytes) {
    service.addUser("\xD5\xC5\xC8\xFD", "\xC3\xDC\xC2\xEB&1");  // 张三, 密码&1
    std::string session;
    auto [ok, message] = Post("/api/qvt/front_user_login",
                              FormBody().add("username", L"张三").add("password", L"密码&1"), &session);
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, L"登录成功");
    // sessionUser maps the session id back to the stored name bytes, which proves the wide name
    // was sent as exactly those bytes.
    EXPECT_EQ(service.sessionUser(session), std::string("\xD5\xC5\xC8\xFD"));

    auto refused =
        Post("/api/qvt/front_user_login", FormBody().add("username", L"张三").add("password", L"密码"));
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, L"用户名或密码错误");
    // With the refusal text set to empty, a failed sign-in reports an empty message and not the
    // default one.
    service.setLoginRefusal("");
    refused = Post("/api/qvt/front_user_login", FormBody().add("username", L"nobody").add("password", L""));
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, L"");
}

TEST_F(TestServiceSignIn, AgentCredentialsMustAllMatch) {
    // The four agent fields are id, username, timestamp and sign; the sign-in works only when
    // every one matches.
    service.setAgent({"9", "agent-user", "1700000000", "c0ffee"});
    auto body = [](const wchar_t* sign) {
        return FormBody()
            .add("id", L"9")
            .add("username", L"agent-user")
            .add("timestamp", L"1700000000")
            .add("sign", sign);
    };
    std::string session;
    EXPECT_TRUE(Post("/api/qvt/agent_user_login", body(L"c0ffee"), &session).first);
    EXPECT_EQ(service.sessionUser(session), std::string("agent-user"));
    EXPECT_FALSE(Post("/api/qvt/agent_user_login", body(L"bad")).first);
    // Empty credentials still post all four keys.
    service.clearRequests();
    EXPECT_FALSE(Post("/api/qvt/agent_user_login", body(L"")).first);
    // The body keeps the key order id, username, timestamp, sign, has no leading "&", and still
    // sends "sign=" with an empty value.
    EXPECT_EQ(service.requestsTo("/api/qvt/agent_user_login").at(0).body,
              "id=9&username=agent-user&timestamp=1700000000&sign=");
}

TEST_F(TestServiceSignIn, ExpiredSessionsAreRefusedWithTheSessionCode) {
    service.addUser("u", "p");
    std::string session;
    ASSERT_TRUE(
        Post("/api/qvt/front_user_login", FormBody().add("username", L"u").add("password", L"p"), &session)
            .first);
    // After the sessions expire, the id from the sign-in no longer maps to a user.
    service.expireSessions();
    EXPECT_FALSE(service.sessionUser(session).has_value());
    auto logout = Post("/api/qvt/front_user_logout", FormBody());
    // The logout is refused, and its message carries the session code text the service uses for
    // this case.
    EXPECT_FALSE(logout.first);
    EXPECT_EQ(logout.second, L"-1000");
}

}  // namespace
