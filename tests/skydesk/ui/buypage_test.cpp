// The buy page driven as a user drives it, against the local test service: choosing goods and
// typing amounts and quantities (and what the total then reads), paying with points, on the web
// page and by QR code (the code on screen read back with zbarimg), the repeated questions about a
// payment on the driven clock, and the records pages.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "platform/base/clock.h"
#include "platform/dui/list.h"
#include "platform/dui/option.h"
#include "platform/dui/tilelayout.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/paint.h"
#include "platform/win/message.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/shopcalls.h"
#include "tests/skydesk/ui/mainwndfixture.h"
#include "tests/support/drivenclock.h"

namespace skydesktest {
namespace {

constexpr const char* kOrderPath = "/api/qvt/front_device_buy";
constexpr const char* kRechargePath = "/api/qvt/front_device_recharge";
constexpr const char* kQueryPath = "/api/qvt/front_device_query_order";

using testsupport::DrivenClock;

class BuyPageTest : public MainWndFixture {
protected:
    // Presses and releases the left button on the middle of a control, as the mouse does; for
    // controls that share their name with others (the rows of a tile).
    bool ClickOn(dui::CControlUI* control) { return ClickMiddle(Hwnd(), control); }

    dui::CTileLayoutUI* Tile(const wchar_t* name) {
        return CMainWnd::ControlAs<dui::CTileLayoutUI>(Find(name), L"TileLayout");
    }
    int Rows(const wchar_t* tile) {
        dui::CTileLayoutUI* t = Tile(tile);
        return t ? t->GetCount() : -1;
    }
    // The option of row i of a tile: the row itself, or the named option inside it.
    dui::COptionUI* RowOption(const wchar_t* tile, int i, const wchar_t* inner = nullptr) {
        dui::CTileLayoutUI* t = Tile(tile);
        dui::CControlUI* row = t ? t->GetItemAt(i) : nullptr;
        if (row && inner) row = Window().GetPaintManager().FindSubControlByName(row, inner);
        return CMainWnd::ControlAs<dui::COptionUI>(row, L"Option");
    }
    std::wstring Payment() { return Window().m_pLabOfPayment->GetText(); }
    bool PaymentIs(const std::wstring& text) {
        return PumpUntil([&] { return Payment() == text; });
    }

    // The recharge goods through the menu's "会员积分", once the offers it asks for are shown: the
    // offers and the custom amount.
    bool OpenRecharge(size_t offers) {
        return Click(L"OptOfCharge") && WaitForJobs() &&
               Rows(L"TileOfCharge") == static_cast<int>(offers) + 1 &&
               Window().m_pTabOfGoods->GetCurSel() == kOrderRecharge;
    }
    // The new devices through the menu's "添加设备", once the plans it asks for are shown: plans and
    // the first plan's prices.
    bool OpenBuy() {
        return Click(L"OptOfBuy") && WaitForJobs() && Rows(L"TileOfMembership") > 0 &&
               Rows(L"TileOfPrice") > 0 && Window().m_pTabOfGoods->GetCurSel() == kOrderNewDevices;
    }
    // Signed in, with the sign-in's first loads ended (the device list among them shows the device
    // page), so that they do not switch pages behind the test's back.
    bool SignedInOnline() { return OpenWindow() && SignIn() && WaitForJobs(); }

    size_t RequestsTo(const char* path) { return service.requestsTo(path).size(); }
    bool WaitRequests(const char* path, size_t count) {
        return PumpUntil([&] { return RequestsTo(path) >= count; }, std::chrono::seconds(20));
    }
    std::string OnlyBody(const char* path) {
        auto requests = service.requestsTo(path);
        return requests.size() == 1 ? requests[0].body : "<" + std::to_string(requests.size()) + " requests>";
    }
    // The new devices' page as it stands after the sign-in: one device of 标准 for a day at 10
    // points shown, and that order is what "支付宝" sends.
    void ExpectOneStandardDayOrdered() {
        EXPECT_EQ(Text(L"EditOfBuyCount"), L"1");
        EXPECT_EQ(Payment(), L"10 元（或消耗10积分）");
        ASSERT_TRUE(Click(L"BtnOfAliPay"));
        ASSERT_TRUE(WaitRequests(kOrderPath, 1));
        EXPECT_EQ(OnlyBody(kOrderPath), "&buy_type=1&type=%B1%EA%D7%BC&day=1&quantity=1&fee_type=25");
    }
    // The device page's batch renewal of its first two rows, until the buy page shows their two
    // renewal rows.
    bool RenewFirstTwoInBatch() {
        if (!Click(L"CBoxOfBatOpt")) return false;
        for (int i : {0, 1}) {
            dui::CControlUI* row = Window().m_pTileOfDevice->GetItemAt(i);
            if (!ClickOn(Window().GetPaintManager().FindSubControlByName(row, L"CBoxOfDevicd"))) return false;
        }
        return Click(L"BtnOfChargeInBat") && PumpUntil([&] {
                   return Window().m_pTabOfMain->GetCurSel() == 3 && Rows(L"TileOfDeviceCharge") == 2;
               });
    }
    bool PayButtonsEnabled() {
        for (const wchar_t* name : {L"BtnOfPay", L"BtnOfAliPay", L"BtnOfWeChatPay"}) {
            if (!Find(name)->IsEnabled()) return false;
        }
        return true;
    }
};

TEST_F(BuyPageTest, ACustomAmountCostsItsAmountTimesTheBestDiscountItReaches) {
    service.shop().setRechargeArgs(R"({"price":["100","500"],"discount":["0.9","0.8"],"limit":"50"})");
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenRecharge(2));
    // The first offer is chosen: 100 points for 90.
    EXPECT_TRUE(PaymentIs(L"90 元")) << Payment();
    EXPECT_TRUE(RowOption(L"TileOfCharge", 0)->IsSelected());

