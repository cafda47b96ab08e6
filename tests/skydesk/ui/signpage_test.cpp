// The sign-in page against the local test service, driven as a user does: the remembered sign-in
// and automatic sign-in in "config.ini" (the password never readable there), the local refusals of
// empty boxes, what a sign-in loads and arms, a second sign-in in the same run, a refused sign-in,
// a stored password that no longer unprotects, and a remembered name longer than its box.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <filesystem>
#include <future>
#include <mutex>

#include "platform/dui/option.h"
#include "platform/gui/messagebox.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/rememberedlogin.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/testsupport.h"
#include "tests/skydesk/ui/signpagesfixture.h"

namespace skydesktest {
namespace {

constexpr const char* kLogin = "/api/qvt/front_user_login";

class SignPageTest : public SignPagesFixture {
protected:
    bool Selected(const wchar_t* name) {
        auto* option = static_cast<dui::COptionUI*>(Find(name)->GetInterface(L"Option"));
        return option != nullptr && option->IsSelected();
    }
};

struct RememberCase {
    const char* label;
    bool remember;
    bool autoLogin;  // set on the settings page once signed in
};

class RememberTest : public SignPageTest, public ::testing::WithParamInterface<RememberCase> {};

TEST_P(RememberTest, StoresTheSignInAndUsesItAtTheNextStart) {
    const RememberCase& c = GetParam();
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(Type(L"EditOfLoginName", L"demo"));
    ASSERT_TRUE(Type(L"EditOfLoginPwd", L"demo1234"));
    if (c.remember) {
        ASSERT_TRUE(Click(L"CBoxOfRememberPwd"));
    }
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    // The first loads end with the device list, which shows the device page, and the app
    // market's sync: the user goes to the settings after that.
    ASSERT_TRUE(WaitForFirstLoads());
    if (c.autoLogin) {
        ASSERT_TRUE(Click(L"OptOfSetting"));
        ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMain->GetCurSel() == 1; }));
        ASSERT_TRUE(Click(L"CBoxOfAutologin"));
    }

    EXPECT_EQ(Config("Login", "remember_pwd"), c.remember ? "1" : "0");
    EXPECT_EQ(Config("Login", "name"), c.remember ? "demo" : "");
    EXPECT_EQ(Config("Login", "auto_login", "0"), c.autoLogin ? "1" : "0");
    const std::string stored = Config("Login", "pwd");
    EXPECT_EQ(testsupport::ReadAll(ConfigFile()).find("demo1234"), std::string::npos);
    if (c.remember) {
        EXPECT_FALSE(stored.empty());
        EXPECT_EQ(UnprotectPassword(stored), std::optional<std::wstring>(L"demo1234"));
    } else {
        EXPECT_EQ(stored, "");
    }

    // The next start of the window.
    CloseWindow();
    service.clearRequests();
    ASSERT_TRUE(OpenWindow());
    EXPECT_EQ(Text(L"EditOfLoginName"), c.remember ? L"demo" : L"");
    EXPECT_EQ(Text(L"EditOfLoginPwd"), c.remember ? L"demo1234" : L"");
    EXPECT_EQ(Selected(L"CBoxOfRememberPwd"), c.remember);
    if (c.remember && c.autoLogin) {
        ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
        EXPECT_EQ(Requests(kLogin), 1u);
    } else {
        ASSERT_TRUE(WaitJobsDone());
        EXPECT_FALSE(Window().SignedIn());
        EXPECT_EQ(Requests(kLogin), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Combinations, RememberTest,
                         ::testing::Values(RememberCase{"Nothing", false, false},
                                           RememberCase{"RememberOnly", true, false},
                                           RememberCase{"AutoWithoutRemember", false, true},
                                           RememberCase{"RememberAndAuto", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SignPageTest, UncheckingTheRememberBoxForgetsAtOnce) {
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(Type(L"EditOfLoginName", L"demo"));
    ASSERT_TRUE(Type(L"EditOfLoginPwd", L"demo1234"));
    ASSERT_TRUE(Click(L"CBoxOfRememberPwd"));
    EXPECT_EQ(Config("Login", "remember_pwd"), "1");
    EXPECT_EQ(Config("Login", "name"), "demo");
    EXPECT_EQ(UnprotectPassword(Config("Login", "pwd")), std::optional<std::wstring>(L"demo1234"));
    ASSERT_TRUE(Click(L"CBoxOfRememberPwd"));
    EXPECT_EQ(Config("Login", "remember_pwd"), "0");
    EXPECT_EQ(Config("Login", "name"), "");
    EXPECT_EQ(Config("Login", "pwd"), "");
    EXPECT_EQ(Requests(kLogin), 0u);
}

struct EmptyCase {
    const char* label;
    const wchar_t* name;
    const wchar_t* password;
    const wchar_t* box;
};

class EmptyBoxTest : public SignPageTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyBoxTest, IsRefusedWithoutARequest) {
    const EmptyCase& c = GetParam();
    ASSERT_TRUE(OpenWindow());
    Type(L"EditOfLoginName", c.name);
    Type(L"EditOfLoginPwd", c.password);
    TakeShown();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    std::optional<win::hooks::Shown> box = WaitForBox(c.box);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, L"错误");
    EXPECT_EQ(box->owner, nullptr);
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kLogin), 0u);
    EXPECT_FALSE(Window().SignedIn());
}

