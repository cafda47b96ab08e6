// The notices page against the local test service: the red dots of the kinds with unread
// messages, choosing a kind (its dot goes, the service is told), how a message's lines are kept,
// the empty kind, and the poll on the driven clock (a failed poll shows no box).

#include <future>

#include "platform/base/clock.h"
#include "platform/dui/list.h"
#include "platform/dui/option.h"
#include "platform/gui/messagebox.h"
#include "skydesk/service/helpers.h"
#include "tests/peers/service/shopcalls.h"
#include "tests/skydesk/ui/mainwndfixture.h"
#include "tests/support/drivenclock.h"

namespace skydesktest {
namespace {

constexpr const char* kReadPath = "/api/qvt/front_user_message_has_read";
constexpr const char* kListPath = "/api/qvt/front_user_message_list";
// The frame's poll of the messages: every five minutes.
constexpr int64_t kPollMs = 300000;

using testsupport::DrivenClock;

class NotifyPageTest : public MainWndFixture {
protected:
    dui::COptionUI* Option(const wchar_t* name) {
        return CMainWnd::ControlAs<dui::COptionUI>(Find(name), L"Option");
    }
    // Whether an option shows its red dot.
    bool Dot(const wchar_t* name) {
        dui::COptionUI* option = Option(name);
        return option != nullptr && !option->GetForeImage().empty() &&
               option->GetForeImage() == option->GetDisabledImage();
    }
    std::vector<bool> Dots() {
        return {Dot(L"OptOfUserNotify"), Dot(L"OptOfSysNotify"), Dot(L"OptOfActNotify"), Dot(L"OptOfNotify")};
    }
    int Rows() { return Window().m_pListOfNotify->GetCount(); }
    std::wstring RowText(int row, const wchar_t* name) {
        dui::CControlUI* item = Window().m_pListOfNotify->GetItemAt(row);
        dui::CControlUI* control =
            item ? Window().GetPaintManager().FindSubControlByName(item, name) : nullptr;
        return control ? control->GetText() : L"<none>";
    }
    // Signs in and waits for the sign-in's first loads to end, the first poll among them, which
    // shows its notices (kind 2).
    bool SignedInWithMessages(int notices) {
        return OpenWindow() && SignIn() && WaitForJobs() && PumpUntil([&] {
                   return service.requestsTo(kListPath).size() >= 3 && Rows() == notices &&
                          Window().m_pTabOfNotify->GetCurSel() == (notices > 0 ? 0 : 1);
               });
    }
    void AddMessage(int type, int id, const char* title, const char* text) {
        service.shop().addMessage(type, {id, "类别", title, text, 1765700000});
    }
};

TEST_F(NotifyPageTest, DotsMarkTheKindsWithUnreadMessages) {
    struct Case {
        const char* name;
        int lastRead1, lastRead2, lastRead3;
        std::vector<bool> dots;  // user, system, activity, menu
    };
    const Case cases[] = {
        {"all read", 4, 2, 3, {false, false, false, false}},
        {"system unread", 1, 2, 3, {false, true, false, true}},
        {"notices and activity unread", 4, 0, 0, {true, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddMessage(1, 1, "欢迎使用", "设备已准备就绪。");
        AddMessage(1, 4, "维护通知", "周六维护。");
        AddMessage(2, 2, "到期提醒", "三天内到期。");
        AddMessage(3, 3, "充值优惠", "九折。");
        service.shop().setLastReadId(1, c.lastRead1);
        service.shop().setLastReadId(2, c.lastRead2);
        service.shop().setLastReadId(3, c.lastRead3);
        ASSERT_TRUE(SignedInWithMessages(1));
        EXPECT_EQ(Dots(), c.dots);
        CloseWindow();
        service.shop().clearMessages();
    }
}

TEST_F(NotifyPageTest, ChoosingAKindShowsItsMessagesClearsItsDotAndTellsTheService) {
    AddMessage(1, 1, "欢迎使用", "设备已准备就绪。");
    AddMessage(2, 2, "到期提醒", "三天内到期。");
    AddMessage(3, 3, "充值优惠", "充值五百积分享九折优惠。");
    AddMessage(3, 5, "周末活动", "周末双倍积分。");
    ASSERT_TRUE(SignedInWithMessages(1));
    ASSERT_TRUE(Click(L"OptOfNotify"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMain->GetCurSel() == 4; }));
    // "通知列表" is shown first; every kind is unread.
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(RowText(0, L"LabOfTitle"), L"到期提醒");
    EXPECT_EQ(Dots(), (std::vector<bool>{true, true, true, true}));

    ASSERT_TRUE(Click(L"OptOfActNotify"));
    EXPECT_EQ(Window().m_nNotifyTab, 2);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(RowText(0, L"LabOfTitle"), L"周末活动");
    EXPECT_EQ(WStringToUtf8(RowText(1, L"EditOfContent")), "充值五百积分享九折优惠。");
    EXPECT_FALSE(RowText(1, L"LabOfTime").empty());
    EXPECT_EQ(Dots(), (std::vector<bool>{true, true, false, true}));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kReadPath).size() == 1; }));
    EXPECT_EQ(service.requestsTo(kReadPath)[0].body, "&type=3&id=5");
    EXPECT_EQ(service.shop().lastReadId(3), 5);
    EXPECT_TRUE(SaveScreenshot("notices"));

    // The last kind unread goes: the menu's dot goes with it.
    ASSERT_TRUE(Click(L"OptOfSysNotify"));
    ASSERT_TRUE(Click(L"OptOfUserNotify"));
    EXPECT_EQ(Dots(), (std::vector<bool>{false, false, false, false}));

    // Any message opens the service's news page.
    win::hooks::TakeShellOpens();
    ASSERT_TRUE(Click(L"ListElementOfNotifyListElement"));
    auto opened = win::hooks::TakeShellOpens();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(WStringToUtf8(opened[0]), service.baseUrl() + "/consult1.html");
}

