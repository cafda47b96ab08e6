// The sign-up jobs against the local test service: the exact requests they send, what they write
// into the sign-up record, and what the window is told.

#include <gtest/gtest.h>

#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "tests/peers/service/accountcalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/accountfixture.h"

namespace {

using testservice::Envelope;
using testservice::JsonReply;
using testservice::PayloadEnvelope;
using testsupport::AccountTest;

// Uses the account fixture unchanged, including its window, its service, its manager and its
// SignIn, for the sign-up jobs.
class Signup : public AccountTest {};

TEST_F(Signup, ChecksSendTheValueEscapedWholeAndNoCookie) {
    // A signed-in session in "cookies.txt": the checks must still not send it.
    service.addUser("demo", "demo1234");
    // The sign-in stores a session cookie that any session request would send, so the missing
    // Cookie header checked below is a real choice the checks make.
    SignIn(L"demo", L"demo1234");
    {
        ServiceRequest probe("/api/qvt/front_user_get_info", "probe");
        probe.session = true;
        // The probe shows the cookie works, so the check jobs cannot pass just because the file is
        // empty.
        ASSERT_TRUE(CallService(probe).ok()) << "the cookie file holds a working session";
    }
    service.clearRequests();

    // Each case pairs a job with the value it checks and the exact target it must send.
    const struct {
        MemberOperation job;
        std::wstring value;
        std::string target;
    } cases[] = {
        {&CClientManager::VerifySignupName, L"new user&x=1",
         "/api/index/verify?type=unique&rule=user,name&value=new%20user%26x%3D1"},
        {&CClientManager::VerifySignupName, L"张三",
         "/api/index/verify?type=unique&rule=user,name&value=%D5%C5%C8%FD"},
        {&CClientManager::VerifyPhoneNum, L"138 0013+8000",
         "/api/index/verify?type=unique&rule=user,phone&value=138%200013%2B8000"},
    };
    // The list of requests is cleared for each case, so every assertion sees only that case's
    // single GET.
    for (const auto& c : cases) {
        service.clearRequests();
        // Both the name and the phone hold the value, so either job reads the same text whatever
        // field it uses.
        manager.m_signup.m_sName = c.value;
        manager.m_signup.m_sPhone = c.value;
        Run(c.job);
        auto sent = service.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "GET");
        // The value is escaped as one query value while the comma in the rule stays as it is. For
        // example, "new user&x=1" becomes "new%20user%26x%3D1" and "+" becomes "%2B", so neither
        // "&" nor "=" can start a parameter of its own.
        EXPECT_EQ(sent[0].target, c.target);
        EXPECT_EQ(sent[0].body, "");
        EXPECT_FALSE(sent[0].header("Cookie").has_value()) << c.target;
    }
}

// The service already knows "taken", so the name check for it must report the name as used and the
// other two values as free.
TEST_F(Signup, ChecksSetTheirVerdictAndTellTheWindowWhy) {
    service.addUser("taken", "x");
    const struct {
        MemberOperation job;
        std::wstring value;
        bool free;
        std::wstring text;
        win::UINT message;
    } cases[] = {
        {&CClientManager::VerifySignupName, L"taken", false, L"用户名已存在", WM_API_NAME_CHECKED},
        {&CClientManager::VerifySignupName, L"newcomer", true, L"用户名可以使用", WM_API_NAME_CHECKED},
        {&CClientManager::VerifyPhoneNum, L"13800138000", true, L"手机号可以使用", WM_API_PHONE_CHECKED},
    };
    for (const auto& c : cases) {
        window.clear();
        // Each verdict starts as the opposite of the expected one, so a job that never writes it
        // fails the test.
        manager.m_signup.m_bNameOk = !c.free;
        manager.m_signup.m_bPhoneOk = !c.free;
        manager.m_signup.m_sName = c.value;
        manager.m_signup.m_sPhone = c.value;
        Run(c.job);
        // The job decides which flag to read. Name checks set m_bNameOk and phone checks set
        // m_bPhoneOk.
        bool verdict =
            c.message == WM_API_NAME_CHECKED ? manager.m_signup.m_bNameOk : manager.m_signup.m_bPhoneOk;
        EXPECT_EQ(verdict, c.free);
        auto received = window.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].message, c.message);
        // Checks report through the message id and the text alone, and the code is always 0.
        EXPECT_EQ(received[0].code, 0u);
        EXPECT_EQ(received[0].text, c.text);
    }

    // A check that cannot reach the service says no and shows the transfer text.
    window.clear();
    manager.m_signup.m_bNameOk = true;
    // With the service refusing connections, the job must turn a true verdict into false and give
    // the window the transfer-failure text.
    ASSERT_TRUE(service.setRefusing(true));
    Run(&CClientManager::VerifySignupName);
    EXPECT_FALSE(manager.m_signup.m_bNameOk);
    ASSERT_EQ(window.received().size(), 1u);
    EXPECT_EQ(window.received()[0].text, kTextRequestFailed);
}

