// The sign-up page against the local test service, driven as a user does: each box checked as the
// user leaves it (the phone number also as it is typed), the local captcha read off the screen,
// the SMS code's countdown on the driven clock, the registration's refusals and the registration
// that signs the new user in.

#include <gtest/gtest.h>

#include <cwctype>
#include <future>

#include "platform/base/clock.h"
#include "platform/dui/option.h"
#include "platform/dui/uitesthooks.h"
#include "platform/gui/messagebox.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/rememberedlogin.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/accountcalls.h"
#include "tests/skydesk/ui/signpagesfixture.h"

namespace skydesktest {
namespace {

// The page's three service paths. The verify path serves both the name check and the phone check,
// which differ only by the rule in the query string, so tests count them through VerifyRequests
// rather than through Requests.
constexpr const char* kVerify = "/api/index/verify";
constexpr const char* kSendSms = "/api/qvt/front_user_register_send_message";
constexpr const char* kRegister = "/api/qvt/front_user_register";
// The background images a box's icon control shows once its check has a verdict; an empty image
// means the box shows no verdict at all.
constexpr const wchar_t* kOk = L"img/ok_15.png";
constexpr const wchar_t* kError = L"img/error_15.png";

// Each test starts with the window open and the sign-up tab selected (index 1 of the sign tab
// layout), so every test body starts on the right page or does not run at all.
class SignupPageTest : public SignPagesFixture {
protected:
    void SetUp() override {
        SignPagesFixture::SetUp();
        ASSERT_TRUE(OpenWindow());
        ASSERT_TRUE(Click(L"BtnOfSignupTab"));
        ASSERT_EQ(Window().m_pTabOfSign->GetCurSel(), 1);
    }
    void TearDown() override {
        // The clock is released in every test, including those that never called DriveClock, and
        // before the base fixture tears the window down.
        platform::ReleaseClock();
        SignPagesFixture::TearDown();
    }

    // These helpers dereference what Find returns, so the named control must exist on the page.
    std::wstring Icon(const wchar_t* name) { return Find(name)->GetBkImage(); }
    std::wstring Notice() { return Text(L"LabOfSignupNotify"); }
    bool Enabled(const wchar_t* name) { return Find(name)->IsEnabled(); }
    // Types into a box and leaves it for the invitation code box, as a user tabs on.
    bool TypeAndLeave(const wchar_t* name, const std::wstring& text) {
        // Typing empty text into the invitation box moves the focus there, and leaving a box is
        // what makes the page judge it. WaitJobsDone then waits for any service request that the
        // judgement started. The && stops at the first step that fails and returns false.
        return Type(name, text) && Type(L"EditOfInvitation", L"") && WaitJobsDone();
    }
    // The captcha as the user reads it off the picture.
    std::wstring ShownCaptcha() { return Manager().m_signup.m_sCaptcha; }
    // A request counts once when its query holds "rule=" followed by the given rule. For example,
    // "user,name" matches a query with rule=user,name and not one with rule=user,phone, so each
    // logged request adds 0 or 1.
    size_t VerifyRequests(const std::string& rule) {
        size_t count = 0;
        for (const testservice::LoggedRequest& request : service.requestsTo(kVerify)) {
            count += request.query.find("rule=" + rule) != std::string::npos;
        }
        return count;
    }

