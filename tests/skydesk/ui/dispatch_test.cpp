// The window's handling of the jobs' result messages, each driven by the real job against the
// local test service: the expired-session rule on every failure that applies it, the uploads
// dispatched by the kind the job reports, and results about devices the list no longer holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/dui/list.h"
#include "platform/dui/progress.h"
#include "platform/gui/messagebox.h"
#include "platform/win/messages.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/ui/mainwndfixture.h"

namespace skydesktest {
namespace {

using win::hooks::Kind;
using win::hooks::Shown;

class Dispatch : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        testservice::DeviceRecord one, two;
        one.id = "101";
        two.id = "102";
        service.devices().set(kUserName, {one, two});
        ASSERT_TRUE(OpenWindow());
        Manager().m_userInfo.m_sLoginName = Utf8ToWString(kUserName);
        Manager().m_userInfo.m_sPassword = Utf8ToWString(kPassword);
        ASSERT_TRUE(Window().StartJob(&CClientManager::UserLogin));
        ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn(); }));
        ASSERT_TRUE(Window().StartJob(&CClientManager::GetDeviceList, 0, JobList::Devices));
        ASSERT_TRUE(PumpUntil([&] { return DeviceCount() == 2; }));
        // The sign-in's result started the first loads (and the groups a second read of the
        // list): the tests begin once they are done, the app market's sync with its posted end
        // and the query that end starts.
        ASSERT_TRUE(WaitForJobs());
        Window().m_bLogin = true;
        Window().m_pTabOfMainWnd->SelectItem(1);
        TakeShown();
    }

    // The device page's rows, built from the list the set-up read.
    bool RowsShown() {
        return PumpUntil(
            [&] { return Window().m_pTileOfDevice->GetCount() == 2 && !Window().JobsRunning(); });
    }

    // The file the open-file dialog of the upload buttons is answered with.
    void ChooseFile(const std::string& path) {
        win::hooks::QueueAnswer(Kind::OpenFile, {win::IDOK, Utf8ToWString(path)});
    }

    dui::CProgressUI* RowProgress(int index) {
        return CMainWnd::ControlAs<dui::CProgressUI>(Window().DeviceRowControl(index, L"ProOfUpload"),
                                                     L"Progress");
    }

    std::string UploadFile() {
        std::string path = home.path() + "upload.bin";
        testsupport::WriteAll(path, std::string(300000, 'u'));
        return path;
    }

    // Signs the manager in again, as the sign-in page's button does after a session ended: a new
    // session, whose end the window tells again.
    bool SignInAgain() {
        const size_t logins = service.requestsTo("/api/qvt/front_user_login").size();
        if (!Window().StartJob(&CClientManager::UserLogin)) return false;
        return PumpUntil([&] {
            return service.requestsTo("/api/qvt/front_user_login").size() > logins &&
                   !Window().JobsRunning() && Window().m_pTabOfMainWnd->GetCurSel() == kPageMain;
        });
    }

    std::vector<Shown> ShownBoxes() {
        std::vector<Shown> boxes;
        for (Shown& shown : TakeShown())
            if (shown.kind == Kind::MessageBox) boxes.push_back(shown);
        return boxes;
    }
};