INSTANTIATE_TEST_SUITE_P(Boxes, EmptyBoxTest,
                         ::testing::Values(EmptyCase{"NoName", L"", L"demo1234", L"用户名不能为空！"},
                                           EmptyCase{"NoPassword", L"demo", L"", L"密码不能为空！"},
                                           EmptyCase{"Neither", L"", L"", L"用户名不能为空！"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SignPageTest, SigningInLoadsEachFirstListOnceAndArmsThePoll) {
    ASSERT_TRUE(OpenWindow());
    win::hooks::TakeTrayCalls();
    ASSERT_TRUE(SignIn());
    EXPECT_TRUE(Window().m_pBtnOfSetting->IsVisible());
    EXPECT_EQ(Requests(kLogin), 1u);
    // What a sign-in loads, each once: the user, the groups (and after them the devices), the plans
    // on sale, the app market's categories, the messages (one page of each of the three kinds) and
    // the cloud files.
    const struct {
        const char* path;
        size_t count;
    } firstLoads[] = {{"/api/qvt/front_user_get_info", 1},     {"/api/qvt/front_device_groups_get", 1},
                      {"/api/qvt/front_device_list", 1},       {"/api/qvt/front_device_buy_list", 1},
                      {"/api/qvt/front_user_message_list", 3}, {"/api/qvt/front_user_file_list", 1},
                      {"/api/qvt/front_app_category", 1}};
    for (const auto& load : firstLoads) EXPECT_TRUE(WaitRequests(load.path, load.count)) << load.path;
    ASSERT_TRUE(WaitJobsDone());
    for (const auto& load : firstLoads) EXPECT_EQ(Requests(load.path), load.count) << load.path;
    const std::vector<win::hooks::TrayCall> tray = win::hooks::TakeTrayCalls();
    ASSERT_EQ(tray.size(), 1u);
    EXPECT_EQ(tray[0].message, win::NIM_ADD);
    EXPECT_EQ(tray[0].tip, L"Talvena云手机");
    EXPECT_EQ(tray[0].info, L"欢迎使用！");
    dui::CPaintManagerUI& pm = *Find(L"TabOfMainWnd")->GetManager();
    EXPECT_TRUE(pm.HasTimer(pm.GetRoot(), kTimerPollMessages));
    EXPECT_TRUE(Window().m_pOptOfHot->IsSelected());
    EXPECT_TRUE(SaveScreenshot("page-main-menu"));
}

TEST_F(SignPageTest, TheFirstLoadsWaitForTheJobListsTheyFill) {
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitJobsDone());
    // Every job list held: the groups and the plans wait for theirs, the user record does not.
    std::vector<std::unique_lock<std::mutex>> held;
    for (int list = static_cast<int>(JobList::Devices); list < static_cast<int>(JobList::Count); ++list) {
        held.emplace_back(Manager().ListGate(static_cast<JobList>(list)));
    }
    ASSERT_TRUE(SignIn());
    EXPECT_TRUE(WaitRequests("/api/qvt/front_user_get_info", 1));
    EXPECT_TRUE(PumpUntil([&] {
        return Manager().JobsWaiting(JobList::Groups) == 1 && Manager().JobsWaiting(JobList::Shop) == 1;
    }));
    EXPECT_EQ(Requests("/api/qvt/front_device_groups_get"), 0u);
    EXPECT_EQ(Requests("/api/qvt/front_device_buy_list"), 0u);
    held.clear();
    EXPECT_TRUE(WaitRequests("/api/qvt/front_device_groups_get", 1));
    EXPECT_TRUE(WaitRequests("/api/qvt/front_device_buy_list", 1));
    ASSERT_TRUE(WaitJobsDone());
}

TEST_F(SignPageTest, ASecondSignInAfterTheSessionEndedOnlyReturnsToTheMainPage) {
    ASSERT_TRUE(OpenWindow());
    win::hooks::TakeTrayCalls();
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitJobsDone());
    const size_t groups = Requests("/api/qvt/front_device_groups_get");
    // The service forgets the session; the next call of a page brings the user back to sign in.
    service.expireSessions();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(WaitForBox(L"请重新登陆！").has_value());
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMainWnd->GetCurSel() == kPageSignIn; }));

    ASSERT_TRUE(Type(L"EditOfLoginPwd", L"demo1234"));
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMainWnd->GetCurSel() == kPageMain; }));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kLogin), 2u);
    EXPECT_EQ(Requests("/api/qvt/front_device_groups_get"), groups);
    const std::vector<win::hooks::TrayCall> tray = win::hooks::TakeTrayCalls();
    ASSERT_EQ(tray.size(), 1u);
    EXPECT_EQ(tray[0].message, win::NIM_ADD);
}

