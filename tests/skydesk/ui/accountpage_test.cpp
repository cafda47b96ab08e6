// The account page against the local test service, driven as a user does: the nickname's checks,
// the password change (and what it does to the remembered sign-in), the avatar's upload and its
// picture on the screen, a user without an avatar, sign-out and the way to the points shop.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/messagebox.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/rememberedlogin.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/formfields.h"
#include "tests/skydesk/ui/signpagesfixture.h"

namespace skydesktest {
namespace {

constexpr const char* kGetInfo = "/api/qvt/front_user_get_info";
constexpr const char* kSetInfo = "/api/qvt/front_user_set_info";
constexpr const char* kChangePassword = "/api/qvt/front_user_reset_password";

class AccountPageTest : public SignPagesFixture {
protected:
    // Signed in, on the account page with the user record read.
    void OpenAccountPage() {
        ASSERT_TRUE(OpenWindow());
        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitJobsDone());
        const size_t before = Requests(kGetInfo);
        ASSERT_TRUE(Click(L"OptOfAccount"));
        ASSERT_TRUE(WaitRequests(kGetInfo, before + 1));
        ASSERT_TRUE(WaitJobsDone());
        ASSERT_EQ(Window().m_pTabOfMain->GetCurSel(), 0);
        TakeShown();
    }
    // A one-colour picture file for the open-file dialog to hand over.
    std::string Picture(const char* name, uint32_t rgb) {
        platform::Bitmap bitmap(64, 64);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) bitmap.SetPixel(x, y, 0xFF000000 | rgb);
        }
        const std::string path = home.path() + name;
        EXPECT_TRUE(platform::SaveImageFile(bitmap, path));
        return path;
    }
    void ChooseAvatar(const std::string& path) {
        win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, Utf8ToWString(path)});
        ASSERT_TRUE(Click(L"BtnOfFileSel"));
    }
    // The password boxes filled in for a change from the user's password to "fresh99".
    void TypePasswordChange() {
        ASSERT_TRUE(Type(L"EditOfOldPwd", L"demo1234"));
        ASSERT_TRUE(Type(L"EditOfNewPwd", L"fresh99"));
        ASSERT_TRUE(Type(L"EditOfVerifyPwd", L"fresh99"));
    }
    // A held change let go after a second press of "修改密码": the one change went through, the
    // window went to the sign-in page without a box, and the button is on again.
    void ExpectTheOneChangeOnly(std::promise<void>& release) {
        release.set_value();
        ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMainWnd->GetCurSel() == kPageSignIn; }));
        ASSERT_TRUE(WaitJobsDone());
        EXPECT_EQ(Requests(kChangePassword), 1u);
        EXPECT_EQ(service.userPassword(kUserName), std::optional<std::string>("fresh99"));
        EXPECT_EQ(Boxes(), std::vector<std::wstring>{});
        EXPECT_TRUE(Find(L"BtnOfChangePwd")->IsEnabled());
    }
};

TEST_F(AccountPageTest, TheNicknameIsSavedOnlyWhenThereIsOneAndItChanged) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    // Empty: refused with a box, nothing sent.
    ASSERT_TRUE(Type(L"EditOfNickName", L""));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
    std::optional<win::hooks::Shown> box = WaitForBox(L"昵称不能为空！");
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, L"错误");
    // A new one is saved and read back into the page and the menu column.
    ASSERT_TRUE(Type(L"EditOfNickName", L"小明<b>"));
    ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
    ASSERT_TRUE(WaitRequests(kSetInfo, 1));
    ASSERT_TRUE(PumpUntil([&] { return Text(L"LabOfUserNameInMainTab") == L"小明<b>"; }));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Text(L"EditOfNickName"), L"小明<b>");
    // The same again, without a picture: nothing is sent and nothing is shown.
    ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kSetInfo), 1u);
    EXPECT_TRUE(Boxes().empty());
}