    ASSERT_TRUE(ClickOn(RowOption(L"TileOfCharge", 2, L"CBoxOfDefCharge")));
    ASSERT_TRUE(Window().m_pEditOfDefCharge->IsEnabled());
    EXPECT_EQ(Text(L"EditOfDefCharge"), L"50") << "the custom amount starts at the minimum";
    EXPECT_TRUE(PaymentIs(L"50 元")) << Payment();

    struct Case {
        const wchar_t* amount;
        const wchar_t* total;
    };
    const Case cases[] = {
        {L"600", L"480 元"}, {L"500", L"400 元"}, {L"300", L"270 元"},
        {L"100", L"90 元"},  {L"99", L"99 元"},   {L"50", L"50 元"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount);
        ASSERT_TRUE(Type(L"EditOfDefCharge", c.amount));
        EXPECT_EQ(Payment(), c.total);
        EXPECT_EQ(WStringToUtf8(Manager().m_order.m_sPrice), WStringToUtf8(c.amount));
    }

    // Below the minimum nothing changes until the entry loses the focus, which says so and
    // puts the minimum back.
    ASSERT_TRUE(Type(L"EditOfDefCharge", L"600"));
    ASSERT_TRUE(Type(L"EditOfDefCharge", L"20"));
    EXPECT_EQ(Payment(), L"480 元");
    AnswerBox(win::IDOK);
    Find(L"EditOfInvitationCode")->SetFocus();
    auto box = WaitForBox(L"自定义积分最低为50");
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, L"提示");
    EXPECT_EQ(Text(L"EditOfDefCharge"), L"50");
    EXPECT_EQ(Payment(), L"50 元");

    // The custom amount is what the order asks for.
    ASSERT_TRUE(Type(L"EditOfDefCharge", L"600"));
    ASSERT_TRUE(Click(L"BtnOfAliPay"));
    ASSERT_TRUE(WaitRequests(kRechargePath, 1));
    EXPECT_EQ(OnlyBody(kRechargePath), "&type=2&price=600&fee_type=25");
}

// The custom amount chosen after an offer, its entry left at the minimum it shows: the order asks
// for the amount the entry shows and the total reads, not for the offer's points.
TEST_F(BuyPageTest, ACustomAmountChosenAfterAnOfferOrdersTheAmountItsEntryShows) {
    service.shop().setRechargeArgs(R"({"price":["100","500"],"discount":["0.9","0.8"],"limit":"50"})");
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenRecharge(2));
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfCharge", 1)));  // 500 points for 400
    EXPECT_TRUE(PaymentIs(L"400 元")) << Payment();
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfCharge", 2, L"CBoxOfDefCharge")));
    EXPECT_EQ(Text(L"EditOfDefCharge"), L"50");
    EXPECT_TRUE(PaymentIs(L"50 元")) << Payment();
    ASSERT_TRUE(Click(L"BtnOfAliPay"));
    ASSERT_TRUE(WaitRequests(kRechargePath, 1));
    EXPECT_EQ(OnlyBody(kRechargePath), "&type=2&price=50&fee_type=25");
    ASSERT_TRUE(WaitForJobs());
}

TEST_F(BuyPageTest, EntriesKeepOnlyTheNumberAtTheStartOfWhatWasTyped) {
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenRecharge(3));  // the test service's offers: 100, 300, 500; minimum 10
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfCharge", 3, L"CBoxOfDefCharge")));
    struct Case {
        const wchar_t* typed;
        const wchar_t* kept;
        const wchar_t* total;
    };
    const Case amounts[] = {
        {L"12a", L"12", L"12 元"},
        {L"ab", L"", L"0 元"},
        {L"0012", L"0", L"0 元"},
        // A pasted number beyond nine digits is cut, so the total cannot wrap or turn negative.
        {L"12345678901234567890", L"123456789", L"111111110.1 元"},
    };
    for (const Case& c : amounts) {
        SCOPED_TRACE(testing::Message() << "typed " << WStringToUtf8(c.typed));
        ASSERT_TRUE(Type(L"EditOfDefCharge", c.typed));
        EXPECT_EQ(Text(L"EditOfDefCharge"), c.kept);
        if (std::wstring(c.kept) != L"0") {
            EXPECT_EQ(Payment(), c.total);
        }
    }

    ASSERT_TRUE(OpenBuy());
    const Case counts[] = {
        {L"12a", L"12", nullptr},
        {L"0", L"", nullptr},
        // The minus sign is refused as it is typed; the digit after it is a number of its own.
        {L"-3", L"3", nullptr},
        {L"123456", L"1234", nullptr},
    };
    for (const Case& c : counts) {
        SCOPED_TRACE(testing::Message() << "typed " << WStringToUtf8(c.typed));
        ASSERT_TRUE(Type(L"EditOfBuyCount", c.typed));
        EXPECT_EQ(Text(L"EditOfBuyCount"), c.kept);
        EXPECT_GE(Manager().m_order.m_nQuantity, 1);
        EXPECT_LE(Manager().m_order.m_nQuantity, 9999);
    }
}