// Another user signing in where an ended session waits gets a session of their own: the ended
// one goes as at a sign-out (without a second box about it), and what a sign-in loads is loaded
// for the new user, so none of the last user's devices, points or code is shown to them.
TEST_F(SignPageTest, AnotherUserSigningInAfterTheSessionEndedSeesNoneOfTheLastUsersData) {
    testservice::DeviceRecord device;
    device.id = "11";
    device.name = "一号机";
    device.planType = "标准";
    service.devices().set(kUserName, {device});
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitForFirstLoads());
    ASSERT_EQ(DeviceCount(), 1u);
    const std::wstring demoCode = Text(L"EditOfInvitationCode");
    ASSERT_FALSE(demoCode.empty());
    service.expireSessions();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(WaitForBox(L"请重新登陆！").has_value());
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMainWnd->GetCurSel() == kPageSignIn; }));
    ASSERT_TRUE(WaitJobsDone());

    service.addUser("other", "other1234");
    TakeShown();
    AnswerBox(win::IDOK);  // a box shown by mistake is recorded, not left waiting
    const size_t lists = Requests("/api/qvt/front_device_list");
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(WaitForFirstLoads());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Requests("/api/qvt/front_device_list"), lists + 1);
    EXPECT_EQ(DeviceCount(), 0u);
    EXPECT_FALSE(Text(L"EditOfInvitationCode").empty());
    EXPECT_NE(Text(L"EditOfInvitationCode"), demoCode);
    EXPECT_TRUE(Window().SignedIn());

    // The same user signing in again after their session ended still only returns to the main page.
    service.expireSessions();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"OptOfSetting"));
    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(WaitForBox(L"请重新登陆！").has_value());
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMainWnd->GetCurSel() == kPageSignIn; }));
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests("/api/qvt/front_device_list"), lists + 1);
    EXPECT_EQ(Requests("/api/qvt/front_user_logout"), 1u);
}

TEST_F(SignPageTest, ARefusedSignInShowsTheServicesMessage) {
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(Type(L"EditOfLoginName", L"demo"));
    ASSERT_TRUE(Type(L"EditOfLoginPwd", L"wrong"));
    TakeShown();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    std::optional<win::hooks::Shown> box = WaitForBox(L"用户名或密码错误");
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, L"错误");
    EXPECT_EQ(box->owner, Hwnd());
    EXPECT_FALSE(Window().SignedIn());
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
    EXPECT_TRUE(win::hooks::TakeTrayCalls().empty());
}