// A nickname travels to the service as UTF-8, whatever its characters: once saved, the page and
// the menu column show it as the user typed it, also where the code page of the rest of the
// profile has no place for a character, and saving it again unchanged sends nothing.
TEST_F(AccountPageTest, ASavedNicknameIsShownAsTypedWhateverItsCharacters) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    const wchar_t* nicknames[] = {L"김민준", L"小明😀", L"Straße", L"小红"};
    size_t sent = 0;
    for (const wchar_t* nickname : nicknames) {
        SCOPED_TRACE(WStringToUtf8(nickname));
        ASSERT_TRUE(Type(L"EditOfNickName", nickname));
        ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
        ASSERT_TRUE(WaitRequests(kSetInfo, ++sent));
        ASSERT_TRUE(WaitJobsDone());
        const testservice::FormFields form = testservice::ParseForm(service.requestsTo(kSetInfo).back().body);
        EXPECT_EQ(testservice::FormValue(form, "nickname"),
                  std::optional<std::string>(WStringToUtf8(nickname)));
        EXPECT_EQ(Text(L"LabOfUserNameInMainTab"), nickname);
        EXPECT_EQ(Text(L"EditOfNickName"), nickname);
        ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
        ASSERT_TRUE(WaitJobsDone());
        EXPECT_EQ(Requests(kSetInfo), sent);
    }
    EXPECT_TRUE(Boxes().empty());
}

// A read of the profile held up on its way (the page visited again just before a save) comes after
// the read the save started: the page keeps the nickname saved, not the one read before.
TEST_F(AccountPageTest, AProfileReadOvertakenByANewerOneDoesNotUndoIt) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Type(L"EditOfNickName", L"小明"));
    ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
    ASSERT_TRUE(WaitRequests(kSetInfo, 1));
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_EQ(Text(L"LabOfUserNameInMainTab"), L"小明");

    std::promise<void> release;
    service.injectFailure(testservice::Failure::Late(release.get_future().share(), kGetInfo));
    const size_t reads = Requests(kGetInfo);
    ASSERT_TRUE(Click(L"OptOfDevice"));
    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(WaitRequests(kGetInfo, reads + 1));
    ASSERT_TRUE(Type(L"EditOfNickName", L"小红"));
    ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
    ASSERT_TRUE(WaitRequests(kSetInfo, 2));
    ASSERT_TRUE(PumpUntil(
        [&] { return Requests(kGetInfo) == reads + 2 && Text(L"LabOfUserNameInMainTab") == L"小红"; }));

    release.set_value();
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Text(L"LabOfUserNameInMainTab"), L"小红");
    EXPECT_EQ(Text(L"EditOfNickName"), L"小红");
    EXPECT_EQ(Manager().m_userInfo.m_sNickName, L"小红");
    EXPECT_TRUE(Boxes().empty());
}

struct PasswordCase {
    const char* label;
    const wchar_t* old;
    const wchar_t* fresh;
    const wchar_t* again;
    const wchar_t* box;
    size_t requests;
};

class PasswordChangeTest : public AccountPageTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordChangeTest, IsRefused) {
    const PasswordCase& c = GetParam();
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Type(L"EditOfOldPwd", c.old));
    ASSERT_TRUE(Type(L"EditOfNewPwd", c.fresh));
    ASSERT_TRUE(Type(L"EditOfVerifyPwd", c.again));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfChangePwd"));
    ASSERT_TRUE(WaitForBox(c.box).has_value());
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kChangePassword), c.requests);
    EXPECT_EQ(service.userPassword(kUserName), std::optional<std::string>(kPassword));
    EXPECT_TRUE(Window().SignedIn());
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageMain);
    EXPECT_TRUE(Find(L"BtnOfChangePwd")->IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PasswordChangeTest,
    ::testing::Values(PasswordCase{"NoOld", L"", L"fresh99", L"fresh99", L"密码不能为空！", 0},
                      PasswordCase{"NoConfirmation", L"demo1234", L"fresh99", L"", L"密码不能为空！", 0},
                      PasswordCase{"Different", L"demo1234", L"fresh99", L"fresh98", L"密码输入不一致", 0},
                      PasswordCase{"WrongOld", L"nope", L"fresh99", L"fresh99", L"原密码错误", 1}),
    [](const auto& info) { return std::string(info.param.label); });

// While the service takes its time with a password change, "修改密码" is off: a second press
// sends nothing, so the second change does not meet the new password and report "原密码错误"
// over the sign-in page that the first one opened.
TEST_F(AccountPageTest, ASecondPressDuringASlowPasswordChangeSendsNoSecondChange) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    TypePasswordChange();
    ASSERT_FALSE(HasFatalFailure());
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kChangePassword));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfChangePwd"));
    ASSERT_TRUE(WaitRequests(kChangePassword, 1));
    EXPECT_FALSE(Find(L"BtnOfChangePwd")->IsEnabled());
    ASSERT_TRUE(Click(L"BtnOfChangePwd"));
    ExpectTheOneChangeOnly(release);
}