TEST_F(BuyPageTest, QuantityButtonsCountDownToOneAndUpToTheLongestQuantity) {
    service.shop().setPlans(
        R"([{"type":"标准","pix":"720P","memory":"2G","core":"4","desc":"日常","price":{"30":"100","7":"40"}}])");
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenBuy());
    ASSERT_EQ(Rows(L"TileOfPrice"), 2);
    // Ascending days: 7 first (chosen), then 30.
    EXPECT_TRUE(PaymentIs(L"40 元（或消耗40积分）")) << WStringToUtf8(Payment());
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfPrice", 1)));
    EXPECT_EQ(Payment(), L"100 元（或消耗100积分）");

    struct Step {
        const wchar_t* button;
        const wchar_t* count;
        const wchar_t* total;
    };
    const Step steps[] = {
        {L"BtnOfIncreaseCount", L"2", L"200 元（或消耗200积分）"},
        {L"BtnOfIncreaseCount", L"3", L"300 元（或消耗300积分）"},
        {L"BtnOfDecreaseCount", L"2", L"200 元（或消耗200积分）"},
        {L"BtnOfDecreaseCount", L"1", L"100 元（或消耗100积分）"},
        {L"BtnOfDecreaseCount", L"1", L"100 元（或消耗100积分）"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << WStringToUtf8(s.button) << " to " << WStringToUtf8(s.count));
        ASSERT_TRUE(Click(s.button));
        EXPECT_EQ(Text(L"EditOfBuyCount"), s.count);
        EXPECT_EQ(Payment(), s.total);
    }
    // At the longest quantity the plus button stops: the entry could not show one more.
    ASSERT_TRUE(Type(L"EditOfBuyCount", L"9999"));
    ASSERT_TRUE(Click(L"BtnOfIncreaseCount"));
    EXPECT_EQ(Text(L"EditOfBuyCount"), L"9999");
    EXPECT_EQ(Manager().m_order.m_nQuantity, 9999);
    EXPECT_EQ(Payment(), L"999900 元（或消耗999900积分）");
}

TEST_F(BuyPageTest, AnOfferPaidWithAFractionCountsItsWholeAmount) {
    service.shop().setRechargeArgs(R"({"price":["50"],"discount":["0.85"],"limit":"10"})");
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenRecharge(1));
    EXPECT_TRUE(PaymentIs(L"42 元")) << WStringToUtf8(Payment());
    EXPECT_EQ(Manager().m_order.m_dUnitPrice, 42);
}

// What zbarimg reads from a picture file: the texts of the codes it finds, one per line.
std::string DecodeQr(const std::string& png) {
    std::string command = "zbarimg --raw -q '" + png + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "";
    std::string out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST_F(BuyPageTest, AScanPaymentShowsACodeOnScreenThatReadsAsThePayAddress) {
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenRecharge(3));
    ASSERT_TRUE(Click(L"BtnOfWeChatPay"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfBuy->GetCurSel() == 1; }));
    auto orders = service.shop().orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].path, kRechargePath);

    // What the screen shows inside the code's white frame, read as a user's phone would.
    win::UpdateWindow(Hwnd());
    platform::Bitmap shot = win::hooks::WindowPicture(Hwnd());
    ASSERT_FALSE(shot.IsNull());
    dui::CControlUI* frame = Window().m_pCtrlOfQRCode->GetParent();
    ASSERT_NE(frame, nullptr);
    platform::Bitmap code = shot.Copy(frame->GetPos());
    ASSERT_FALSE(code.IsNull());
    const std::string png = home.path() + "qrcode.png";
    ASSERT_TRUE(platform::SaveImageFile(code, png));
    EXPECT_EQ(DecodeQr(png), service.baseUrl() + "/qr/" + orders[0].id);
    EXPECT_TRUE(SaveScreenshot("buypage_qrcode"));

    // Back to the goods: the page is left, and its order is not asked about any more.
    ASSERT_TRUE(ClickOn(
        Window().GetPaintManager().FindSubControlByName(Window().m_pTabOfBuy->GetItemAt(1), L"BtnOfBuyTab")));
    EXPECT_EQ(Window().m_pTabOfBuy->GetCurSel(), 0);
}