TEST_F(NotifyPageTest, LinesEndedWithCrLfStayApartAndLinesEndedWithLfRunTogether) {
    AddMessage(2, 2, "两行", "第一行\r\n第二行");
    AddMessage(2, 1, "一行", "第一行\n第二行");
    ASSERT_TRUE(SignedInWithMessages(2));
    ASSERT_TRUE(Click(L"OptOfNotify"));
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(WStringToUtf8(RowText(0, L"EditOfContent")), "第一行\r第二行");
    EXPECT_EQ(WStringToUtf8(RowText(1, L"EditOfContent")), "第一行第二行");
}

TEST_F(NotifyPageTest, AKindWithoutMessagesSaysSo) {
    AddMessage(1, 1, "欢迎使用", "设备已准备就绪。");
    ASSERT_TRUE(SignedInWithMessages(0));
    ASSERT_TRUE(Click(L"OptOfNotify"));
    EXPECT_EQ(Window().m_pTabOfNotify->GetCurSel(), 1) << "no notices of kind 2";
    ASSERT_TRUE(Click(L"OptOfSysNotify"));
    EXPECT_EQ(Window().m_pTabOfNotify->GetCurSel(), 0);
    EXPECT_EQ(Rows(), 1);
    ASSERT_TRUE(Click(L"OptOfActNotify"));
    EXPECT_EQ(Window().m_pTabOfNotify->GetCurSel(), 1);
    EXPECT_EQ(Rows(), 0);
}

TEST_F(NotifyPageTest, ThePollBringsNewMessagesAndAFailedPollShowsNoBox) {
    AddMessage(1, 1, "欢迎使用", "设备已准备就绪。");
    service.shop().setLastReadId(1, 1);
    ASSERT_TRUE(SignedInWithMessages(0));
    DrivenClock clock;
    ASSERT_EQ(Window().Manager()->m_vecNotify1.size(), 1u);
    EXPECT_FALSE(Dot(L"OptOfSysNotify"));

    // A new system message while the notices kind is shown: the next poll marks it.
    AddMessage(1, 7, "新版本", "新版本已发布。");
    const size_t asked = service.requestsTo(kListPath).size();
    platform::AdvanceClock(kPollMs);
    ASSERT_TRUE(PumpUntil([&] { return Dot(L"OptOfSysNotify"); }));
    EXPECT_TRUE(Dot(L"OptOfNotify"));
    EXPECT_GE(service.requestsTo(kListPath).size(), asked + 3);
    EXPECT_EQ(Window().m_nNotifyTab, 0);

    // Polls that fail (the service answers with an error, or with no JSON at all): no box, and
    // what was shown stays. The poll is over once all three kinds were asked for and its job,
    // whose report the window handles before the job ends, is gone.
    struct Failed {
        const char* name;
        testservice::Failure failure;
    };
    const Failed failures[] = {
        {"server error", testservice::Failure::Status(502, "bad gateway", kListPath)},
        {"not JSON", testservice::Failure::NotJson("<html>maintenance</html>", kListPath)},
    };
    for (Failed f : failures) {
        SCOPED_TRACE(f.name);
        f.failure.times = 3;
        service.injectFailure(f.failure);
        const size_t before = service.requestsTo(kListPath).size();
        TakeShown();
        AnswerBox(win::IDOK);  // a box shown by mistake is recorded, not left waiting
        platform::AdvanceClock(kPollMs);
        ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() >= before + 3; }));
        ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
        EXPECT_TRUE(TakeShown().empty());
        EXPECT_TRUE(Dot(L"OptOfSysNotify"));
        EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), 1) << "still signed in";
        service.clearFailures();
    }
}