// A nickname save fails with the same code as a password change. One that fails while the service
// takes its time with a password change leaves "修改密码" off: a second press still sends nothing.
TEST_F(AccountPageTest, AFailedNicknameSaveDuringASlowPasswordChangeLeavesItsButtonOff) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    TypePasswordChange();
    ASSERT_FALSE(HasFatalFailure());
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kChangePassword));
    service.injectFailure(testservice::Failure::Status(500, "internal error", kSetInfo));
    ASSERT_TRUE(Click(L"BtnOfChangePwd"));
    ASSERT_TRUE(WaitRequests(kChangePassword, 1));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Type(L"EditOfNickName", L"小红"));
    ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
    ASSERT_TRUE(WaitForBox(kTextRequestFailed).has_value());
    EXPECT_FALSE(Find(L"BtnOfChangePwd")->IsEnabled());
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfChangePwd"));
    ExpectTheOneChangeOnly(release);
}

// The other way round: a password change refused while a nickname save is on its way turns
// "修改密码" on again without waiting for the save.
TEST_F(AccountPageTest, ARefusedPasswordChangeDuringASlowNicknameSaveTurnsItsButtonOnAgain) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kSetInfo));
    ASSERT_TRUE(Type(L"EditOfNickName", L"小红"));
    ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
    ASSERT_TRUE(WaitRequests(kSetInfo, 1));
    ASSERT_TRUE(Type(L"EditOfOldPwd", L"nope"));
    ASSERT_TRUE(Type(L"EditOfNewPwd", L"fresh99"));
    ASSERT_TRUE(Type(L"EditOfVerifyPwd", L"fresh99"));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfChangePwd"));
    ASSERT_TRUE(WaitForBox(L"原密码错误").has_value());
    EXPECT_TRUE(PumpUntil([&] { return Find(L"BtnOfChangePwd")->IsEnabled(); }));
    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return Text(L"LabOfUserNameInMainTab") == L"小红"; }));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Requests(kChangePassword), 1u);
    EXPECT_EQ(service.userPassword(kUserName), std::optional<std::string>(kPassword));
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageMain);
    EXPECT_TRUE(Find(L"BtnOfChangePwd")->IsEnabled());
}

TEST_F(AccountPageTest, AChangedPasswordIsRememberedSoTheNextAutomaticSignInWorks) {
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(Click(L"CBoxOfRememberPwd"));
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(Click(L"OptOfSetting"));
    ASSERT_TRUE(Click(L"CBoxOfAutologin"));
    ASSERT_EQ(Config("Login", "auto_login"), "1");
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(WaitJobsDone());

    ASSERT_TRUE(Type(L"EditOfOldPwd", L"demo1234"));
    ASSERT_TRUE(Type(L"EditOfNewPwd", L"fresh99"));
    ASSERT_TRUE(Type(L"EditOfVerifyPwd", L"fresh99"));
    ASSERT_TRUE(Click(L"BtnOfChangePwd"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMainWnd->GetCurSel() == kPageSignIn; }));
    EXPECT_EQ(service.userPassword(kUserName), std::optional<std::string>("fresh99"));
    EXPECT_EQ(Text(L"EditOfLoginPwd"), L"");
    EXPECT_EQ(Text(L"EditOfLoginName"), L"demo");
    EXPECT_EQ(UnprotectPassword(Config("Login", "pwd")), std::optional<std::wstring>(L"fresh99"));
    EXPECT_EQ(testsupport::ReadAll(ConfigFile()).find("fresh99"), std::string::npos);

    // The next start signs in by itself with the new password.
    CloseWindow();
    service.clearRequests();
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
    ASSERT_EQ(Requests("/api/qvt/front_user_login"), 1u);
    EXPECT_NE(service.requestsTo("/api/qvt/front_user_login")[0].body.find("password=fresh99"),
              std::string::npos);
}