    // Every box of the form filled and checked, the SMS code asked for and typed.
    void FillForm(const std::wstring& name, const std::wstring& phone) {
        // The order follows the form. The name's ok icon is asserted first so that later failures
        // are not blamed on it. The phone is typed without leaving its box because that box checks
        // as it is typed, and the SMS button is only enabled after that check. Because these are
        // ASSERTs in a void helper, callers must test HasFatalFailure afterwards.
        ASSERT_TRUE(TypeAndLeave(L"EditOfSignupName", name));
        ASSERT_EQ(Icon(L"CtrlOfSignupName"), kOk);
        ASSERT_TRUE(TypeAndLeave(L"EditOfSignupPwd", L"secret66"));
        ASSERT_TRUE(TypeAndLeave(L"EditOfSignupRePwd", L"secret66"));
        ASSERT_TRUE(TypeAndLeave(L"EditOfPicCaptcha", ShownCaptcha()));
        ASSERT_TRUE(Type(L"EditOfPhoneNum", phone));
        ASSERT_TRUE(WaitJobsDone());
        ASSERT_TRUE(Enabled(L"BtnOfSmsCaptcha"));
        ASSERT_TRUE(Click(L"BtnOfSmsCaptcha"));
        ASSERT_TRUE(PumpUntil([&] { return Enabled(L"EditOfSmsCaptcha"); }));
        // The SMS edit is enabled only once the send request has been answered. The test service's
        // code is UTF-8 and is widened for the box.
        ASSERT_TRUE(TypeAndLeave(L"EditOfSmsCaptcha", Utf8ToWString(testservice::kSmsCode)));
    }
};

// One row per name rule: how many name checks reach the service, the notice line's text
// afterwards, and the box's icon.
struct NameCase {
    const char* label;
    const wchar_t* name;
    size_t requests;
    const wchar_t* notice;
    const wchar_t* icon;
};

class NameTest : public SignupPageTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, IsCheckedWhenTheUserLeavesTheBox) {
    const NameCase& c = GetParam();
    ASSERT_TRUE(TypeAndLeave(L"EditOfSignupName", c.name));
    EXPECT_EQ(VerifyRequests("user,name"), c.requests);
    EXPECT_EQ(Notice(), c.notice);
    EXPECT_EQ(Icon(L"CtrlOfSignupName"), c.icon);
    EXPECT_TRUE(Enabled(L"EditOfSignupName"));
    // The page's name flag must agree with the icon: it is true exactly when the icon is kOk.
    EXPECT_EQ(Manager().m_signup.m_bNameOk, std::wstring(c.icon) == kOk);
}

// The bounds are 4 and 15 inclusive. "abc" (3) and a 16-letter name are refused on the page with
// no request; "abcd" and a 15-letter name go to the service once. "demo" reaches the service and
// is refused as taken. An empty name gets no request, no notice and no icon. Each instance is
// named by its label.
INSTANTIATE_TEST_SUITE_P(Lengths, NameTest,
                         ::testing::Values(NameCase{"Three", L"abc", 0, L"用户名长度为4～15！", kError},
                                           NameCase{"Four", L"abcd", 1, L"", kOk},
                                           NameCase{"Fifteen", L"abcdefghijklmno", 1, L"", kOk},
                                           NameCase{"Sixteen", L"abcdefghijklmnop", 0, L"用户名长度为4～15！",
                                                    kError},
                                           NameCase{"Taken", L"demo", 1, L"用户名已存在", kError},
                                           NameCase{"Empty", L"", 0, L"", L""}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SignupPageTest, LeavingTheNameTwiceAsksOnceAndShowsTheStoredVerdict) {
    ASSERT_TRUE(TypeAndLeave(L"EditOfSignupName", L"newbie"));
    // Leaving the same name a second time shows the stored verdict, which has its own notice text,
    // and the request count stays at 1.
    ASSERT_TRUE(TypeAndLeave(L"EditOfSignupName", L"newbie"));
    EXPECT_EQ(VerifyRequests("user,name"), 1u);
    EXPECT_EQ(Notice(), L"用户名已经验证通过！");
    EXPECT_EQ(Icon(L"CtrlOfSignupName"), kOk);
    // Coming back to the box clears its verdict.
    ASSERT_TRUE(Type(L"EditOfSignupName", L"newbie"));
    EXPECT_EQ(Icon(L"CtrlOfSignupName"), L"");
}

// One row per password rule, with both boxes' icons and the page's stored verdict.
struct PasswordCase {
    const char* label;
    const wchar_t* password;
    const wchar_t* again;
    const wchar_t* notice;
    const wchar_t* passwordIcon;
    const wchar_t* againIcon;
    const wchar_t* againLeft;  // what the confirmation box holds afterwards
    bool ok;
};

class PasswordTest : public SignupPageTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordTest, IsCheckedWithItsConfirmation) {
    const PasswordCase& c = GetParam();
    ASSERT_TRUE(TypeAndLeave(L"EditOfSignupPwd", c.password));
    ASSERT_TRUE(TypeAndLeave(L"EditOfSignupRePwd", c.again));
    EXPECT_EQ(Notice(), c.notice);
    EXPECT_EQ(Icon(L"CtrlOfSignupPwd"), c.passwordIcon);
    EXPECT_EQ(Icon(L"CtrlOfSignupRePwd"), c.againIcon);
    EXPECT_EQ(Text(L"EditOfSignupRePwd"), c.againLeft);
    EXPECT_EQ(Manager().m_signup.m_bPasswordOk, c.ok);
    // The page keeps the password only when both boxes have passed; otherwise the stored password
    // is empty.
    EXPECT_EQ(Manager().m_signup.m_sPassword, c.ok ? c.password : L"");
}

// "12345" is refused on the password box itself: the confirmation gets no icon and is emptied.
// "123456" twice passes both boxes. "654321" keeps the password ok, but marks the confirmation as
// an error and empties it.
INSTANTIATE_TEST_SUITE_P(
    Rules, PasswordTest,
    ::testing::Values(PasswordCase{"Five", L"12345", L"12345", L"密码长度必须大于6位！", kError, L"", L"",
                                   false},
                      PasswordCase{"Six", L"123456", L"123456", L"", kOk, kOk, L"123456", true},
                      PasswordCase{"Different", L"123456", L"654321", L"密码不一致，请重新输入！", kOk,
                                   kError, L"", false}),
    [](const auto& info) { return std::string(info.param.label); });

// One row per phone input; then is null when nothing more is typed after the first check.
struct PhoneCase {
    const char* label;
    const wchar_t* typed;
    // Typed once the check the typing started has answered (the box waits for it).
    const wchar_t* then;
    size_t requests;
    const wchar_t* notice;
    const wchar_t* icon;
    bool smsButton;
};

class PhoneTest : public SignupPageTest, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(PhoneTest, IsCheckedAsItIsTyped) {
    const PhoneCase& c = GetParam();
    ASSERT_TRUE(Type(L"EditOfPhoneNum", c.typed));
    ASSERT_TRUE(WaitJobsDone());
    if (c.then != nullptr) {
        // The phone box is disabled while its check runs, so the test waits for it to be enabled
        // again before typing more.
        ASSERT_TRUE(PumpUntil([&] { return Enabled(L"EditOfPhoneNum"); }));
        ASSERT_TRUE(dui::hooks::TypeText(Hwnd(), L"EditOfPhoneNum", c.then));
        ASSERT_TRUE(WaitJobsDone());
    }
    // The expected text is the two parts joined, so TypeText adds to what the box holds rather
    // than replacing it.
    EXPECT_EQ(Text(L"EditOfPhoneNum"), std::wstring(c.typed) + (c.then ? c.then : L""));
    EXPECT_EQ(VerifyRequests("user,phone"), c.requests);
    EXPECT_EQ(Notice(), c.notice);
    EXPECT_EQ(Icon(L"CtrlOfPhoneNum"), c.icon);
    EXPECT_EQ(Enabled(L"BtnOfSmsCaptcha"), c.smsButton);
    EXPECT_TRUE(Enabled(L"EditOfPhoneNum"));
}

// Ten digits get no request and no verdict. Eleven digits starting with 13 get one request, the ok
// icon and an enabled SMS button. A twelfth digit typed after that check clears the icon and
// disables the button, while the count stays at 1. A number starting with 12, or one containing a
// letter, is refused on the page with no request.
INSTANTIATE_TEST_SUITE_P(Rules, PhoneTest,
                         ::testing::Values(PhoneCase{"TenDigits", L"1380013800", nullptr, 0, L"", L"", false},
                                           PhoneCase{"Eleven", L"13800138000", nullptr, 1, L"", kOk, true},
                                           PhoneCase{"Twelve", L"13800138000", L"1", 1, L"", L"", false},
                                           PhoneCase{"BeginsTwelve", L"12800138000", nullptr, 0,
                                                     L"手机号码格式错误，请重新输入！", kError, false},
                                           PhoneCase{"Letters", L"1380013800a", nullptr, 0,
                                                     L"手机号码格式错误，请重新输入！", kError, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SignupPageTest, ATwelfthDigitDisablesTheSmsButtonAgain) {
    ASSERT_TRUE(Type(L"EditOfPhoneNum", L"13800138000"));
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_TRUE(Enabled(L"BtnOfSmsCaptcha"));
    ASSERT_TRUE(Type(L"EditOfPhoneNum", L"138001380001"));
    EXPECT_FALSE(Enabled(L"BtnOfSmsCaptcha"));
    EXPECT_EQ(Icon(L"CtrlOfPhoneNum"), L"");
    // Back to the checked number: the stored verdict, no second request.
    ASSERT_TRUE(Type(L"EditOfPhoneNum", L"13800138000"));
    ASSERT_TRUE(Type(L"EditOfInvitation", L""));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(VerifyRequests("user,phone"), 1u);
    EXPECT_EQ(Notice(), L"手机号已验证通过！");
    EXPECT_TRUE(Enabled(L"BtnOfSmsCaptcha"));
}

TEST_F(SignupPageTest, LeavingThePhoneBoxWhileItsCheckRunsShowsNoVerdictYet) {
    // A 1.5 s delay on the verify path keeps the phone check pending long enough for the box to be
    // left before the answer arrives.
    service.injectFailure(testservice::Failure::Delay(std::chrono::milliseconds(1500), kVerify));
    ASSERT_TRUE(Type(L"EditOfPhoneNum", L"13800138000"));
    // The box is disabled as soon as the eleventh digit starts the check.
    EXPECT_FALSE(Enabled(L"EditOfPhoneNum"));
    ASSERT_TRUE(Type(L"EditOfInvitation", L""));
    // The service has not answered yet: no "already registered" for a number it has not judged.
    EXPECT_EQ(Notice(), L"");
    EXPECT_EQ(Icon(L"CtrlOfPhoneNum"), L"");
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Icon(L"CtrlOfPhoneNum"), kOk);
    EXPECT_EQ(VerifyRequests("user,phone"), 1u);
}

// The user leaves the name and phone boxes for the sign-in link while the service is slow to judge
// them, and comes back to the form: the answers are about the name and number the boxes still
// show, and the SMS code and the registration go out with those, not with a record emptied under
// the running checks.
TEST_F(SignupPageTest, ChecksRunningWhenTheUserComesBackJudgeAndSendWhatTheBoxesShow) {
    // A hold with times set to 2 keeps both the name check and the phone check at the service
    // until release is set.
    std::promise<void> release;
    testservice::Failure hold = testservice::Failure::Hold(release.get_future().share(), kVerify);
    hold.times = 2;
    service.injectFailure(hold);
    ASSERT_TRUE(Type(L"EditOfSignupName", L"newbie"));
    ASSERT_TRUE(Type(L"EditOfPhoneNum", L"13900139000"));
    // Both requests must have reached the service before the tab switch, so the switch happens
    // while both checks are held.
    ASSERT_TRUE(
        PumpUntil([&] { return VerifyRequests("user,name") == 1 && VerifyRequests("user,phone") == 1; }));
    ASSERT_TRUE(Click(L"BtnOfLoginTab"));
    ASSERT_TRUE(Click(L"BtnOfSignupTab"));
    ASSERT_EQ(Window().m_pTabOfSign->GetCurSel(), 1);
    // The checks are released only after the user is back on the sign-up tab. Their answers must
    // land on the boxes' unchanged text and icons.
    release.set_value();
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Text(L"EditOfSignupName"), L"newbie");
    EXPECT_EQ(Icon(L"CtrlOfSignupName"), kOk);
    EXPECT_EQ(Text(L"EditOfPhoneNum"), L"13900139000");
    EXPECT_EQ(Icon(L"CtrlOfPhoneNum"), kOk);

    ASSERT_TRUE(Enabled(L"BtnOfSmsCaptcha"));
    ASSERT_TRUE(Click(L"BtnOfSmsCaptcha"));
    ASSERT_TRUE(PumpUntil([&] { return Enabled(L"EditOfSmsCaptcha"); }));
    ASSERT_EQ(Requests(kSendSms), 1u);
    // The body is streamed on failure so that the actual request appears in the test output.
    EXPECT_NE(service.requestsTo(kSendSms)[0].body.find("phone=13900139000"), std::string::npos)
        << service.requestsTo(kSendSms)[0].body;
    ASSERT_TRUE(TypeAndLeave(L"EditOfSignupPwd", L"secret66"));
    ASSERT_TRUE(TypeAndLeave(L"EditOfSignupRePwd", L"secret66"));
    ASSERT_TRUE(TypeAndLeave(L"EditOfPicCaptcha", ShownCaptcha()));
    ASSERT_TRUE(TypeAndLeave(L"EditOfSmsCaptcha", Utf8ToWString(testservice::kSmsCode)));
    ASSERT_TRUE(Click(L"CBoxOfAgree"));
    ASSERT_TRUE(Click(L"BtnOfSignup"));
    ASSERT_TRUE(WaitRequests(kRegister, 1));
    const std::string body = service.requestsTo(kRegister)[0].body;
    // The ampersands on both sides match a whole field, so a longer name such as newbie2 would not
    // pass.
    EXPECT_NE(body.find("&username=newbie&"), std::string::npos) << body;
    EXPECT_NE(body.find("&phone=13900139000&"), std::string::npos) << body;
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    EXPECT_EQ(service.userPassword("newbie"), std::optional<std::string>("secret66"));
}

TEST_F(SignupPageTest, TheCaptchaIsAPictureAndIgnoresTheCaseOfLetters) {
    // Noise and letters: far more than a flat picture's colours.
    EXPECT_GT(ColoursOf(L"BtnOfPicCaptcha").size(), 20u);
    EXPECT_TRUE(SaveScreenshot("page-signup"));
    std::wstring shown = ShownCaptcha();
    ASSERT_EQ(shown.size(), 4u);
    std::wstring swapped;
    // The case of every letter is flipped. The extra "x" must still be refused, and the flipped
    // text alone must be accepted, which shows the comparison ignores case but not length.
    for (wchar_t c : shown) swapped += std::iswupper(c) ? std::towlower(c) : std::towupper(c);
    ASSERT_TRUE(TypeAndLeave(L"EditOfPicCaptcha", swapped + L"x"));
    EXPECT_EQ(Notice(), L"验证码输入错误，请重新输入！");
    EXPECT_EQ(Icon(L"CtrlOfPicCaptcha"), kError);
    EXPECT_FALSE(Manager().m_signup.m_bCaptchaOk);
    ASSERT_TRUE(TypeAndLeave(L"EditOfPicCaptcha", swapped));
    EXPECT_EQ(Notice(), L"");
    EXPECT_EQ(Icon(L"CtrlOfPicCaptcha"), kOk);
    EXPECT_TRUE(Manager().m_signup.m_bCaptchaOk);
    // A new picture asks for its own text.
    ASSERT_TRUE(Click(L"BtnOfPicCaptcha"));
    EXPECT_EQ(Text(L"EditOfPicCaptcha"), L"");
    EXPECT_EQ(Icon(L"CtrlOfPicCaptcha"), L"");
    EXPECT_FALSE(Manager().m_signup.m_bCaptchaOk);
}

TEST_F(SignupPageTest, TheSmsButtonCountsDownTwoMinutesOnTheClock) {
    ASSERT_TRUE(Type(L"EditOfPhoneNum", L"13800138000"));
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_TRUE(Click(L"BtnOfSmsCaptcha"));
    EXPECT_FALSE(Enabled(L"BtnOfSmsCaptcha"));
    EXPECT_FALSE(Enabled(L"EditOfPhoneNum"));
    ASSERT_TRUE(PumpUntil([&] { return Enabled(L"EditOfSmsCaptcha"); }));
    EXPECT_EQ(Requests(kSendSms), 1u);
    EXPECT_EQ(Notice(), Utf8ToWString(testservice::kSmsSentText));
    EXPECT_EQ(Text(L"BtnOfSmsCaptcha"), L"120秒后重新获取");

    // From here time moves only through AdvanceClock. Each loop advances one second and then waits
    // until the counter or the button text changes, so a second in which the tick did nothing
    // fails at that second.
    platform::DriveClock();
    std::vector<std::wstring> texts;
    for (int second = 1; second <= 121; ++second) {
        const int32_t before = Manager().m_signup.m_nCountdown;
        const std::wstring shownBefore = Text(L"BtnOfSmsCaptcha");
        platform::AdvanceClock(1000);
        ASSERT_TRUE(PumpUntil([&] {
            return Manager().m_signup.m_nCountdown != before || Text(L"BtnOfSmsCaptcha") != shownBefore;
        })) << "second "
            << second;
        texts.push_back(Text(L"BtnOfSmsCaptcha"));
    }
    // After the first second the button still shows 120 and after the second it shows 119.
    // texts[119], taken after 120 seconds, shows 1, and after 121 seconds the button is back to
    // its idle text.
    EXPECT_EQ(texts[0], L"120秒后重新获取");
    EXPECT_EQ(texts[1], L"119秒后重新获取");
    EXPECT_EQ(texts[119], L"1秒后重新获取");
    EXPECT_EQ(texts[120], L"获取验证码");
    EXPECT_TRUE(Enabled(L"BtnOfSmsCaptcha"));
    EXPECT_FALSE(Enabled(L"EditOfSmsCaptcha"));
    EXPECT_EQ(Text(L"EditOfSmsCaptcha"), L"");
    EXPECT_TRUE(Enabled(L"EditOfPhoneNum"));
    // The timer has stopped itself: more time changes nothing.
    platform::AdvanceClock(5000);
    ASSERT_TRUE(PumpUntil([] { return true; }));
    EXPECT_EQ(Text(L"BtnOfSmsCaptcha"), L"获取验证码");
    EXPECT_FALSE(
        Find(L"BtnOfSmsCaptcha")->GetManager()->HasTimer(Find(L"BtnOfSmsCaptcha"), kTimerSmsCountdown));
}

TEST_F(SignupPageTest, RegisteringIsRefusedLocallyInTheFormsOrder) {
    // On an empty form the first refusal is about the empty name.
    ASSERT_TRUE(Click(L"BtnOfSignup"));
    EXPECT_EQ(Notice(), L"用户名不能为空！");
    FillForm(L"newbie", L"13900139000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Click(L"BtnOfSignup"));
    // With everything filled in but the agreement box left unticked, the refusal is the agreement
    // notice, and no registration request is sent.
    EXPECT_EQ(Notice(), L"请阅读用户协议并勾选同意");
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kRegister), 0u);
}