// The window is told m_sSmsMessage after the job. A payload with a text "msg" replaces it even
// when "code" is not 0; a missing or non-text msg leaves "old". An envelope with no payload
// reports the envelope's own message and keeps "old", and a refusal with an empty message reports
// the transfer text.
TEST_F(Signup, SmsReplyGivesTheWindowItsMessage) {
    const std::string path = "/api/qvt/front_user_register_send_message";
    const struct {
        const char* what;
        std::string reply;
        std::wstring text;    // what the window is told
        std::wstring stored;  // m_sSmsMessage afterwards (it was "old")
    } cases[] = {
        {"escaped msg",
         PayloadEnvelope(R"({"code":0,"msg":"\u9a8c\u8bc1\u7801\u5df2\u53d1\u9001","data":[]})"),
         L"验证码已发送", L"验证码已发送"},
        {"no msg", PayloadEnvelope(R"({"code":0})"), L"old", L"old"},
        {"msg not a text", PayloadEnvelope(R"({"code":0,"msg":5})"), L"old", L"old"},
        {"code not 0", PayloadEnvelope(R"({"code":1,"msg":"\u53d1\u9001\u592a\u9891\u7e41"})"), L"发送太频繁",
         L"发送太频繁"},
        {"refused", Envelope(false, "手机号格式错误"), L"手机号格式错误", L"old"},
        {"ok without payload", Envelope(true, "已发送"), L"已发送", L"old"},
        {"refused without message", Envelope(false, ""), kTextRequestFailed, L"old"},
    };
    for (const auto& c : cases) {
        // Each case's reply is installed for the path before the job runs, replacing the previous
        // case's.
        service.answer(path, JsonReply(c.reply));
        window.clear();
        service.clearRequests();
        manager.m_signup.m_sPhone = L"13800138000";
        manager.m_signup.m_sSmsMessage = L"old";
        Run(&CClientManager::SendSignupSms);
        auto received = window.received();
        ASSERT_EQ(received.size(), 1u) << c.what;
        EXPECT_EQ(received[0].message, WM_API_SMS_SENT);
        EXPECT_EQ(received[0].code, 0u);
        EXPECT_EQ(received[0].text, c.text) << c.what;
        EXPECT_EQ(manager.m_signup.m_sSmsMessage, c.stored) << c.what;
        auto sent = service.requestsTo(path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        // The job posts only the phone, with a leading "&", and sends no session cookie.
        EXPECT_EQ(sent[0].body, "&phone=13800138000");
        EXPECT_FALSE(sent[0].header("Cookie").has_value());
    }
    // The page empties the text before each send: an ok reply without "msg" then reports "".
    service.answer(path, JsonReply(PayloadEnvelope(R"({"code":0})")));
    window.clear();
    // The stored text is empty rather than "old", so the reported text shows what the job left in
    // it.
    manager.m_signup.m_sSmsMessage.clear();
    Run(&CClientManager::SendSignupSms);
    ASSERT_EQ(window.received().size(), 1u);
    EXPECT_EQ(window.received()[0].text, L"");
}

// Checks that registration sends a fixed key order, escapes its values, and adds invite_code only
// when the field has text.
TEST_F(Signup, RegistrationSendsItsKeysInOrderAndTheInvitationOnlyWhenTyped) {
    const std::string path = "/api/qvt/front_user_register";
    service.answer(path, JsonReply(Envelope(true, "注册成功")));
    manager.m_signup.m_sName = L"张三";
    manager.m_signup.m_sPassword = L"pa&ss=1 2";
    manager.m_signup.m_sPhone = L"13800138000";
    manager.m_signup.m_sSmsCode = L"1234";
    // The key order is password, phone, username, code. In the password, "&", "=" and the blank
    // become %26, %3D and %20, and the name goes out as percent-encoded bytes.
    const std::string common = "&password=pa%26ss%3D1%202&phone=13800138000&username=%D5%C5%C8%FD&code=1234";
    const struct {
        std::wstring invite;
        std::string body;
    } cases[] = {
        {L"", common},
        {L"AB 12", common + "&invite_code=AB%2012"},
    };
    for (const auto& c : cases) {
        service.clearRequests();
        window.clear();
        // An empty invitation adds no key, while "AB 12" adds "&invite_code=AB%2012" at the end.
        manager.m_signup.m_sInviteCode = c.invite;
        Run(&CClientManager::UserRegister);
        auto sent = service.requestsTo(path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, c.body);
        EXPECT_FALSE(sent[0].header("Cookie").has_value());
        auto received = window.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].message, WM_API_REGISTER);
        EXPECT_EQ(received[0].code, kRegisterDone);
        EXPECT_EQ(received[0].text, L"注册成功");
    }

    // Refused: the service's reason. Failed: the transfer text. Both 1120.
    service.answer(path, JsonReply(Envelope(false, "短信验证码错误")));
    window.clear();
    Run(&CClientManager::UserRegister);
    // The injected 500 applies to the next request on this path, so the second run fails at the
    // transfer and not with a refusal.
    service.injectFailure(testservice::Failure::Status(500, "oops", path));
    Run(&CClientManager::UserRegister);
    auto received = window.received();
    // Results arrive in run order, with the service's refusal first and the transfer failure
    // second.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].code, kRegisterFailed);
    EXPECT_EQ(received[0].text, L"短信验证码错误");
    EXPECT_EQ(received[1].code, kRegisterFailed);
    EXPECT_EQ(received[1].text, kTextRequestFailed);
}