TEST_F(BuyPageTest, AScanPaymentIsAskedAboutEveryFiveSecondsUntilItIsPaid) {
    service.shop().setLedger(true);
    service.shop().setQueriesBeforePaid(2);
    ASSERT_TRUE(SignedInOnline());
    const std::wstring balanceBefore = Window().m_pLabOfBalanceInMainTab->GetText();
    ASSERT_TRUE(OpenRecharge(3));  // the first offer: 100 points
    DrivenClock clock;
    ASSERT_TRUE(Click(L"BtnOfWeChatPay"));
    // The first question comes with the code.
    ASSERT_TRUE(WaitRequests(kQueryPath, 1));
    EXPECT_EQ(Window().m_pTabOfBuy->GetCurSel(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !Window().m_bOrderQueryRunning; }));
    // Nothing more until five seconds have gone by on the clock.
    platform::AdvanceClock(4000);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(RequestsTo(kQueryPath), 1u);
    platform::AdvanceClock(1000);
    ASSERT_TRUE(WaitRequests(kQueryPath, 2));
    ASSERT_TRUE(PumpUntil([&] { return !Window().m_bOrderQueryRunning; }));
    EXPECT_TRUE(TakeShown().empty()) << "a payment still waiting shows nothing";
    // The third question finds it paid.
    AnswerBox(win::IDOK);
    platform::AdvanceClock(5000);
    auto box = WaitForBox(L"订单已完成！");
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, L"提示");
    EXPECT_EQ(RequestsTo(kQueryPath), 3u);
    // The user record is read again: the balance grew by the 100 points bought.
    EXPECT_TRUE(PumpUntil([&] { return Window().m_pLabOfBalanceInMainTab->GetText() != balanceBefore; }))
        << WStringToUtf8(balanceBefore);
    EXPECT_EQ(service.balance(kUserName), "112.90");
    // Paid: no more questions.
    platform::AdvanceClock(5000);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(RequestsTo(kQueryPath), 3u);
}

TEST_F(BuyPageTest, LeavingTheCodeStopsTheQuestions) {
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenRecharge(3));
    DrivenClock clock;
    ASSERT_TRUE(Click(L"BtnOfWeChatPay"));
    ASSERT_TRUE(WaitRequests(kQueryPath, 1));
    ASSERT_TRUE(PumpUntil([&] { return !Window().m_bOrderQueryRunning; }));
    ASSERT_TRUE(Click(L"OptOfDevice"));  // another page of the menu
    platform::AdvanceClock(5000);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    platform::AdvanceClock(5000);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(RequestsTo(kQueryPath), 1u);
}

TEST_F(BuyPageTest, AWebPaymentOpensThePayPageAndIsAskedAboutUntilItFails) {
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenBuy());
    DrivenClock clock;
    ASSERT_TRUE(Click(L"BtnOfAliPay"));
    ASSERT_TRUE(WaitRequests(kQueryPath, 1));
    auto orders = service.shop().orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].path, kOrderPath);
    auto opened = win::hooks::TakeShellOpens();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(WStringToUtf8(opened[0]), service.baseUrl() + "/pay/" + orders[0].id);
    EXPECT_TRUE(PayButtonsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !Window().m_bOrderQueryRunning; }));
    platform::AdvanceClock(5000);
    ASSERT_TRUE(WaitRequests(kQueryPath, 2));
    ASSERT_TRUE(PumpUntil([&] { return !Window().m_bOrderQueryRunning; }));
    // The service no longer knows the order: the questions end with its answer in a box.
    service.route(kQueryPath, true, [](const testservice::Call&) {
        return testservice::JsonReply(R"({"status":false,"message":"订单不存在"})");
    });
    AnswerBox(win::IDOK);
    platform::AdvanceClock(5000);
    auto box = WaitForBox(L"订单不存在");
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, L"错误");
    platform::AdvanceClock(5000);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(RequestsTo(kQueryPath), 3u);
}

// A web payment still being asked about when its user signs out is not asked about again: the
// next user, on the goods page within the five seconds, does not send the last user's order with
// their own session.
TEST_F(BuyPageTest, TheSignOutEndsTheQuestionsAboutTheLastUsersOrder) {
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenBuy());
    DrivenClock clock;
    ASSERT_TRUE(Click(L"BtnOfAliPay"));
    ASSERT_TRUE(WaitRequests(kQueryPath, 1));
    ASSERT_TRUE(PumpUntil([&] { return !Window().m_bOrderQueryRunning; }));
    win::hooks::TakeShellOpens();
    Window().Logout();
    ASSERT_FALSE(Window().SignedIn());

    service.addUser("other", "other1234");
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(WaitForJobs());
    ASSERT_TRUE(OpenBuy());
    platform::AdvanceClock(5000);
    platform::AdvanceClock(5000);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(RequestsTo(kQueryPath), 1u);
    EXPECT_FALSE(Window().m_bOrderQueryRunning);
}