// The poll reads the lists while the page shows them: a kind chosen while the poll waits for the
// service shows the messages it has, and keeps them once the poll has read them again.
TEST_F(NotifyPageTest, AKindChosenDuringThePollShowsItsMessages) {
    AddMessage(1, 1, "欢迎使用", "设备已准备就绪。");
    AddMessage(1, 4, "维护通知", "周六维护。");
    ASSERT_TRUE(SignedInWithMessages(0));
    ASSERT_TRUE(Click(L"OptOfNotify"));
    DrivenClock clock;
    // The poll's first request (the system messages) is held at the service.
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kListPath));
    const size_t asked = service.requestsTo(kListPath).size();
    platform::AdvanceClock(kPollMs);
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() == asked + 1; }));

    ASSERT_TRUE(Click(L"OptOfSysNotify"));
    EXPECT_EQ(Window().m_pTabOfNotify->GetCurSel(), 0);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(RowText(0, L"LabOfTitle"), L"维护通知");

    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() >= asked + 3; }));
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
    EXPECT_EQ(Window().m_pTabOfNotify->GetCurSel(), 0);
    EXPECT_EQ(Rows(), 2);
}

// The pages of a kind are read one after the other. A notice that arrives at the service between
// two of them moves the rest of the list down by one: the first notice of the next page is the
// last one already read, and it is shown once.
TEST_F(NotifyPageTest, ANoticeArrivingBetweenTwoPagesShowsNoRowTwice) {
    for (int id = 1; id <= 12; ++id) AddMessage(2, id, ("通知" + std::to_string(id)).c_str(), "内容");
    ASSERT_TRUE(SignedInWithMessages(12));
    DrivenClock clock;
    // The poll asks for the system messages, then for the notices' first page, then for their
    // second page, which the service holds.
    std::promise<void> release;
    testservice::Failure pass = testservice::Failure::Delay(std::chrono::milliseconds(0), kListPath);
    pass.times = 2;
    service.injectFailure(pass);
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kListPath));
    const size_t asked = service.requestsTo(kListPath).size();
    platform::AdvanceClock(kPollMs);
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() == asked + 3; }));

    AddMessage(2, 13, "通知13", "内容");
    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() >= asked + 4; }));
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
    std::vector<std::wstring> titles;
    for (int row = 0; row < Rows(); ++row) titles.push_back(RowText(row, L"LabOfTitle"));
    std::vector<std::wstring> expected;
    for (int id = 12; id >= 1; --id) expected.push_back(L"通知" + std::to_wstring(id));
    EXPECT_EQ(titles, expected);

    // The next poll brings the new one.
    const size_t before = service.requestsTo(kListPath).size();
    platform::AdvanceClock(kPollMs);
    ASSERT_TRUE(PumpUntil(
        [&] { return service.requestsTo(kListPath).size() >= before + 4 && !Window().JobsRunning(); }));
    ASSERT_EQ(Rows(), 13);
    EXPECT_EQ(RowText(0, L"LabOfTitle"), L"通知13");
    EXPECT_EQ(RowText(12, L"LabOfTitle"), L"通知1");
}