// Every failure that carries the expired-session code asks the user to sign in again and shows
// the sign-in page; another failure text is shown as it is and the page stays.
TEST_F(Dispatch, SessionRuleOnEveryFailureThatAppliesIt) {
    struct Case {
        const char* what;
        std::function<void(Dispatch&)> start;
        const char* path;  // the call that fails
    } cases[] = {
        {"groups saved (1143)", [](Dispatch& t) { t.Window().TrackJob(t.Manager().StartSaveDeviceGroups()); },
         "/api/qvt/front_device_groups_set"},
        {"password change (1166)",
         [](Dispatch& t) {
             t.Manager().m_userInfo.m_sNewPassword = L"new12345";
             t.Window().StartJob(&CClientManager::ChangePassword);
         },
         "/api/qvt/front_user_reset_password"},
        {"recharge offers (1206)",
         [](Dispatch& t) { t.Window().StartJob(&CClientManager::GetRechargeArgs, 0, JobList::Shop); },
         "/api/qvt/front_device_recharge_args"},
        {"plans on sale (1209)",
         [](Dispatch& t) { t.Window().StartJob(&CClientManager::GetBuyList, 0, JobList::Shop); },
         "/api/qvt/front_device_buy_list"},
        {"points records (1226)",
         [](Dispatch& t) { t.Window().StartJob(&CClientManager::GetMoneyChangeList, 0, JobList::Orders); },
         "/api/qvt/front_device_money_change_list"},
        {"messages (1246)", [](Dispatch& t) { t.Window().StartJob(&CClientManager::RefreshMessages); },
         "/api/qvt/front_user_message_list"},
        {"cloud files (1306)",
         [](Dispatch& t) { t.Window().StartJob(&CClientManager::GetCloudFileList, 0, JobList::CloudFiles); },
         "/api/qvt/front_user_file_list"},
        {"cloud delete (1308)",
         [](Dispatch& t) {
             t.Window().StartJob(&CClientManager::DeleteCloudFiles,
                                 reinterpret_cast<intptr_t>(new std::wstring(L"a.txt")), JobList::CloudFiles);
         },
         "/api/qvt/front_user_file_del"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* message : {"余额不足", "-1000"}) {
            Window().m_pTabOfMainWnd->SelectItem(1);
            service.answer(c.path, testservice::JsonReply(testservice::Envelope(false, message)));
            service.clearRequests();
            TakeShown();
            AnswerBox(win::IDOK);
            c.start(*this);
            ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); })) << message;
            const std::wstring expected = std::string(message) == "-1000" ? L"请重新登陆！" : L"余额不足";
            std::vector<Shown> boxes;
            for (Shown& shown : TakeShown()) {
                if (shown.kind == Kind::MessageBox) boxes.push_back(shown);
            }
            // The message poll runs every five minutes on its own: only an ended session is told.
            if (std::string(c.what).rfind("messages", 0) == 0 && std::string(message) != "-1000") {
                EXPECT_TRUE(boxes.empty()) << message;
                continue;
            }
            ASSERT_EQ(boxes.size(), 1u) << message;
            EXPECT_EQ(boxes.back().text, expected);
            EXPECT_EQ(boxes.back().title, L"错误");
            EXPECT_FALSE(service.requestsTo(c.path).empty());
            EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), std::string(message) == "-1000" ? 0 : 1);
            // Each case's ended session is a session of its own.
            if (std::string(message) == "-1000") {
                ASSERT_TRUE(SignInAgain());
            }
        }
    }
}

// An upload refused because the session ended asks the user to sign in again, in words, and shows
// the sign-in page, as every other call does; nothing shows the bare code.
TEST_F(Dispatch, AnUploadOfAnEndedSessionAsksToSignInAgain) {
    ASSERT_TRUE(RowsShown());
    const std::wstring apk = Utf8ToWString(UploadFile());
    struct Case {
        const char* what;
        std::function<void(Dispatch&)> start;
        std::vector<std::wstring> boxes;
    } cases[] = {
        {"to one device", [](Dispatch& t) { t.Window().UploadToDevice(1); }, {L"请重新登陆！"}},
        {"to the checked devices",
         [](Dispatch& t) {
             for (DeviceInfo& device : t.Manager().m_vecDevices) device.m_bSelected = true;
             t.Window().UploadToSelectedDevices();
         },
         {L"请重新登陆！"}},
        {"to the cloud disk", [](Dispatch& t) { t.Window().UploadToCloudWithRow(); }, {L"请重新登陆！"}},
        // The APK upload's own failure box follows, as it follows every failed APK upload.
        {"an APK",
         [&apk](Dispatch& t) {
             t.Window().StartJob(&CClientManager::UploadApk,
                                 reinterpret_cast<intptr_t>(new std::wstring(apk)));
         },
         {L"请重新登陆！", L"上传失败，请稍侯重试！"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.expireSessions();
        service.clearRequests();
        TakeShown();
        for (size_t i = 0; i < c.boxes.size(); ++i) AnswerBox(win::IDOK);
        ChooseFile(UploadFile());
        c.start(*this);
        ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
        EXPECT_EQ(service.requestsTo("/api/qvt/front_device_file_upload").size(), 1u);
        std::vector<std::wstring> texts;
        for (const Shown& box : ShownBoxes()) texts.push_back(box.text);
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
        EXPECT_EQ(Window().m_pListOfFileUpload->GetCount(), 0);
        ASSERT_TRUE(SignInAgain());
    }
}

// Jobs running when the session ends are each refused: the user is asked to sign in again once for
// that session, and once again for the next session that ends.
TEST_F(Dispatch, OneSignInBoxPerEndedSession) {
    const char* const kRefused[] = {"/api/qvt/front_device_recharge_args", "/api/qvt/front_device_list",
                                    "/api/qvt/front_device_buy_list", "/api/qvt/front_user_file_list"};
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        service.expireSessions();
        service.clearRequests();
        TakeShown();
        for (size_t i = 0; i < std::size(kRefused); ++i) AnswerBox(win::IDOK);
        ASSERT_TRUE(Window().StartJob(&CClientManager::GetRechargeArgs, 0, JobList::Shop));
        ASSERT_TRUE(Window().StartJob(&CClientManager::GetDeviceList, 0, JobList::Devices));
        ASSERT_TRUE(Window().StartJob(&CClientManager::GetBuyList, 0, JobList::Shop));
        Window().RequestFileList();
        ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
        for (const char* path : kRefused) EXPECT_EQ(service.requestsTo(path).size(), 1u) << path;
        const std::vector<Shown> boxes = ShownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, L"请重新登陆！");
        EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
        // Left unanswered, the answers queued for boxes that did not come are not for the next.
        while (true) {
            win::hooks::Answer unused;
            if (!win::hooks::detail::TakeAnswer(Kind::MessageBox, unused)) break;
        }
        ASSERT_TRUE(SignInAgain());
    }
}