// The remembered password was changed elsewhere: the sign-in at the start is refused with the
// service's message and leaves the remembered sign-in in the boxes; the new password typed over it
// signs in, and is the one remembered from then on.
TEST_F(SignPageTest, ARememberedPasswordChangedElsewhereGivesWayToTheNewOne) {
    std::filesystem::create_directories(DataFolder());
    testsupport::WriteAll(ConfigFile(), "[Login]\r\nremember_pwd=1\r\nname=demo\r\npwd=" +
                                            ProtectPassword(L"old12345") + "\r\nauto_login=1\r\n");
    AnswerBox(win::IDOK);
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitRequests(kLogin, 1));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"错误|用户名或密码错误"});
    EXPECT_FALSE(Window().SignedIn());
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
    EXPECT_EQ(Text(L"EditOfLoginName"), L"demo");
    EXPECT_EQ(Text(L"EditOfLoginPwd"), L"old12345");
    EXPECT_TRUE(Selected(L"CBoxOfRememberPwd"));
    EXPECT_TRUE(Find(L"BtnOfLogin")->IsEnabled());

    ASSERT_TRUE(Type(L"EditOfLoginPwd", L"demo1234"));
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    ASSERT_TRUE(WaitJobsDone());
    const std::vector<testservice::LoggedRequest> logins = service.requestsTo(kLogin);
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].body, "username=demo&password=old12345");
    EXPECT_EQ(logins[1].body, "username=demo&password=demo1234");
    EXPECT_EQ(service.sessions().size(), 1u);
    EXPECT_EQ(UnprotectPassword(Config("Login", "pwd")), std::optional<std::wstring>(L"demo1234"));
    EXPECT_EQ(Config("Login", "auto_login"), "1");
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{});
}

// A sign-in refused with the expired-session code says so in words, never the bare code.
TEST_F(SignPageTest, ASignInRefusedAsAnEndedSessionAsksToSignInAgainInWords) {
    service.answer(kLogin, testservice::JsonReply(testservice::Envelope(false, "-1000")));
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(Type(L"EditOfLoginName", L"demo"));
    ASSERT_TRUE(Type(L"EditOfLoginPwd", L"demo1234"));
    TakeShown();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"错误|请重新登陆！"});
    EXPECT_FALSE(Window().SignedIn());
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
    // Asked again, it is told again.
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"错误|请重新登陆！"});
}

// While the service takes its time with a sign-in, "登录" is off: a second press sends nothing,
// and the one sign-in signs the user in.
TEST_F(SignPageTest, ASecondPressDuringASlowSignInSendsNoSecondSignIn) {
    ASSERT_TRUE(OpenWindow());
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kLogin));
    ASSERT_TRUE(Type(L"EditOfLoginName", L"demo"));
    ASSERT_TRUE(Type(L"EditOfLoginPwd", L"demo1234"));
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(WaitRequests(kLogin, 1));
    EXPECT_FALSE(Find(L"BtnOfLogin")->IsEnabled());
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kLogin), 1u);
    EXPECT_TRUE(Find(L"BtnOfLogin")->IsEnabled());
}

struct DamagedCase {
    const char* label;
    const char* pwd;
};

class DamagedPasswordTest : public SignPageTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedPasswordTest, CountsAsNoPassword) {
    std::filesystem::create_directories(DataFolder());
    testsupport::WriteAll(ConfigFile(), std::string("[Login]\r\nremember_pwd=1\r\nname=demo\r\npwd=") +
                                            GetParam().pwd + "\r\nauto_login=0\r\n");
    ASSERT_TRUE(OpenWindow());
    EXPECT_EQ(Text(L"EditOfLoginName"), L"demo");
    EXPECT_EQ(Text(L"EditOfLoginPwd"), L"");
    EXPECT_TRUE(Selected(L"CBoxOfRememberPwd"));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kLogin), 0u);
    // The user types the password and signs in as usual.
    ASSERT_TRUE(Type(L"EditOfLoginPwd", L"demo1234"));
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    EXPECT_EQ(UnprotectPassword(Config("Login", "pwd")), std::optional<std::wstring>(L"demo1234"));
}

INSTANTIATE_TEST_SUITE_P(
    Stored, DamagedPasswordTest,
    ::testing::Values(DamagedCase{"NotBase64", "not*base64!"}, DamagedCase{"Clear", "demo1234"},
                      // A well-formed blob of another key: "SKP1", nonce, bytes and tag.
                      DamagedCase{"ForeignBlob",
                                  "U0tQMQAAAAAAAAAAAAAAAGQAZQBtAG8AMQAyADMANAAAAAAAAAAAAAAAAAAAAAAA"}),
    [](const auto& info) { return std::string(info.param.label); });