// An order still on its way when the user signs out ends with the session: its result is
// dropped, and the next user's pay buttons are on and place their own order.
TEST_F(BuyPageTest, AnOrderCutShortByTheSignOutLeavesTheNextUsersPayButtonsOn) {
    service.setBalance(kUserName, "500.00");
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenBuy());
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kOrderPath));
    AnswerBox(win::IDOK);  // an error would be recorded, not left waiting
    ASSERT_TRUE(Click(L"BtnOfPay"));
    ASSERT_TRUE(WaitRequests(kOrderPath, 1));
    ASSERT_FALSE(PayButtonsEnabled());
    // The sign-out waits for the order's job: the service answers once the sign-out has been sent.
    std::thread answer([&] {
        for (int i = 0; i < 2000 && RequestsTo("/api/qvt/front_user_logout") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        release.set_value();
    });
    Window().Logout();
    answer.join();
    ASSERT_FALSE(Window().SignedIn());

    service.addUser("other", "other1234");
    service.setBalance("other", "500.00");
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(WaitForJobs());
    ASSERT_TRUE(OpenBuy());
    EXPECT_TRUE(PayButtonsEnabled());
    TakeShown();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfPay"));
    EXPECT_TRUE(WaitRequests(kOrderPath, 2));
    // The order's end, then the device list it reads again: every wait ends.
    EXPECT_TRUE(PumpUntil([&] { return PayButtonsEnabled() && Window().m_nWaitDepth == 0; }));
}

TEST_F(BuyPageTest, APointsOrderIsPlacedOnceAndItsDeviceAppearsOnTheDevicePage) {
    service.shop().setLedger(true);
    service.setBalance(kUserName, "500.00");
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(Manager().m_vecDevices.empty());
    ASSERT_TRUE(OpenBuy());  // 标准, 1 day for 10 points
    // The order takes its time at the service; meanwhile the pay buttons are off.
    service.injectFailure(testservice::Failure::Delay(std::chrono::milliseconds(1500), kOrderPath));
    TakeShown();
    AnswerBox(win::IDOK);  // an error would be recorded, not left waiting
    ASSERT_TRUE(Click(L"BtnOfPay"));
    EXPECT_FALSE(PayButtonsEnabled());
    ASSERT_TRUE(Click(L"BtnOfPay"));  // a second press while it runs
    ASSERT_TRUE(PumpUntil([&] { return PayButtonsEnabled(); }));
    EXPECT_TRUE(TakeShown().empty()) << "a points order paid shows no box";
    EXPECT_EQ(service.shop().orders().size(), 1u) << "the points were spent once";
    EXPECT_EQ(OnlyBody(kOrderPath), "&buy_type=1&type=%B1%EA%D7%BC&day=1&quantity=1&fee_type=11");
    EXPECT_EQ(service.balance(kUserName), "490.00");

    // The device bought is listed again on the device page.
    ASSERT_TRUE(PumpUntil([&] { return DeviceCount() == 1; }));
    EXPECT_EQ(WStringToUtf8(Manager().m_vecDevices[0].m_sPlanType), "标准");
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTileOfDevice->GetCount() == 1; }));
}

TEST_F(BuyPageTest, ARefusedPointsOrderSaysWhyAndFreesThePayButtons) {
    service.shop().setLedger(true);
    service.setBalance(kUserName, "5.00");
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenBuy());
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfPay"));
    auto box = WaitForBox(L"积分不足");
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, L"错误");
    EXPECT_TRUE(PayButtonsEnabled());
    EXPECT_EQ(Window().m_nWaitDepth, 0) << "the busy cursor ended";
}

TEST_F(BuyPageTest, AnOrderWithNothingToPayWithEndsTheBusyCursorWithItsError) {
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenRecharge(3));
    service.route(kRechargePath, true, [](const testservice::Call&) {
        return testservice::JsonReply(R"({"status":true,"message":"ok"})");
    });
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfWeChatPay"));
    ASSERT_TRUE(WaitForBox(kTextParseFailed).has_value());
    EXPECT_EQ(Window().m_nWaitDepth, 0);
    EXPECT_TRUE(PayButtonsEnabled());
    EXPECT_EQ(Window().m_pTabOfBuy->GetCurSel(), 0);
}