// The messages no job of this build sends, as a job would send them: from its own thread, the text
// on its stack, waiting in SendMessage until the window has handled it.
class Unsent : public Dispatch {
protected:
    void SendAsAJob(win::UINT message, win::WPARAM code, const std::wstring& text) {
        std::atomic<bool> done{false};
        std::thread job([&] {
            const std::wstring copy = text;
            win::SendMessage(Hwnd(), message, code, reinterpret_cast<win::LPARAM>(copy.c_str()));
            done = true;
        });
        const bool handled = PumpUntil([&] { return done.load(); });
        job.join();
        ASSERT_TRUE(handled);
    }
    std::vector<std::wstring> BoxTexts() {
        std::vector<std::wstring> texts;
        for (const Shown& shown : TakeShown()) {
            if (shown.kind == Kind::MessageBox) texts.push_back(shown.title + L":" + shown.text);
        }
        return texts;
    }
};

// A prepared sign-in (1094): ready signs in with the boxes as they stand; anything else is shown.
TEST_F(Unsent, PreparedSignIn) {
    Window().m_pTabOfMainWnd->SelectItem(kPageSignIn);
    ASSERT_TRUE(Type(L"EditOfLoginName", Utf8ToWString(kUserName)));
    ASSERT_TRUE(Type(L"EditOfLoginPwd", Utf8ToWString(kPassword)));
    service.clearRequests();
    SendAsAJob(WM_API_LOGIN_READY, kLoginReady, L"");
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
    const auto logins = service.requestsTo("/api/qvt/front_user_login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].body.find("username=demo"), std::string::npos) << logins[0].body;
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageMain);

    AnswerBox(win::IDOK);
    SendAsAJob(WM_API_LOGIN_READY, kLoginReady + 1, L"登录准备失败");
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"错误:登录准备失败"});
    EXPECT_FALSE(Window().GetPaintManager().IsBusyCursor());
}

// The agent sign-in (1107): ready starts the agent's sign-in with the agent's credentials; anything
// else is shown.
TEST_F(Unsent, AgentSignIn) {
    UserInfo& user = Manager().m_userInfo;
    user.m_sAgentId = L"77";
    user.m_sAgentUserName = Utf8ToWString(kUserName);
    user.m_sAgentTimestamp = L"1700000000";
    user.m_sAgentSign = L"c0ffee";
    service.setAgent(testservice::Agent{"77", kUserName, "1700000000", "c0ffee"});
    Window().m_pTabOfMainWnd->SelectItem(kPageSignIn);
    service.clearRequests();
    SendAsAJob(WM_API_AGENT_LOGIN, kAgentLoginReady, L"");
    ASSERT_TRUE(PumpUntil(
        [&] { return !service.requestsTo("/api/qvt/agent_user_login").empty() && !Window().JobsRunning(); }));
    const auto agents = service.requestsTo("/api/qvt/agent_user_login");
    ASSERT_EQ(agents.size(), 1u);
    for (const char* field : {"id=77", "username=demo", "timestamp=1700000000", "sign=c0ffee"})
        EXPECT_NE(agents[0].body.find(field), std::string::npos) << agents[0].body;
    // The agent's session is the window's: the main page again.
    EXPECT_EQ(Manager().m_userInfo.m_nLoginState, 1);
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageMain);

    TakeShown();
    AnswerBox(win::IDOK);
    Window().BeginWait();
    SendAsAJob(WM_API_AGENT_LOGIN, kAgentLoginReady + 1, L"代理登录失败");
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"错误:代理登录失败"});
    EXPECT_FALSE(Window().GetPaintManager().IsBusyCursor());
}