TEST_F(Signup, NewAccountCanSignInAndIsThenTaken) {
    manager.m_signup.m_sName = L"newbie";
    manager.m_signup.m_sPhone = L"13912345678";
    manager.m_signup.m_sPassword = L"secret77";
    // Before registering, both checks find the new name and phone free.
    Run(&CClientManager::VerifySignupName);
    Run(&CClientManager::VerifyPhoneNum);
    EXPECT_TRUE(manager.m_signup.m_bNameOk);
    EXPECT_TRUE(manager.m_signup.m_bPhoneOk);

    manager.m_signup.m_sSmsMessage.clear();
    Run(&CClientManager::SendSignupSms);
    // With the stored text emptied first, what the job leaves is the service's own sent-SMS text.
    EXPECT_EQ(platform::WideToUtf8(manager.m_signup.m_sSmsMessage), testservice::kSmsSentText);

    // A wrong code is refused; the one the SMS carried registers.
    manager.m_signup.m_sSmsCode = L"000000";
    Run(&CClientManager::UserRegister);
    manager.m_signup.m_sSmsCode = platform::Utf8ToWide(testservice::kSmsCode);
    Run(&CClientManager::UserRegister);
    // Only the register results are kept, because the check and SMS jobs also reported to the
    // window.
    auto registered = window.receivedOf(WM_API_REGISTER);
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered[0].code, kRegisterFailed);
    EXPECT_EQ(registered[1].code, kRegisterDone);

    // The service stored the account under the name with the password that was typed.
    EXPECT_EQ(service.userPassword("newbie"), "secret77");
    Run(&CClientManager::VerifySignupName);
    Run(&CClientManager::VerifyPhoneNum);
    // The same checks that passed before now report both values as taken.
    EXPECT_FALSE(manager.m_signup.m_bNameOk);
    EXPECT_FALSE(manager.m_signup.m_bPhoneOk);
    SignIn(L"newbie", L"secret77");
}

}  // namespace