TEST_F(SignupPageTest, ARegistrationSignsTheNewUserIn) {
    // The remember box of the sign-in page applies to the new sign-in.
    ASSERT_TRUE(Click(L"BtnOfLoginTab"));
    ASSERT_TRUE(Click(L"CBoxOfRememberPwd"));
    ASSERT_TRUE(Click(L"BtnOfSignupTab"));
    FillForm(L"newbie", L"13900139000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Click(L"CBoxOfAgree"));
    ASSERT_TRUE(Click(L"BtnOfSignup"));
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    EXPECT_EQ(Requests(kRegister), 1u);
    EXPECT_EQ(service.userPassword("newbie"), std::optional<std::string>("secret66"));
    // Exactly one login request follows the registration, and its body carries the new user's
    // name.
    ASSERT_EQ(Requests("/api/qvt/front_user_login"), 1u);
    EXPECT_NE(service.requestsTo("/api/qvt/front_user_login")[0].body.find("username=newbie"),
              std::string::npos);
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageMain);
    // The settings file keeps the name as plain text and the password in protected form, which
    // UnprotectPassword turns back into "secret66".
    EXPECT_EQ(Config("Login", "name"), "newbie");
    EXPECT_EQ(UnprotectPassword(Config("Login", "pwd")), std::optional<std::wstring>(L"secret66"));
}