TEST_F(AccountPageTest, ANewAvatarShowsOnThePageAndInTheMenuEachTime) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    // Neither has a picture of its own yet.
    EXPECT_LT(ShareOf(L"ConOfUserICON", 0xE02020), 0.1);
    for (const auto& [file, rgb] : {std::pair{"red.png", 0xE02020u}, std::pair{"blue.png", 0x2040E0u}}) {
        const std::string path = Picture(file, rgb);
        ChooseAvatar(path);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Window().m_sAvatarPath, Utf8ToWString(path));
        // The chosen file shows on the button before it is saved.
        EXPECT_GT(ShareOf(L"BtnOfFileSel", rgb), 0.5) << file;
        const size_t sent = Requests(kSetInfo);
        ASSERT_TRUE(Type(L"EditOfNickName", L"小明"));
        ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
        ASSERT_TRUE(WaitRequests(kSetInfo, sent + 1));
        // The picture is downloaded again from the service and shown in both places.
        ASSERT_TRUE(PumpUntil([&] { return Window().m_sAvatarPath.empty(); })) << file;
        ASSERT_TRUE(WaitJobsDone());
        EXPECT_GT(ShareOf(L"BtnOfFileSel", rgb), 0.5) << file;
        EXPECT_GT(ShareOf(L"ConOfUserICON", rgb), 0.5) << file;
        EXPECT_EQ(Find(L"ConOfUserICON")->GetBkImage(), Find(L"BtnOfFileSel")->GetBkImage());
        EXPECT_NE(Find(L"ConOfUserICON")->GetBkImage(), Utf8ToWString(path));
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(SaveScreenshot("page-account"));
}

TEST_F(AccountPageTest, AUserWithoutAnAvatarGetsNoBoxAndKeepsTheDefaultPicture) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    // Visiting the page again reads the record again, and still asks for no picture.
    ASSERT_TRUE(Click(L"OptOfDevice"));
    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(WaitRequests(kGetInfo, 3));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_TRUE(Boxes().empty());
    for (const testservice::LoggedRequest& request : service.requests()) {
        EXPECT_EQ(request.path.find("/uploads/"), std::string::npos) << request.path;
    }
    EXPECT_EQ(Find(L"ConOfUserICON")->GetBkImage(), L"img/sign/avatar_default.png");
    EXPECT_EQ(Text(L"LabOfBalance"), L"12");
    EXPECT_EQ(Text(L"LabOfBalanceInMainTab"), L"可用积分 12");
}

// One user's pictures are not the next one's: after a sign-out, a user without an avatar sees the
// default picture, not the last user's, saving a nickname sends no picture the last user chose,
// and the password boxes hold nothing the last user typed.
TEST_F(AccountPageTest, TheNextUserNeitherSeesNorSendsTheLastUsersPictures) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    // The first user saves a red avatar, then chooses a blue one and does not save it.
    ChooseAvatar(Picture("red.png", 0xE02020));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Type(L"EditOfNickName", L"小明"));
    ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
    ASSERT_TRUE(WaitRequests(kSetInfo, 1));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_sAvatarPath.empty(); }));
    ASSERT_TRUE(WaitJobsDone());
    ASSERT_GT(ShareOf(L"ConOfUserICON", 0xE02020), 0.5);
    ChooseAvatar(Picture("blue.png", 0x2040E0));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(ShareOf(L"BtnOfFileSel", 0x2040E0), 0.5);
    ASSERT_TRUE(Type(L"EditOfOldPwd", L"demo1234"));
    ASSERT_TRUE(Click(L"BtnOfLogOut"));
    ASSERT_TRUE(PumpUntil([&] { return !Window().SignedIn(); }));

    service.addUser("other", "other1234");
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(WaitForFirstLoads());
    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(WaitJobsDone());
    EXPECT_EQ(Find(L"ConOfUserICON")->GetBkImage(), L"img/sign/avatar_default.png");
    EXPECT_EQ(Find(L"BtnOfFileSel")->GetBkImage(), L"img/sign/avatar_default.png");
    EXPECT_LT(ShareOf(L"ConOfUserICON", 0xE02020), 0.1);
    EXPECT_LT(ShareOf(L"BtnOfFileSel", 0x2040E0), 0.1);
    EXPECT_EQ(Text(L"EditOfOldPwd"), L"");

    ASSERT_TRUE(Type(L"EditOfNickName", L"小红"));
    ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
    ASSERT_TRUE(WaitRequests(kSetInfo, 2));
    ASSERT_TRUE(WaitJobsDone());
    const testservice::FormFields form = testservice::ParseForm(service.requestsTo(kSetInfo)[1].body);
    EXPECT_EQ(testservice::FormValue(form, "nickname"), "小红");
    EXPECT_EQ(testservice::FormValue(form, "avatar"), "");
    EXPECT_EQ(Find(L"ConOfUserICON")->GetBkImage(), L"img/sign/avatar_default.png");
    EXPECT_TRUE(Boxes().empty());
}