// The SMS code's check (1117): the text in the sign-up label; a good code ends the countdown and
// gives the button back, a bad one marks the box and lets the user type again.
TEST_F(Unsent, SmsCodeChecked) {
    Window().m_pTabOfMainWnd->SelectItem(kPageSignIn);
    Window().m_pTabOfSign->SelectItem(1);
    struct Case {
        bool ok;
        const wchar_t* text;
        const wchar_t* icon;
        bool editEnabled;
        bool buttonEnabled;
        const wchar_t* buttonText;
    } cases[] = {
        {true, L"验证码正确", L"img/ok_15.png", false, true, L"获取验证码"},
        {false, L"验证码错误", L"img/error_15.png", true, false, L"118秒后重新获取"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ok);
        // The countdown runs, as after a sent code.
        SendAsAJob(WM_API_SMS_SENT, 0, L"短信已发送");
        Window().m_pBtnOfSmsCaptcha->SetEnabled(false);
        Window().m_pBtnOfSmsCaptcha->SetText(L"118秒后重新获取");
        Window().m_pEditOfPhoneNum->SetEnabled(false);
        Manager().m_signup.m_bSmsOk = c.ok;
        SendAsAJob(WM_API_SMS_CHECKED, 0, c.text);
        EXPECT_EQ(Text(L"LabOfSignupNotify"), c.text);
        EXPECT_EQ(Window().m_pCtrlOfSmsCaptcha->GetBkImage(), c.icon);
        EXPECT_EQ(Window().m_pEditOfSmsCaptcha->IsEnabled(), c.editEnabled);
        EXPECT_EQ(Window().m_pBtnOfSmsCaptcha->IsEnabled(), c.buttonEnabled);
        EXPECT_EQ(Window().m_pEditOfPhoneNum->IsEnabled(), c.ok);
        // A second of the countdown later the button still reads as the check left it.
        const int64_t until = platform::SteadyMs() + 1500;
        PumpUntil([&] { return platform::SteadyMs() >= until; }, std::chrono::seconds(5));
        if (c.ok)
            EXPECT_EQ(Text(L"BtnOfSmsCaptcha"), c.buttonText);
        else
            EXPECT_NE(Text(L"BtnOfSmsCaptcha"), L"获取验证码");
        Window().GetPaintManager().KillTimer(Window().m_pBtnOfSmsCaptcha);
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// The coupon list (1214): read, its rows on the buy page; failed, the session rule.
TEST_F(Unsent, CouponsRead) {
    Manager().m_vecCoupons = {CouponInfo{1, 5, L"5", 1767225600000}, CouponInfo{2, 10, L"10", 1767225600000}};
    SendAsAJob(WM_API_COUPONS, kCouponsRead, L"");
    ASSERT_EQ(Window().m_pTileOfCoupon->GetCount(), 2);
    EXPECT_EQ(Window().m_vecCouponBoxes.size(), 2u);
    EXPECT_TRUE(Window().m_vecCouponBoxes[0]->IsSelected());
    EXPECT_NE(Window().m_vecCouponBoxes[1]->GetText().find(L"积分：10"), std::wstring::npos);

    for (const wchar_t* text : {L"优惠券读取失败", L"-1000"}) {
        Window().m_pTabOfMainWnd->SelectItem(kPageMain);
        AnswerBox(win::IDOK);
        SendAsAJob(WM_API_COUPONS, kCouponsFailed, text);
        const bool expired = std::wstring(text) == L"-1000";
        EXPECT_EQ(BoxTexts(),
                  std::vector<std::wstring>{expired ? L"错误:请重新登陆！" : L"错误:" + std::wstring(text)});
        EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), expired ? kPageSignIn : kPageMain);
    }
}