// A poll whose first page of a kind brought a new notice and whose next page has not come (it is
// on its way, or it failed) has not shown that notice: opening the kind meanwhile shows the
// notices read before and tells the service only those were seen. The new notice keeps its dot
// until the kind is opened again with it shown.
TEST_F(NotifyPageTest, AKindOpenedWhileItsPagesAreReadMarksOnlyTheNoticesShown) {
    struct Case {
        const char* name;
        bool pageFails;  // the second page fails, the poll ends; else it is held until the kind is open
    };
    for (const Case& c : {Case{"on its way", false}, Case{"failed", true}}) {
        SCOPED_TRACE(c.name);
        for (int id = 1; id <= 11; ++id) AddMessage(1, id, ("系统" + std::to_string(id)).c_str(), "内容");
        service.shop().setLastReadId(1, 11);
        ASSERT_TRUE(SignedInWithMessages(0));
        ASSERT_TRUE(Click(L"OptOfNotify"));
        ASSERT_EQ(Dots(), (std::vector<bool>{false, false, false, false}));
        {
            DrivenClock clock;
            AddMessage(1, 12, "系统12", "新内容");
            // The poll's first page of the system messages comes; its second page is held or fails.
            std::promise<void> release;
            service.injectFailure(testservice::Failure::Delay(std::chrono::milliseconds(0), kListPath));
            service.injectFailure(c.pageFails
                                      ? testservice::Failure::Status(502, "bad gateway", kListPath)
                                      : testservice::Failure::Hold(release.get_future().share(), kListPath));
            const size_t asked = service.requestsTo(kListPath).size();
            platform::AdvanceClock(kPollMs);
            ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() >= asked + 2; }));
            if (c.pageFails) {
                ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
            }

            const size_t marks = service.requestsTo(kReadPath).size();
            ASSERT_TRUE(Click(L"OptOfSysNotify"));
            EXPECT_EQ(Rows(), 11);
            EXPECT_EQ(RowText(0, L"LabOfTitle"), L"系统11");
            ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kReadPath).size() == marks + 1; }));
            EXPECT_EQ(service.requestsTo(kReadPath).back().body, "&type=1&id=11");
            EXPECT_EQ(service.shop().lastReadId(1), 11);

            if (!c.pageFails) release.set_value();
            ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
            // A poll that reads every page (two of the system messages, one of each other kind)
            // shows the new notice, unread.
            const size_t before = service.requestsTo(kListPath).size();
            platform::AdvanceClock(kPollMs);
            ASSERT_TRUE(PumpUntil([&] {
                return service.requestsTo(kListPath).size() >= before + 4 && !Window().JobsRunning();
            }));
        }
        EXPECT_EQ(Rows(), 12);
        EXPECT_EQ(RowText(0, L"LabOfTitle"), L"系统12");
        EXPECT_EQ(Dots(), (std::vector<bool>{false, true, false, true}));
        EXPECT_EQ(service.shop().lastReadId(1), 11);
        CloseWindow();
        service.shop().clearMessages();
        service.clearFailures();
    }
}

// A poll's read of a kind that the service answered before it was told the kind was read, and that
// comes in after that, tells of the service as it was: the kind opened meanwhile keeps no dot.
TEST_F(NotifyPageTest, AKindOpenedWhileThePollsAnswerIsOnItsWayStaysRead) {
    AddMessage(1, 1, "欢迎使用", "设备已准备就绪。");
    AddMessage(1, 4, "维护通知", "周六维护。");
    ASSERT_TRUE(SignedInWithMessages(0));
    ASSERT_TRUE(Click(L"OptOfNotify"));
    ASSERT_EQ(Dots(), (std::vector<bool>{false, true, false, true}));
    DrivenClock clock;
    // The poll's read of the system messages is answered at once and held up on its way.
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Late(release.get_future().share(), kListPath));
    const size_t asked = service.requestsTo(kListPath).size();
    platform::AdvanceClock(kPollMs);
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() == asked + 1; }));

    ASSERT_TRUE(Click(L"OptOfSysNotify"));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kReadPath).size() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return service.shop().lastReadId(1) == 4; }));
    EXPECT_EQ(Dots(), (std::vector<bool>{false, false, false, false}));

    release.set_value();
    ASSERT_TRUE(PumpUntil(
        [&] { return service.requestsTo(kListPath).size() >= asked + 3 && !Window().JobsRunning(); }));
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Dots(), (std::vector<bool>{false, false, false, false}));

    // A mark that did not reach the service leaves the kind unread at the next poll.
    AddMessage(1, 6, "新版本", "新版本已发布。");
    const size_t polled = service.requestsTo(kListPath).size();
    platform::AdvanceClock(kPollMs);
    ASSERT_TRUE(PumpUntil(
        [&] { return service.requestsTo(kListPath).size() >= polled + 3 && !Window().JobsRunning(); }));
    ASSERT_EQ(Dots(), (std::vector<bool>{false, true, false, true}));
    ASSERT_TRUE(Click(L"OptOfUserNotify"));
    ASSERT_TRUE(
        PumpUntil([&] { return service.requestsTo(kReadPath).size() == 2 && !Window().JobsRunning(); }));
    service.injectFailure(testservice::Failure::Status(502, "bad gateway", kReadPath));
    ASSERT_TRUE(Click(L"OptOfSysNotify"));
    ASSERT_TRUE(
        PumpUntil([&] { return service.requestsTo(kReadPath).size() >= 3 && !Window().JobsRunning(); }));
    EXPECT_EQ(service.shop().lastReadId(1), 4);
    const size_t again = service.requestsTo(kListPath).size();
    platform::AdvanceClock(kPollMs);
    ASSERT_TRUE(PumpUntil(
        [&] { return service.requestsTo(kListPath).size() >= again + 3 && !Window().JobsRunning(); }));
    EXPECT_EQ(Dots(), (std::vector<bool>{false, true, false, true}));
}