// A profile call of one user whose answer comes only after that user signed out and the next one
// signed in belongs to the ended session: the next user is neither sent back to the sign-in page
// nor shown anything of it, whether the service answered before the sign-out (with the last user's
// profile, or their password changed) or after it (refusing the ended session).
TEST_F(AccountPageTest, AProfileCallAnsweredAfterTheNextSignInLeavesTheNextUserAlone) {
    struct Case {
        const char* name;
        const char* path;
        bool answeredBefore;  // the answer was made before the sign-out and held up on its way
        std::function<void()> start;
    };
    const Case cases[] = {
        {"profile read", kGetInfo, true,
         [&] {
             ASSERT_TRUE(Click(L"OptOfDevice"));
             ASSERT_TRUE(Click(L"OptOfAccount"));
         }},
        {"nickname save", kSetInfo, false,
         [&] {
             ASSERT_TRUE(Type(L"EditOfNickName", L"小明"));
             ASSERT_TRUE(Click(L"BtnOfSetUserInfo"));
         }},
        {"password change", kChangePassword, true,
         [&] {
             TypePasswordChange();
             ASSERT_TRUE(Click(L"BtnOfChangePwd"));
         }},
    };
    service.addUser("other", "other1234");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenAccountPage();
        ASSERT_FALSE(HasFatalFailure());
        std::promise<void> release;
        service.injectFailure(c.answeredBefore
                                  ? testservice::Failure::Late(release.get_future().share(), c.path)
                                  : testservice::Failure::Hold(release.get_future().share(), c.path));
        const size_t before = Requests(c.path);
        c.start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitRequests(c.path, before + 1));
        ASSERT_TRUE(Click(L"BtnOfLogOut"));
        ASSERT_TRUE(PumpUntil([&] { return !Window().SignedIn(); }));

        ASSERT_TRUE(SignIn("other", "other1234"));
        ASSERT_TRUE(Click(L"OptOfAccount"));
        ASSERT_TRUE(PumpUntil([&] {
            return Manager().m_userInfo.m_sLoginName == L"other" && !Text(L"EditOfInvitationCode").empty();
        }));
        const std::wstring invitation = Text(L"EditOfInvitationCode");
        TakeShown();
        AnswerBox(win::IDOK);  // a box shown by mistake is recorded, not left waiting
        release.set_value();
        ASSERT_TRUE(WaitForJobs());
        EXPECT_EQ(Boxes(), std::vector<std::wstring>{});
        EXPECT_TRUE(Window().SignedIn());
        EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageMain);
        EXPECT_EQ(Manager().m_userInfo.m_sLoginName, L"other");
        EXPECT_EQ(Text(L"EditOfInvitationCode"), invitation);
        CloseWindow();
        service.clearFailures();
        service.addUser(kUserName, kPassword);  // a password changed before the sign-out
    }
}

TEST_F(AccountPageTest, SignOutReturnsToTheSignInPage) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Click(L"BtnOfLogOut"));
    ASSERT_TRUE(PumpUntil([&] { return !Window().SignedIn(); }));
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
    EXPECT_TRUE(WaitRequests("/api/qvt/front_user_logout", 1));
}

TEST_F(AccountPageTest, GetPointsOpensTheRechargeGoods) {
    OpenAccountPage();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Click(L"BtnOfBuy"));
    EXPECT_TRUE(Window().m_pOptOfCharge->IsSelected());
    EXPECT_EQ(Window().m_pTabOfMain->GetCurSel(), 3);
    EXPECT_EQ(Window().m_pTabOfGoods->GetCurSel(), 1);
    EXPECT_EQ(Manager().m_order.m_nQuantity, 1);
    EXPECT_TRUE(WaitRequests("/api/qvt/front_device_recharge_args", 1));
}

}  // namespace
}  // namespace skydesktest