// The profile update's quiet code (1169) shows nothing; a code the window does not know is shown.
TEST_F(Unsent, QuietProfileUpdate) {
    Window().m_pTabOfMainWnd->SelectItem(kPageMain);
    SendAsAJob(WM_API_USER_UPDATED, kUserUpdateSilent, L"资料未改变");
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageMain);

    AnswerBox(win::IDOK);
    SendAsAJob(WM_API_USER_UPDATED, kUserUpdateSilent + 1, L"资料更新出错");
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"错误:资料更新出错"});
}

// The catalogue sync's progress (1255) moves the app page's bar to the percentage it carries.
TEST_F(Unsent, CatalogueSyncProgress) {
    for (int percent : {40, 0}) {
        std::atomic<bool> done{false};
        std::thread job([&] {
            win::SendMessage(Hwnd(), WM_API_APPS, kAppsSyncProgress, percent);
            done = true;
        });
        const bool handled = PumpUntil([&] { return done.load(); });
        job.join();
        ASSERT_TRUE(handled);
        EXPECT_EQ(Window().m_pProOfAppRefresh->GetValue(), percent);
    }
}

// Jobs whose failures arrive while the sign-out waits for the session's end: the window shows
// none of them (the user is leaving that session), the sign-out completes and the wait cursor is
// gone. The same failures without a sign-out each ask the user to sign in again.
TEST_F(Dispatch, ResultsArrivingDuringTheSignOutShowNothing) {
    // Jobs of the job lists, whose turn the sign-out takes before it ends: their reports come
    // before it is done.
    const char* const kFailing[] = {"/api/qvt/front_device_recharge_args", "/api/qvt/front_device_list",
                                    "/api/qvt/front_device_buy_list", "/api/qvt/front_user_file_list"};
    struct Case {
        const char* what;
        bool signOut;
        size_t boxes;
    } cases[] = {
        // One ended session, one box however many of its jobs were refused.
        {"staying signed in", false, 1},
        {"signing out", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window().m_pTabOfMainWnd->SelectItem(kPageMain);
        for (const char* path : kFailing) {
            service.answer(path, testservice::JsonReply(testservice::Envelope(false, "-1000")));
            // Held back, so that they arrive while the sign-out waits.
            service.injectFailure(testservice::Failure::Delay(std::chrono::milliseconds(500), path));
        }
        service.injectFailure(
            testservice::Failure::Delay(std::chrono::milliseconds(2500), "/api/qvt/front_user_logout"));
        service.clearRequests();
        TakeShown();
        for (size_t i = 0; i < c.boxes; ++i) AnswerBox(win::IDOK);

        ASSERT_TRUE(Window().StartJob(&CClientManager::GetRechargeArgs, 0, JobList::Shop));
        ASSERT_TRUE(Window().StartJob(&CClientManager::GetDeviceList, 0, JobList::Devices));
        ASSERT_TRUE(Window().StartJob(&CClientManager::GetBuyList, 0, JobList::Shop));
        Window().RequestFileList();
        if (c.signOut) {
            Window().Logout();
            EXPECT_EQ(service.requestsTo("/api/qvt/front_user_logout").size(), 1u);
            EXPECT_EQ(Manager().m_userInfo.m_nLoginState, 2);
            EXPECT_FALSE(Window().SignedIn());
        }
        ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
        for (const char* path : kFailing) EXPECT_EQ(service.requestsTo(path).size(), 1u) << path;
        std::vector<Shown> boxes;
        for (Shown& shown : TakeShown()) {
            if (shown.kind == Kind::MessageBox) boxes.push_back(shown);
        }
        ASSERT_EQ(boxes.size(), c.boxes);
        for (const Shown& box : boxes) EXPECT_EQ(box.text, L"请重新登陆！");
        EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
        EXPECT_EQ(Window().m_nWaitDepth, 0);
        EXPECT_FALSE(Window().GetPaintManager().IsBusyCursor());
    }
}

// Jobs the sign-out does not wait for (those of no job list) may be refused after it, their
// session having ended with it: the user, who signed out, is not asked to sign in again, and
// neither is the user who has signed in again meanwhile, whose own session goes on. The end of
// that next session is told as before.
TEST_F(Dispatch, AJobRefusedAfterTheSignOutAsksNothing) {
    struct Job {
        const char* path;
        std::function<bool(CMainWnd&)> start;
    } jobs[] = {
        {"/api/qvt/front_user_get_info",
         [](CMainWnd& window) { return window.StartJob(&CClientManager::GetUserInfo); }},
        {"/api/qvt/front_user_set_info",
         [](CMainWnd& window) {
             window.Manager()->m_userInfo.m_sNewNickName = L"新昵称";
             return window.StartJob(&CClientManager::SetUserInfo);
         }},
    };
    for (const Job& job : jobs) {
        for (const bool signedInAgain : {false, true}) {
            SCOPED_TRACE(std::string(job.path) + (signedInAgain ? ", signed in again" : ", signed out"));
            std::promise<void> release;
            service.injectFailure(testservice::Failure::Hold(release.get_future().share(), job.path));
            service.clearRequests();
            ASSERT_TRUE(job.start(Window()));
            ASSERT_TRUE(PumpUntil([&] { return !service.requestsTo(job.path).empty(); }));
            Window().Logout();
            EXPECT_EQ(service.requestsTo("/api/qvt/front_user_logout").size(), 1u);
            EXPECT_EQ(service.sessions(), std::vector<std::string>{});
            if (signedInAgain) {
                ASSERT_TRUE(Window().StartJob(&CClientManager::UserLogin));
                ASSERT_TRUE(PumpUntil([&] {
                    return Window().SignedIn() && Window().m_pTabOfMainWnd->GetCurSel() == kPageMain;
                }));
            }
            TakeShown();
            AnswerBox(win::IDOK);  // should one come
            release.set_value();
            ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
            EXPECT_EQ(ShownBoxes().size(), 0u);
            EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), signedInAgain ? kPageMain : kPageSignIn);
            while (true) {
                win::hooks::Answer unused;
                if (!win::hooks::detail::TakeAnswer(Kind::MessageBox, unused)) break;
            }
            if (!signedInAgain) {
                ASSERT_TRUE(SignInAgain());
            }
            ASSERT_TRUE(WaitForJobs());
            EXPECT_EQ(service.sessions().size(), 1u);
        }
    }
    service.expireSessions();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Window().StartJob(&CClientManager::GetUserInfo));
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
    const std::vector<Shown> boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"请重新登陆！");
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
}