// A poll that fails for one kind still reads the others: their new notices are shown, with their
// dots, though no box tells of the failure; the failed kind keeps what it showed.
TEST_F(NotifyPageTest, APollThatFailsForOneKindShowsTheNewNoticesOfTheOthers) {
    AddMessage(1, 1, "欢迎使用", "设备已准备就绪。");
    AddMessage(2, 2, "到期提醒", "三天内到期。");
    service.shop().setLastReadId(1, 1);
    service.shop().setLastReadId(2, 2);
    ASSERT_TRUE(SignedInWithMessages(1));
    DrivenClock clock;
    ASSERT_EQ(Dots(), (std::vector<bool>{false, false, false, false}));

    // The system messages fail; a notice and an activity have come.
    AddMessage(1, 6, "维护通知", "周六维护。");
    AddMessage(2, 5, "新通知", "新设备已上架。");
    AddMessage(3, 3, "充值优惠", "九折。");
    service.injectFailure(testservice::Failure::Status(502, "bad gateway", kListPath));
    const size_t asked = service.requestsTo(kListPath).size();
    TakeShown();
    AnswerBox(win::IDOK);  // a box shown by mistake is recorded, not left waiting
    platform::AdvanceClock(kPollMs);
    ASSERT_TRUE(PumpUntil(
        [&] { return service.requestsTo(kListPath).size() >= asked + 3 && !Window().JobsRunning(); }));
    EXPECT_TRUE(TakeShown().empty());
    EXPECT_EQ(Dots(), (std::vector<bool>{true, false, true, true}));
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(RowText(0, L"LabOfTitle"), L"新通知");
    ASSERT_TRUE(Click(L"OptOfNotify"));
    ASSERT_TRUE(Click(L"OptOfSysNotify"));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(RowText(0, L"LabOfTitle"), L"欢迎使用");
}

// One user's notices are not the next one's: after a sign-out, a user whose first poll fails sees
// none of the last user's notices and none of their red dots.
TEST_F(NotifyPageTest, TheNextUserSeesNoneOfTheLastUsersNotices) {
    AddMessage(1, 1, "欢迎使用", "设备已准备就绪。");
    AddMessage(2, 2, "到期提醒", "您的设备三天内到期。");
    ASSERT_TRUE(SignedInWithMessages(1));
    ASSERT_TRUE(Click(L"OptOfNotify"));
    ASSERT_EQ(RowText(0, L"LabOfTitle"), L"到期提醒");
    ASSERT_EQ(Dots(), (std::vector<bool>{true, true, false, true}));
    Window().Logout();
    ASSERT_FALSE(Window().SignedIn());

    service.addUser("other", "other1234");
    testservice::Failure failure = testservice::Failure::Status(502, "bad gateway", kListPath);
    failure.times = 3;
    service.injectFailure(failure);
    const size_t before = service.requestsTo(kListPath).size();
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(WaitForFirstLoads());
    ASSERT_EQ(service.requestsTo(kListPath).size(), before + 3);
    ASSERT_TRUE(Click(L"OptOfNotify"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMain->GetCurSel() == 4; }));
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Window().m_pTabOfNotify->GetCurSel(), 1);
    EXPECT_EQ(Dots(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(NotifyPageTest, AnExpiredSessionAtThePollAsksToSignInAgain) {
    ASSERT_TRUE(SignedInWithMessages(0));
    DrivenClock clock;
    service.expireSessions();
    AnswerBox(win::IDOK);
    platform::AdvanceClock(kPollMs);
    ASSERT_TRUE(WaitForBox(L"请重新登陆！").has_value());
    EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), 0);
}

}  // namespace
}  // namespace skydesktest