TEST_F(BuyPageTest, TheRecordsPagesListPointsAndPayments) {
    service.shop().addPointRecord(
        R"({"id":"1","diff":"100","name":"注册赠送","type":"-1","create_at":"1700000000"})");
    service.shop().addPointRecord(
        R"({"id":"2","diff":"-60","name":"标准","type":"1","create_at":"1700086400"})");
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenBuy());
    // The goods page's "查看历史记录" (the account page has a button of that name too).
    ASSERT_TRUE(ClickOn(Window().GetPaintManager().FindSubControlByName(Window().m_pTabOfBuy->GetItemAt(0),
                                                                        L"BtnOfOrderList")));
    ASSERT_TRUE(WaitForJobs());
    ASSERT_EQ(Window().m_pTabOfBuy->GetCurSel(), 2);
    ASSERT_EQ(Window().m_pListOfOrder->GetCount(), 2);
    EXPECT_EQ(Window().m_pTabOfRcord->GetCurSel(), 0);
    EXPECT_TRUE(Window().m_pOptOfCharge->IsSelected());
    auto* row = static_cast<dui::CListTextElementUI*>(
        Window().m_pListOfOrder->GetItemAt(1)->GetInterface(L"ListTextElement"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetName(), L"ListElementOfOrder");
    EXPECT_EQ(WStringToUtf8(row->GetText(1)), "标准");
    EXPECT_EQ(WStringToUtf8(row->GetText(2)), "-60");
    EXPECT_EQ(WStringToUtf8(row->GetText(3)), "已完成");
    EXPECT_EQ(WStringToUtf8(row->GetText(4)), "购买商品");
    EXPECT_FALSE(row->GetText(0).empty());
    EXPECT_TRUE(SaveScreenshot("buypage_records"));

    // The payment orders: none yet.
    ASSERT_TRUE(Click(L"OptOfChargeRecord"));
    ASSERT_TRUE(WaitRequests("/api/qvt/front_device_order_list", 1));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfRcord->GetCurSel() == 1; }));
    EXPECT_EQ(Window().m_pListOfOrder->GetCount(), 0);

    // The account page's "历史记录" shows the points records on the buy page too.
    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(WaitForJobs());
    ASSERT_EQ(Window().m_pTabOfMain->GetCurSel(), 0);
    ASSERT_TRUE(Click(L"BtnOfOrderList"));
    ASSERT_TRUE(WaitForJobs());
    EXPECT_EQ(Window().m_pTabOfMain->GetCurSel(), 3);
    EXPECT_TRUE(Window().m_pOptOfCharge->IsSelected());
    EXPECT_EQ(Window().m_pTabOfBuy->GetCurSel(), 2);
    EXPECT_EQ(Window().m_pListOfOrder->GetCount(), 2);
}

testservice::DeviceRecord Device(const char* id, const char* name, const char* plan) {
    testservice::DeviceRecord device;
    device.id = id;
    device.name = name;
    device.planType = plan;
    return device;
}

TEST_F(BuyPageTest, RenewingTwoDevicesThenUncheckingOneRenewsTheOther) {
    service.devices().set(kUserName, {Device("11", "一号机", "标准"), Device("12", "二号机", "标准"),
                                      Device("13", "三号机", "高配")});
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTileOfDevice->GetCount() == 3; }));
    ASSERT_TRUE(RenewFirstTwoInBatch());
    EXPECT_EQ(Window().m_pTabOfGoods->GetCurSel(), 2);
    EXPECT_EQ(Manager().m_order.m_nQuantity, 2);
    EXPECT_EQ(WStringToUtf8(Manager().m_order.m_sPlanType), "标准");
    EXPECT_EQ(Rows(L"TileOfDevicePrice"), 3);  // the plan's 1, 7 and 30 days
    EXPECT_TRUE(PaymentIs(L"20 元（或消耗20积分）")) << WStringToUtf8(Payment());
    EXPECT_TRUE(SaveScreenshot("buypage_renewal"));

    // The second device is unchecked: its row goes and one device is left to renew.
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfDeviceCharge", 1)));
    ASSERT_TRUE(PumpUntil([&] { return Rows(L"TileOfDeviceCharge") == 1; }));
    EXPECT_EQ(Manager().m_order.m_nQuantity, 1);
    EXPECT_FALSE(Manager().m_vecDevices[1].m_bSelected);
    EXPECT_EQ(Payment(), L"10 元（或消耗10积分）");
    ASSERT_TRUE(Click(L"BtnOfAliPay"));
    ASSERT_TRUE(WaitRequests(kOrderPath, 1));
    EXPECT_EQ(OnlyBody(kOrderPath), "&buy_type=2&id=11%2C&type=%B1%EA%D7%BC&day=1&fee_type=25");
}

// The last user renewed a device, looked at their points and left the buy page on their records;
// the next user, whose device list does not come, sees none of those records, device rows or
// points.
TEST_F(BuyPageTest, TheNextUserSeesNoneOfTheLastUsersRecordsRenewalOrPoints) {
    service.shop().addPointRecord(
        R"({"id":"1","diff":"100","name":"注册赠送","type":"-1","create_at":"1700000000"})");
    service.devices().set(kUserName, {Device("11", "一号机", "高配")});
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTileOfDevice->GetCount() == 1; }));
    dui::CControlUI* device = Window().m_pTileOfDevice->GetItemAt(0);
    ASSERT_TRUE(ClickOn(Window().GetPaintManager().FindSubControlByName(device, L"BtnOfDeviceTimeLeft")));
    ASSERT_TRUE(WaitForJobs());
    ASSERT_EQ(Rows(L"TileOfDeviceCharge"), 1);
    ASSERT_TRUE(OpenRecharge(3));
    ASSERT_EQ(Window().m_pLabOfBalanceCharge->GetText(), L"账户当前积分：12.90");
    ASSERT_TRUE(ClickOn(Window().GetPaintManager().FindSubControlByName(Window().m_pTabOfBuy->GetItemAt(0),
                                                                        L"BtnOfOrderList")));
    ASSERT_TRUE(WaitForJobs());
    ASSERT_EQ(Window().m_pTabOfBuy->GetCurSel(), 2);
    ASSERT_EQ(Window().m_pListOfOrder->GetCount(), 1);
    Window().Logout();
    ASSERT_FALSE(Window().SignedIn());

    service.addUser("other", "other1234");
    service.injectFailure(testservice::Failure::Status(500, "internal error", "/api/qvt/front_device_list"));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(WaitForJobs());
    // The main page is where the last user left it: the buy page, back on its goods.
    EXPECT_EQ(Window().m_pTabOfMain->GetCurSel(), 3);
    EXPECT_EQ(Window().m_pTabOfBuy->GetCurSel(), 0);
    EXPECT_EQ(Window().m_pListOfOrder->GetCount(), 0);
    EXPECT_EQ(Rows(L"TileOfDeviceCharge"), 0);
    EXPECT_EQ(Window().m_pLabOfBalanceCharge->GetText().find(L"12.90"), std::wstring::npos);
}