// A sign-out whose session the service had already ended is refused with the expired-session
// code: the user, who is leaving the session, is not asked to sign in again, and is signed out.
TEST_F(Dispatch, ASignOutOfAnAlreadyEndedSessionAsksNothing) {
    service.expireSessions();
    service.clearRequests();
    TakeShown();
    AnswerBox(win::IDOK);  // should one come
    Window().Logout();
    EXPECT_EQ(service.requestsTo("/api/qvt/front_user_logout").size(), 1u);
    EXPECT_EQ(ShownBoxes().size(), 0u);
    EXPECT_FALSE(Window().SignedIn());
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageSignIn);
    EXPECT_FALSE(std::filesystem::exists(CookieFile()));
    win::hooks::Answer unused;
    win::hooks::detail::TakeAnswer(Kind::MessageBox, unused);
}

// The groups read while a viewer runs (a read nobody asked for) show at once in the menu's group
// list, but the device list is not read under the running viewer: no box, no call. Once the
// viewer has ended, the list is read.
TEST_F(Dispatch, GroupsReadWhileAViewerRunsReadTheListOnceItEnds) {
    Window().RefreshDeviceList();
    ASSERT_TRUE(
        PumpUntil([&] { return !Window().m_bListRefreshing && Window().m_pTileOfDevice->GetCount() == 2; }));
    Manager().m_vecDevices[0].m_bViewerOpen = true;
    testservice::DeviceRecord one, two, three;
    one.id = "101";
    two.id = "102";
    three.id = "103";
    service.devices().set(kUserName, {one, two, three});
    service.devices().setGroups(kUserName, R"({"1":"办公"})");
    service.clearRequests();
    TakeShown();

    ASSERT_TRUE(Window().StartJob(&CClientManager::GetDeviceGroups, 0, JobList::Groups));
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
    ASSERT_EQ(Manager().m_vecGroups.size(), 1u);
    EXPECT_TRUE(TakeShown().empty());
    EXPECT_TRUE(service.requestsTo("/api/qvt/front_device_list").empty());
    EXPECT_EQ(Window().m_pListOfDeviceGroupSel->GetCount(), 2);
    EXPECT_EQ(Manager().m_vecDevices.size(), 2u);

    // The viewer ends, as its launch job reports it.
    win::SendMessage(Hwnd(), WM_API_PLAY, kPlayEnded, 0);
    ASSERT_TRUE(PumpUntil([&] { return DeviceCount() == 3 && !Window().m_bListRefreshing; }));
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_list").size(), 1u);
    EXPECT_EQ(Window().m_pTileOfDevice->GetCount(), 3);
    EXPECT_TRUE(TakeShown().empty());
}