// The new user signs out: whoever comes to the sign-up form next finds it empty, not filled with
// the last registration's name, phone number, SMS code and invitation code.
TEST_F(SignupPageTest, TheFormOfARegistrationIsEmptyForTheNextUserAfterTheSignOut) {
    FillForm(L"newbie", L"13900139000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(TypeAndLeave(L"EditOfInvitation", L"INV10001"));
    ASSERT_TRUE(Click(L"CBoxOfAgree"));
    ASSERT_TRUE(Click(L"BtnOfSignup"));
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    ASSERT_TRUE(WaitJobsDone());
    // Logout is called on the window directly, and the test then passes through the sign-in tab to
    // reach the sign-up form again.
    Window().Logout();
    ASSERT_FALSE(Window().SignedIn());
    ASSERT_TRUE(Click(L"BtnOfLoginTab"));
    ASSERT_TRUE(Click(L"BtnOfSignupTab"));
    // Every box must be empty, the passwords included, and the page's stored invitation code as
    // well.
    for (const wchar_t* box : {L"EditOfSignupName", L"EditOfSignupPwd", L"EditOfSignupRePwd",
                               L"EditOfPhoneNum", L"EditOfSmsCaptcha", L"EditOfInvitation"}) {
        EXPECT_EQ(Text(box), L"") << WStringToUtf8(box);
    }
    for (const wchar_t* icon :
         {L"CtrlOfSignupName", L"CtrlOfSignupPwd", L"CtrlOfSignupRePwd", L"CtrlOfPhoneNum"})
        EXPECT_EQ(Icon(icon), L"") << WStringToUtf8(icon);
    EXPECT_EQ(Manager().m_signup.m_sInviteCode, L"");
}

// While the service takes its time with a registration, "注册" is off: a second press sends no
// second registration, which would be refused ("用户名已存在") after the first has signed in.
TEST_F(SignupPageTest, ASecondPressDuringASlowRegistrationSendsNoSecondOne) {
    FillForm(L"newbie", L"13900139000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Click(L"CBoxOfAgree"));
    // Boxes shown earlier are taken and discarded, so Boxes() later sees only those shown from the
    // registration onwards. AnswerBox presets IDOK for any box that does appear.
    TakeShown();
    std::promise<void> release;
    // The hold keeps the registration at the service until release is set, so the second press
    // lands while the first registration is still pending.
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kRegister));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfSignup"));
    ASSERT_TRUE(WaitRequests(kRegister, 1));
    EXPECT_FALSE(Enabled(L"BtnOfSignup"));
    ASSERT_TRUE(Click(L"BtnOfSignup"));
    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    ASSERT_TRUE(WaitJobsDone());
    // After release there must still be one registration and one login, no message boxes, a wait
    // depth back at 0, and the button enabled again.
    EXPECT_EQ(Requests(kRegister), 1u);
    EXPECT_EQ(Requests("/api/qvt/front_user_login"), 1u);
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{});
    EXPECT_EQ(Window().m_nWaitDepth, 0);
    EXPECT_TRUE(Enabled(L"BtnOfSignup"));
}

}  // namespace
}  // namespace skydesktest