// From the renewal of two devices of one plan to the menu's "添加设备": the new devices' page shows
// its own plan and price chosen and one device, and its total and its order are of those, not of
// the renewal's plan and count.
TEST_F(BuyPageTest, NewDevicesAfterARenewalCostAndOrderWhatTheirPageShowsChosen) {
    service.devices().set(kUserName, {Device("11", "一号机", "高配"), Device("12", "二号机", "高配")});
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTileOfDevice->GetCount() == 2; }));
    ASSERT_TRUE(RenewFirstTwoInBatch());
    ASSERT_TRUE(PaymentIs(L"40 元（或消耗40积分）")) << WStringToUtf8(Payment());

    ASSERT_TRUE(Click(L"OptOfBuy"));
    ASSERT_TRUE(WaitForJobs());
    ASSERT_EQ(Window().m_pTabOfGoods->GetCurSel(), kOrderNewDevices);
    // 标准 and its 1 day for 10 points, chosen since the sign-in's plans were shown.
    ASSERT_TRUE(RowOption(L"TileOfMembership", 0)->IsSelected());
    ASSERT_TRUE(RowOption(L"TileOfPrice", 0)->IsSelected());
    ExpectOneStandardDayOrdered();
}

// "添加设备" puts the quantity back to one; when the plans on sale cannot be read again, the rows
// read before stay, and the quantity's box and the total show the one device the order asks for.
TEST_F(BuyPageTest, TheQuantityPutBackToOneShowsWhenThePlansCannotBeReadAgain) {
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenBuy());
    ASSERT_TRUE(Click(L"BtnOfIncreaseCount"));
    ASSERT_TRUE(Click(L"BtnOfIncreaseCount"));
    ASSERT_EQ(Payment(), L"30 元（或消耗30积分）");
    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(WaitForJobs());
    service.injectFailure(
        testservice::Failure::Status(500, "internal error", "/api/qvt/front_device_buy_list"));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"OptOfBuy"));
    ASSERT_TRUE(WaitForJobs());
    ASSERT_EQ(Window().m_pTabOfMain->GetCurSel(), 3);
    ASSERT_EQ(Rows(L"TileOfPrice"), 3);
    ExpectOneStandardDayOrdered();
}

TEST_F(BuyPageTest, TheGoodsPageShowsPlansPricesAndTheTotal) {
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenBuy());
    EXPECT_EQ(Rows(L"TileOfMembership"), 2);
    EXPECT_EQ(Rows(L"TileOfPrice"), 3);
    EXPECT_TRUE(Find(L"BtnOfPay")->IsVisible());
    // The second plan: its own prices.
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfMembership", 1)));
    EXPECT_EQ(WStringToUtf8(Manager().m_order.m_sPlanType), "高配");
    EXPECT_TRUE(PaymentIs(L"20 元（或消耗20积分）")) << WStringToUtf8(Payment());
    EXPECT_TRUE(SaveScreenshot("buypage"));
}