// A remembered name longer than the name box takes (the settings file keeps up to 259 bytes; the
// box lets the user type 64 characters): the box shows the whole name, and the sign-in sends what
// the box shows.
TEST_F(SignPageTest, ARememberedNameLongerThanItsBoxIsShownWholeAndSignsInAsShown) {
    const std::string remembered = std::string(64, 'n') + "tail";
    service.addUser(remembered, "demo1234");
    std::filesystem::create_directories(DataFolder());
    testsupport::WriteAll(ConfigFile(), "[Login]\r\nremember_pwd=1\r\nname=" + remembered + "\r\npwd=" +
                                            ProtectPassword(L"demo1234") + "\r\nauto_login=0\r\n");
    ASSERT_TRUE(OpenWindow());
    // What the screen shows: the editor over the name box.
    const auto box = Find(L"EditOfLoginName")->GetPos();
    QLineEdit* editor = nullptr;
    for (QLineEdit* line : win::hooks::WidgetOf(Hwnd())->findChildren<QLineEdit*>()) {
        const QRect at = line->geometry();
        if (line->isVisible() && at.left() >= box.left && at.right() < box.right && at.top() >= box.top &&
            at.bottom() < box.bottom)
            editor = line;
    }
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().toStdString(), remembered);
    EXPECT_EQ(Text(L"EditOfLoginName"), Utf8ToWString(remembered));

    TakeShown();
    AnswerBox(win::IDOK);  // a refusal's box, should the sign-in be refused
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(WaitRequests(kLogin, 1));
    const std::string body = service.requestsTo(kLogin)[0].body;
    const size_t at = body.find("username=");
    ASSERT_NE(at, std::string::npos) << body;
    const size_t end = body.find('&', at);
    EXPECT_EQ(body.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9), remembered);
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_TRUE(Window().SignedIn());
    EXPECT_EQ(Config("Login", "name"), remembered);
}

// The start-up resets the user record and then puts the remembered sign-in into the boxes. While
// it runs (here its update check is held at the service) the boxes and "登录" take nothing: a
// sign-in made then would have its state reset under it, leaving a session the sign-out never
// ends, and what the user typed would be replaced. Once the start-up is done the user signs in with
// the remembered sign-in, and the sign-out ends the one session at the service.
TEST_F(SignPageTest, TheSignInWaitsForTheStartUp) {
    constexpr const char* kUpgrade = "/api/qvt/front_app_upgrade";
    std::filesystem::create_directories(DataFolder());
    testsupport::WriteAll(ConfigFile(), "[Login]\r\nremember_pwd=1\r\nname=demo\r\npwd=" +
                                            ProtectPassword(L"demo1234") + "\r\nauto_login=0\r\n");
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kUpgrade));
    ASSERT_TRUE(CreateMainWindow());
    ASSERT_TRUE(WaitRequests(kUpgrade, 1));
    for (const wchar_t* name : {L"EditOfLoginName", L"EditOfLoginPwd", L"BtnOfLogin"})
        EXPECT_FALSE(Find(name)->IsEnabled()) << name;
    // The user types the sign-in and presses "登录" at once.
    Type(L"EditOfLoginName", L"demo");
    Type(L"EditOfLoginPwd", L"demo1234");
    Click(L"BtnOfLogin");
    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return Window().StartupDone(); }));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kLogin), 0u);
    EXPECT_FALSE(Window().SignedIn());
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
    for (const wchar_t* name : {L"EditOfLoginName", L"EditOfLoginPwd", L"BtnOfLogin"})
        EXPECT_TRUE(Find(name)->IsEnabled()) << name;
    EXPECT_EQ(Window().GetPaintManager().GetFocus(), Find(L"BtnOfLogin"));
    EXPECT_EQ(Text(L"EditOfLoginName"), L"demo");
    EXPECT_EQ(Text(L"EditOfLoginPwd"), L"demo1234");

    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kLogin), 1u);
    EXPECT_EQ(Manager().m_userInfo.m_nLoginState, 1);
    EXPECT_EQ(Manager().m_userInfo.m_sLoginName, L"demo");
    Window().Logout();
    EXPECT_EQ(Requests("/api/qvt/front_user_logout"), 1u);
    EXPECT_EQ(service.sessions(), std::vector<std::string>{});
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{});
}

TEST_F(SignPageTest, TheSignInPageScreenshot) {
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(Type(L"EditOfLoginName", L"demo"));
    EXPECT_TRUE(SaveScreenshot("page-signin"));
}

}  // namespace
}  // namespace skydesktest