// A single upload's progress goes to its device's row and its end hides the row's bar; the upload
// to the selected devices drives the batch bar whatever the batch box shows, and no row's bar.
TEST_F(Dispatch, UploadsAreDispatchedByTheKindTheJobReports) {
    ASSERT_TRUE(RowsShown());
    ASSERT_NE(RowProgress(0), nullptr);
    ASSERT_NE(RowProgress(1), nullptr);
    ChooseFile(UploadFile());
    Window().UploadToDevice(1);
    ASSERT_TRUE(Manager().m_vecDevices[1].m_bUploading);
    EXPECT_TRUE(RowProgress(1)->IsVisible());
    std::vector<int> rowValues;
    ASSERT_TRUE(PumpUntil([&] {
        rowValues.push_back(RowProgress(1)->GetValue());
        return !Manager().m_vecDevices[1].m_bUploading;
    }));
    EXPECT_EQ(rowValues.back(), 100);
    EXPECT_FALSE(RowProgress(1)->IsVisible());
    EXPECT_FALSE(RowProgress(0)->IsVisible());
    EXPECT_EQ(RowProgress(0)->GetValue(), 0);
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_file_upload").size(), 1u);

    // The batch: the check box of batch mode is not set, the batch bar moves all the same and
    // ends at 0; no device row is touched.
    Window().m_pCBoxOfBatOpt->Selected(false);
    for (DeviceInfo& device : Manager().m_vecDevices) device.m_bSelected = true;
    int highest = 0;
    service.clearRequests();
    ChooseFile(UploadFile());
    Window().UploadToSelectedDevices();
    ASSERT_TRUE(PumpUntil([&] {
        highest = std::max(highest, Window().m_pProOfBatUpload->GetValue());
        return !Window().JobsRunning();
    }));
    EXPECT_EQ(highest, 100);
    EXPECT_EQ(Window().m_pProOfBatUpload->GetValue(), 0);
    EXPECT_FALSE(service.requestsTo("/api/qvt/front_device_file_upload").empty());
    EXPECT_EQ(RowProgress(0)->GetValue(), 0);
    EXPECT_FALSE(RowProgress(0)->IsVisible());
    EXPECT_EQ(RowProgress(1)->GetValue(), 100);
    EXPECT_FALSE(RowProgress(1)->IsVisible());
    for (const Shown& shown : TakeShown()) EXPECT_EQ(shown.kind, Kind::OpenFile) << "no box";
}

// An upload that ends after the device list was emptied names an index the list no longer holds:
// its result is dropped.
TEST_F(Dispatch, AnUploadEndingAfterTheListWasEmptiedIsDropped) {
    ASSERT_TRUE(RowsShown());
    Manager().m_vecDevices[1].m_sUploadPath = Utf8ToWString(UploadFile());
    // The reply is held back until the list has been emptied under the running upload.
    service.injectFailure(
        testservice::Failure::Delay(std::chrono::milliseconds(1500), "/api/qvt/front_device_file_upload"));
    ASSERT_TRUE(Window().StartJob(&CClientManager::UploadFileToDevice, 1));
    ASSERT_TRUE(PumpUntil([&] { return RowProgress(1) != nullptr && RowProgress(1)->GetValue() == 100; }));
    ASSERT_TRUE(Window().StartJob(&CClientManager::ClearLists));
    ASSERT_TRUE(PumpUntil([&] { return DeviceCount() == 0; }));
    // The job ends with its report; the window is still there and showed nothing.
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
    EXPECT_FALSE(service.requestsTo("/api/qvt/front_device_file_upload").empty());
    EXPECT_TRUE(WindowAlive());
    EXPECT_TRUE(TakeShown().empty());
}

}  // namespace
}  // namespace skydesktest