TEST_F(BuyPageTest, TheMenuAndTheDevicePageOpenTheGoodsTheyName) {
    service.devices().set(kUserName, {Device("11", "一号机", "高配")});
    ASSERT_TRUE(SignedInOnline());
    const size_t offersAsked = RequestsTo("/api/qvt/front_device_recharge_args");
    const size_t plansAsked = RequestsTo("/api/qvt/front_device_buy_list");

    // "会员积分": the points offers, the balance, no points payment; the total reads as money.
    ASSERT_TRUE(OpenRecharge(3));
    EXPECT_EQ(Window().m_pTabOfMain->GetCurSel(), 3);
    EXPECT_EQ(Window().m_nGoodsPage, kOrderRecharge);
    EXPECT_FALSE(Find(L"BtnOfPay")->IsVisible());
    EXPECT_EQ(Window().m_pLabOfBalanceCharge->GetText(), L"账户当前积分：12.90");
    EXPECT_EQ(RequestsTo("/api/qvt/front_device_recharge_args"), offersAsked + 1);
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfCharge", 2)));  // 500 points for 450
    EXPECT_EQ(Payment(), L"450 元");
    EXPECT_EQ(Window().m_nChosenOffer, 2);
    // The user's invitation code, and its button puts it on the clipboard.
    EXPECT_EQ(Text(L"EditOfInvitationCode"), L"INV10001");
    ASSERT_TRUE(win::SetClipboardText("-"));
    ASSERT_TRUE(Click(L"BtnOfCopyInvitationCode"));
    std::string copied;
    EXPECT_TRUE(PumpUntil([&] { return win::GetClipboardText(copied) && copied == "INV10001"; },
                          std::chrono::seconds(10)))
        << copied;

    // "添加设备": the plans asked for again, the first plan chosen (not the offer's index), the
    // quantity back to 1, the points payment offered and the total read as money or points.
    ASSERT_TRUE(OpenBuy());
    EXPECT_EQ(RequestsTo("/api/qvt/front_device_buy_list"), plansAsked + 1);
    EXPECT_EQ(Window().m_nGoodsPage, kOrderNewDevices);
    EXPECT_EQ(Window().m_nChosenOffer, 0);
    EXPECT_TRUE(Find(L"BtnOfPay")->IsVisible());
    EXPECT_EQ(Text(L"EditOfBuyCount"), L"1");
    EXPECT_EQ(Payment(), L"10 元（或消耗10积分）");
    ASSERT_TRUE(Click(L"BtnOfIncreaseCount"));
    ASSERT_TRUE(OpenRecharge(3));
    ASSERT_TRUE(OpenBuy());
    EXPECT_EQ(Manager().m_order.m_nQuantity, 1);
    EXPECT_EQ(Text(L"EditOfBuyCount"), L"1");

    // The device page's renewal of one device: its row, its plan's prices, no new plan list.
    ASSERT_TRUE(Click(L"OptOfDevice"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTileOfDevice->GetCount() == 1; }));
    dui::CControlUI* device = Window().m_pTileOfDevice->GetItemAt(0);
    ASSERT_TRUE(ClickOn(Window().GetPaintManager().FindSubControlByName(device, L"BtnOfDeviceTimeLeft")));
    ASSERT_TRUE(WaitForJobs());
    EXPECT_EQ(Window().m_pTabOfMain->GetCurSel(), 3);
    EXPECT_TRUE(Window().m_pOptOfBuy->IsSelected());
    EXPECT_EQ(Window().m_pTabOfGoods->GetCurSel(), kOrderRenewal);
    EXPECT_EQ(Rows(L"TileOfDeviceCharge"), 1);
    EXPECT_EQ(WStringToUtf8(Manager().m_order.m_sPlanType), "高配");
    EXPECT_EQ(Payment(), L"20 元（或消耗20积分）");
    EXPECT_EQ(RequestsTo("/api/qvt/front_device_buy_list"), plansAsked + 2);
    // Its back button returns to the device page, and the goods to the new devices.
    ASSERT_TRUE(Click(L"BtnOfBuyDeviceTab"));
    EXPECT_EQ(Window().m_pTabOfMain->GetCurSel(), 2);
    EXPECT_EQ(Window().m_pTabOfGoods->GetCurSel(), kOrderNewDevices);
    EXPECT_EQ(Window().m_nGoodsPage, kOrderNewDevices);
}

TEST_F(BuyPageTest, APriceChosenWhileThePlansLoadAgainCostsWhatThePlanShownAsks) {
    ASSERT_TRUE(SignedInOnline());
    ASSERT_TRUE(OpenBuy());
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfMembership", 1)));  // 高配: 1, 7, 30 days for 20, 120, 400
    ASSERT_TRUE(OpenRecharge(3));
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfCharge", 2)));
    // Back to the new devices; the plans on sale are slow to come this time.
    const size_t plansAsked = RequestsTo("/api/qvt/front_device_buy_list");
    service.injectFailure(
        testservice::Failure::Delay(std::chrono::milliseconds(2000), "/api/qvt/front_device_buy_list"));
    ASSERT_TRUE(Click(L"OptOfBuy"));
    ASSERT_TRUE(WaitRequests("/api/qvt/front_device_buy_list", plansAsked + 1));
    ASSERT_TRUE(Window().JobsRunning());
    // The rows shown are still 高配's: its 30 days cost 400, whatever the load does meanwhile.
    ASSERT_TRUE(RowOption(L"TileOfMembership", 1)->IsSelected());
    ASSERT_TRUE(ClickOn(RowOption(L"TileOfPrice", 2)));
    EXPECT_EQ(Manager().m_order.m_nDays, 30);
    EXPECT_EQ(Payment(), L"400 元（或消耗400积分）");
    // The plans arrive: the rows are built again with the first plan chosen.
    ASSERT_TRUE(WaitForJobs());
    EXPECT_TRUE(RowOption(L"TileOfMembership", 0)->IsSelected());
    EXPECT_EQ(Payment(), L"10 元（或消耗10积分）");
}

}  // namespace
}  // namespace skydesktest
