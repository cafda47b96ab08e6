// The shop: recharge offers and device plans, placing the three kinds of order with the three
// ways of paying, the QR bitmap, and the query of an order's state.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/base/folders.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/helpers.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/shopfixture.h"

namespace {

using shoptest::Result;
using testservice::JsonReply;
using testservice::PayloadEnvelope;

// --- Payload readers ---------------------------------------------------------------------------------

struct OfferCase {
    const char* payload;
    // The three texts an offer must show: slots 2, 3 and 4 of m_aText.
    std::vector<std::array<std::wstring, 3>> offers;  // slots 2 (price), 3 (pay amount), 4 (discount)
    // The expected minimum. 7 is the value preset before parsing, so it survives when "limit" is
    // missing or null.
    int32_t minimum;                                  // starts at 7
};

TEST(RechargeOffers, DiscountsAlignWithPricesByIndex) {
    const OfferCase cases[] = {
        {R"({"price":["100","300"],"discount":["0.9"]})", {{L"100", L"90", L"0.9"}, {L"300", L"", L""}}, 7},
        {R"({"price":["100","300"],"discount":["0.9","0.8","0.5"]})",
         {{L"100", L"90", L"0.9"}, {L"300", L"240", L"0.8"}},
         7},
        {R"({"price":["33"],"discount":["0.505"],"limit":"50"})", {{L"33", L"16.66", L"0.505"}}, 50},
        {R"({"price":[],"discount":["0.9"],"limit":null})", {}, 7},
        {R"({"discount":["0.9"]})", {}, 7},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.payload);
        ApiResult reply(PayloadEnvelope(c.payload));
        ASSERT_TRUE(reply.m_bOk);
        std::vector<RechargeOption> offers;
        // Preset so that a payload without a usable limit shows that the parser leaves the value
        // untouched.
        int32_t minimum = 7;
        reply.ParseRechargeArgs(offers, minimum);
        ASSERT_EQ(offers.size(), c.offers.size());
        for (size_t i = 0; i < offers.size(); ++i) {
            EXPECT_EQ(offers[i].m_aText[2], c.offers[i][0]);
            EXPECT_EQ(offers[i].m_aText[3], c.offers[i][1]);
            EXPECT_EQ(offers[i].m_aText[4], c.offers[i][2]);
        }
        EXPECT_EQ(minimum, c.minimum);
    }
}

struct PlanCase {
    const char* price;
    std::map<int32_t, int32_t> expected;
};

// Prices are keyed by days and kept in a map, so plans come out in ascending day order. A repeated
// key keeps the first value (100, not 999). Out-of-range numbers saturate: 4294967326 and
// 4294967396 become INT32_MAX, and -4294967266 becomes INT32_MIN.
TEST(DevicePlans, PriceListsAscendByDaysAndKeepTheFirstOfADay) {
    const PlanCase cases[] = {
        {R"({"30":"100","90":"270"})", {{30, 100}, {90, 270}}},
        {R"({"90":"270","7":"30","30":"100"})", {{7, 30}, {30, 100}, {90, 270}}},
        {R"({"30":"100","30":"999"})", {{30, 100}}},
        {R"({})", {}},
        // Numbers beyond 32 bits read as the largest there is, not as their low 32 bits: 2^32 + 30
        // days is no second price of 30 days, and 2^32 + 100 points are no bargain of 100.
        {R"({"30":"100","4294967326":"999"})", {{30, 100}, {INT32_MAX, 999}}},
        {R"({"30":"4294967396","-4294967266":"5"})", {{INT32_MIN, 5}, {30, INT32_MAX}}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.price);
        // A single plan with fixed members, so only the price object differs between cases. Slot 3
        // stays empty and slot 4 is not checked.
        std::string payload = std::string(R"([{"type":"标准","pix":"720P","memory":"2G","core":"4",)") +
                              R"("desc":"日常","price":)" + c.price + "}]";
        ApiResult reply(PayloadEnvelope(payload));
        std::vector<RechargeOption> plans;
        reply.ParseBuyList(plans);
        ASSERT_EQ(plans.size(), 1u);
        EXPECT_EQ(plans[0].m_mapPrice, c.expected);
        EXPECT_EQ(plans[0].m_aText[0], L"标准");
        EXPECT_EQ(plans[0].m_aText[1], L"720P");
        EXPECT_EQ(plans[0].m_aText[2], L"2G");
        EXPECT_EQ(plans[0].m_aText[3], L"");
        EXPECT_EQ(plans[0].m_aText[5], L"4");
        EXPECT_EQ(plans[0].m_aText[6], L"日常");
    }
}

// --- Offers and plans from the service -------------------------------------------------------------------

class ShopTest : public shoptest::ShopFixture {
protected:
    // The fields of the one order request the service received.
    std::string OrderBody(const std::string& path) {
        auto requests = service.requestsTo(path);
        // EXPECT rather than ASSERT because the helper returns a value; with no request it returns
        // an empty body.
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? "" : requests[0].body;
    }

    std::string CacheFolder() { return platform::SkydeskDataFolder() + "Cache/"; }

    // Every bitmap anywhere under the data folder.
    std::vector<std::string> BitmapsWritten() {
        std::vector<std::string> found;
        // Walks the whole data folder, so a bitmap written outside the cache folder is caught as
        // well.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
            if (entry.path().extension() == ".bmp") found.push_back(entry.path().string());
        }
        return found;
    }

    Result OnlyOrderResult() {
        auto results = ResultsOf(WM_API_ORDER);
        EXPECT_EQ(results.size(), 1u);
        // Returns an empty Result when there is none, so the calling test can carry on after the
        // failed expectation.
        return results.empty() ? Result{} : results[0];
    }
};

// The recharge offers are requested with the session cookie; the plan list is requested with no
// Cookie header at all. The counts and values come from the fixture shop's offers and plans.
TEST_F(ShopTest, OffersAreReadWithTheSessionAndPlansWithout) {
    Run(static_cast<MemberOperation>(&CClientManager::GetRechargeArgs));
    Run(static_cast<MemberOperation>(&CClientManager::GetBuyList));

    auto offers = ResultsOf(WM_API_RECHARGE_ARGS);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].code, kRechargeArgsRead);
    ASSERT_EQ(manager.m_vecRecharge.size(), 3u);
    EXPECT_EQ(manager.m_vecRecharge[2].m_aText[3], L"450");
    EXPECT_EQ(manager.m_nRechargeMin, 10);

    auto plans = ResultsOf(WM_API_BUY_LIST);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].code, kBuyListRead);
    ASSERT_EQ(manager.m_vecPlans.size(), 2u);
    EXPECT_EQ(manager.m_vecPlans[1].m_aText[0], L"高配");

    auto argsRequest = service.requestsTo("/api/qvt/front_device_recharge_args");
    ASSERT_EQ(argsRequest.size(), 1u);
    EXPECT_TRUE(argsRequest[0].cookie(testservice::TestService::kSessionCookie).has_value());
    auto listRequest = service.requestsTo("/api/qvt/front_device_buy_list");
    ASSERT_EQ(listRequest.size(), 1u);
    EXPECT_FALSE(listRequest[0].header("Cookie").has_value());
}

// A first successful read fills three offers. The session is then expired and the plan list made
// to answer 500. Both failures must empty their lists rather than keep the earlier contents.
TEST_F(ShopTest, AFailedOfferRequestLeavesTheListsEmpty) {
    Run(static_cast<MemberOperation>(&CClientManager::GetRechargeArgs));
    ASSERT_EQ(manager.m_vecRecharge.size(), 3u);
    service.expireSessions();
    service.injectFailure(testservice::Failure::Status(500, "down", "/api/qvt/front_device_buy_list"));
    // Cleared so that only the second round's results are counted.
    window.clear();

    Run(static_cast<MemberOperation>(&CClientManager::GetRechargeArgs));
    Run(static_cast<MemberOperation>(&CClientManager::GetBuyList));

    auto offers = ResultsOf(WM_API_RECHARGE_ARGS);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].code, kRechargeArgsFailed);
    EXPECT_EQ(offers[0].text, L"-1000");
    EXPECT_TRUE(manager.m_vecRecharge.empty());
    auto plans = ResultsOf(WM_API_BUY_LIST);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].code, kBuyListFailed);
    EXPECT_TRUE(manager.m_vecPlans.empty());
}

// --- Orders ---------------------------------------------------------------------------------------------

struct BodyCase {
    const char* name;
    int32_t kind;
    int32_t fee;
    const char* path;
    const char* body;
    win::WPARAM code;
};

// The three kinds of order, each checked against its request body byte for byte. Renewal lists
// only the selected device ids, each followed by a comma (encoded %2C). Only the new-devices body
// carries quantity. fee_type 25 and 32 are the codes the order list names as web-page and
// scan-code payment.
TEST_F(ShopTest, TheThreeKindsOfOrderSendTheirExactBodies) {
    // Devices 11 and 12 are checked, 13 is not.
    for (const wchar_t* id : {L"11", L"12", L"13"}) {
        DeviceInfo device;
        device.m_sDeviceId = id;
        device.m_bSelected = std::wstring(id) != L"13";
        manager.m_vecDevices.push_back(device);
    }
    const BodyCase cases[] = {
        {"new devices, web page", kOrderNewDevices, kFeeByWebPage, "/api/qvt/front_device_buy",
         "&buy_type=1&type=%B1%EA%D7%BC&day=30&quantity=2&fee_type=25", kOrderWebPage},
        {"points recharge of a custom amount, QR code", kOrderRecharge, kFeeByQrCode,
         "/api/qvt/front_device_recharge", "&type=2&price=88&fee_type=32", kOrderQrCode},
        {"renewal, web page", kOrderRenewal, kFeeByWebPage, "/api/qvt/front_device_buy",
         "&buy_type=2&id=11%2C12%2C&type=%B1%EA%D7%BC&day=30&fee_type=25", kOrderWebPage},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and results are cleared for each case, so OrderBody's one-request check and
        // OnlyOrderResult apply to this case alone.
        service.clearRequests();
        window.clear();
        manager.m_order.m_nKind = c.kind;
        manager.m_order.m_nFeeType = c.fee;
        manager.m_order.m_sPlanType = L"标准";
        manager.m_order.m_nDays = 30;
        manager.m_order.m_nQuantity = 2;
        manager.m_order.m_sType = L"2";
        manager.m_order.m_sPrice = L"88";

        Run(static_cast<MemberOperation>(&CClientManager::CreateOrder), 0, JobList::Orders);

        EXPECT_EQ(OrderBody(c.path), c.body);
        Result result = OnlyOrderResult();
        EXPECT_EQ(result.code, c.code);
        auto orders = service.shop().orders();
        ASSERT_FALSE(orders.empty());
        // The client keeps the id of the order the shop stored last.
        EXPECT_EQ(manager.m_order.m_sOrderId, Utf8ToWString(orders.back().id));
    }
}

// Only an http or https address with something after the scheme is kept, and the scheme's case
// does not matter. Any other address fails the order with the parse-failed text and clears the pay
// address.
TEST_F(ShopTest, AWebOrderKeepsOnlyAWebAddress) {
    struct AddressCase {
        const char* config;
        win::WPARAM code;
    };
    const AddressCase cases[] = {
        {"https://localhost/pay/SO1", kOrderWebPage},
        {"HTTP://localhost/pay/SO1", kOrderWebPage},
        {"file:///etc/passwd", kOrderFailed},
        {"javascript:alert(1)", kOrderFailed},
        {"/usr/bin/xterm", kOrderFailed},
        {"ftp://localhost/pay", kOrderFailed},
        {"https://", kOrderFailed},
        {"", kOrderFailed},
    };
    manager.m_order.m_nKind = kOrderRecharge;
    manager.m_order.m_nFeeType = kFeeByWebPage;
    manager.m_order.m_sType = L"1";
    manager.m_order.m_sPrice = L"100";
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.config);
        window.clear();
        // A pay address is set before each run, so an empty address after a failure shows the
        // earlier value was cleared.
        manager.m_order.m_sPayUrl = L"https://localhost/pay/earlier";
        service.answer("/api/qvt/front_device_recharge",
                       JsonReply(PayloadEnvelope(std::string(R"({"display_order_id":"SO9","config":)") +
                                                 testservice::JsonString(c.config) + "}")),
                       true);
        Run(static_cast<MemberOperation>(&CClientManager::CreateOrder));
        Result result = OnlyOrderResult();
        EXPECT_EQ(result.code, c.code);
        if (c.code == kOrderWebPage) {
            EXPECT_EQ(manager.m_order.m_sPayUrl, Utf8ToWString(c.config));
        } else {
            EXPECT_EQ(manager.m_order.m_sPayUrl, L"");
            EXPECT_EQ(result.text, kTextParseFailed);
        }
    }
}

// An ok envelope with no payload fails both web and QR orders with the parse-failed text, and no
// QR bitmap is written.
TEST_F(ShopTest, AnOkReplyWithoutPayloadFailsWebAndQrOrders) {
    manager.m_order.m_nKind = kOrderRecharge;
    manager.m_order.m_sType = L"1";
    manager.m_order.m_sPrice = L"100";
    service.answer("/api/qvt/front_device_recharge", JsonReply(testservice::Envelope(true, "下单成功")),
                   true);
    for (int32_t fee : {kFeeByWebPage, kFeeByQrCode}) {
        SCOPED_TRACE(fee);
        window.clear();
        manager.m_order.m_nFeeType = fee;
        Run(static_cast<MemberOperation>(&CClientManager::CreateOrder));
        Result result = OnlyOrderResult();
        EXPECT_EQ(result.code, kOrderFailed);
        EXPECT_EQ(result.text, kTextParseFailed);
    }
    EXPECT_TRUE(BitmapsWritten().empty());
}

TEST_F(ShopTest, ARefusedOrderFailsWithTheServiceMessage) {
    manager.m_order.m_nKind = kOrderNewDevices;
    manager.m_order.m_nFeeType = kFeeByPoints;
    manager.m_order.m_sPlanType = L"标准";
    manager.m_order.m_nDays = 30;
    // The refusal's message becomes the result text.
    service.answer("/api/qvt/front_device_buy", JsonReply(testservice::Envelope(false, "积分不足")), true);

    Run(static_cast<MemberOperation>(&CClientManager::CreateOrder));

    Result result = OnlyOrderResult();
    EXPECT_EQ(result.code, kOrderFailed);
    EXPECT_EQ(result.text, L"积分不足");
    // Nothing was bought: the user record is not asked for again.
    EXPECT_EQ(window.results().size(), 1u);
    // A single request confirms the user record is not reread after a refused order.
    EXPECT_EQ(service.requests().size(), 1u);
}

// A paid points order rereads the user, so the user-info result arrives before the order result.
// There are exactly two requests and no device-list request. The body sends fee_type=11, and the
// shop marks the order paid.
TEST_F(ShopTest, APointsOrderRereadsTheUserAndLeavesTheDeviceListToThePage) {
    manager.m_order.m_nKind = kOrderNewDevices;
    manager.m_order.m_nFeeType = kFeeByPoints;
    manager.m_order.m_sPlanType = L"标准";
    manager.m_order.m_nDays = 7;
    manager.m_order.m_nQuantity = 1;
    // The user is reset so a non-empty id afterwards shows the reread filled it.
    manager.m_userInfo = UserInfo();

    Run(static_cast<MemberOperation>(&CClientManager::CreateOrder), 0, JobList::Orders);

    // The balance changed: the user record arrives before the order's result, and no device-list
    // request is made behind the page's back.
    auto results = window.results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].message, WM_API_USER_INFO);
    EXPECT_EQ(results[0].code, kUserInfoRead);
    EXPECT_EQ(results[1].message, WM_API_ORDER);
    EXPECT_EQ(results[1].code, kOrderPaidByPoints);
    EXPECT_FALSE(manager.m_userInfo.m_sId.empty());
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/qvt/front_device_buy");
    EXPECT_EQ(requests[0].body, "&buy_type=1&type=%B1%EA%D7%BC&day=7&quantity=1&fee_type=11");
    EXPECT_EQ(requests[1].path, "/api/qvt/front_user_get_info");
    auto orders = service.shop().orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].status, testservice::kOrderPaid);
    EXPECT_EQ(manager.m_order.m_sOrderId, Utf8ToWString(orders[0].id));
}

TEST_F(ShopTest, AnUnknownKindOfOrderSendsNothing) {
    // 3 is treated as an unknown kind: the order fails and no request is sent at all.
    manager.m_order.m_nKind = 3;
    manager.m_order.m_nFeeType = kFeeByWebPage;
    Run(static_cast<MemberOperation>(&CClientManager::CreateOrder));
    EXPECT_EQ(OnlyOrderResult().code, kOrderFailed);
    EXPECT_EQ(service.requestCount(), 0u);
}

// The order id names the QR bitmap. Among these cases only the id made of ASCII letters, digits,
// '-' and '_' passes. Separators, "..", non-ASCII characters, an empty id and a space each fail
// the order and leave the QR path empty.
TEST_F(ShopTest, TheQrBitmapIsNamedAfterAPlainOrderIdOnly) {
    struct IdCase {
        const char* id;
        win::WPARAM code;
    };
    const IdCase cases[] = {
        {"SO-1_x9", kOrderQrCode}, {"../escape", kOrderFailed}, {"a/b", kOrderFailed},  {"..", kOrderFailed},
        {"订单1", kOrderFailed},   {"", kOrderFailed},          {"SO 1", kOrderFailed},
    };
    manager.m_order.m_nKind = kOrderRecharge;
    manager.m_order.m_nFeeType = kFeeByQrCode;
    manager.m_order.m_sType = L"1";
    manager.m_order.m_sPrice = L"100";
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.id);
        window.clear();
        service.answer(
            "/api/qvt/front_device_recharge",
            JsonReply(PayloadEnvelope(std::string(R"({"display_order_id":)") + testservice::JsonString(c.id) +
                                      R"(,"config":"https://localhost/qr"})")),
            true);
        Run(static_cast<MemberOperation>(&CClientManager::CreateOrder));
        Result result = OnlyOrderResult();
        EXPECT_EQ(result.code, c.code);
        if (c.code == kOrderQrCode) {
            // The expected file is the cache folder, then the id, then ".bmp".
            std::string path = CacheFolder() + c.id + ".bmp";
            EXPECT_EQ(manager.m_order.m_sQrPath, Utf8ToWString(path));
            EXPECT_TRUE(platform::FileExists(path));
        } else {
            EXPECT_EQ(manager.m_order.m_sQrPath, L"");
        }
    }
    // Only the plain name wrote a picture, and only into the cache folder.
    EXPECT_EQ(BitmapsWritten(), std::vector<std::string>{CacheFolder() + "SO-1_x9.bmp"});
}

TEST_F(ShopTest, AQrCodeThatCannotBeMadeFailsTheOrder) {
    manager.m_order.m_nKind = kOrderRecharge;
    manager.m_order.m_nFeeType = kFeeByQrCode;
    manager.m_order.m_sType = L"1";
    manager.m_order.m_sPrice = L"100";
    auto orderWith = [&](const std::string& config) {
        service.answer("/api/qvt/front_device_recharge",
                       JsonReply(PayloadEnvelope(R"({"display_order_id":"SO7","config":)" +
                                                 testservice::JsonString(config) + "}")),
                       true);
        window.clear();
        Run(static_cast<MemberOperation>(&CClientManager::CreateOrder));
        return OnlyOrderResult();
    };
    // A cache "folder" that is a file: the picture cannot be written.
    testsupport::WriteAll(platform::SkydeskDataFolder() + "Cache", "not a folder");
    Result unwritable = orderWith("https://localhost/qr/SO7");
    EXPECT_EQ(unwritable.code, kOrderFailed);
    EXPECT_EQ(unwritable.text, kTextParseFailed);
    EXPECT_EQ(manager.m_order.m_sQrPath, L"");
    std::filesystem::remove(platform::SkydeskDataFolder() + "Cache");
    // Nothing to encode, and more than the largest code holds at level H.
    EXPECT_EQ(orderWith("").code, kOrderFailed);
    // 1400 characters is more than the largest QR code holds at level H.
    EXPECT_EQ(orderWith(std::string(1400, 'q')).code, kOrderFailed);
    EXPECT_TRUE(BitmapsWritten().empty());
}

// A QR recharge is queried twice. Before payment it reports not completed; after the shop records
// the payment it reports completed with the completed text. Each query sends display_order_id as
// its body.
TEST_F(ShopTest, AnOrderIsCompletedOnceThePaymentArrives) {
    manager.m_order.m_nKind = kOrderRecharge;
    manager.m_order.m_nFeeType = kFeeByQrCode;
    manager.m_order.m_sType = L"1";
    manager.m_order.m_sPrice = L"300";
    Run(static_cast<MemberOperation>(&CClientManager::CreateOrder), 0, JobList::Orders);
    ASSERT_EQ(OnlyOrderResult().code, kOrderQrCode);
    std::string id = WStringToUtf8(manager.m_order.m_sOrderId);

    window.clear();
    Run(static_cast<MemberOperation>(&CClientManager::QueryOrder), 0, JobList::Orders);
    Result waiting = OnlyOrderResult();
    EXPECT_EQ(waiting.code, kOrderNotCompleted);

    ASSERT_TRUE(service.shop().pay(id));
    window.clear();
    Run(static_cast<MemberOperation>(&CClientManager::QueryOrder), 0, JobList::Orders);
    Result paid = OnlyOrderResult();
    EXPECT_EQ(paid.code, kOrderCompleted);
    EXPECT_EQ(paid.text, kTextOrderCompleted);

    auto queries = service.requestsTo("/api/qvt/front_device_query_order");
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1].body, "display_order_id=" + id);
}

// The state is a number in a text; one beyond 32 bits is no state the page knows, not whatever its
// low 32 bits happen to say (2^32 + 14 read as 14 would tell the user an unpaid order is paid).
TEST_F(ShopTest, AStateTooLargeForANumberIsNoCompletedOrder) {
    // Only "14" means completed. Each larger value has 14 in its low bits: 2^32 + 14, -2^32 + 14
    // and 2^64 + 14.
    const std::pair<const char*, win::WPARAM> cases[] = {
        {"14", kOrderCompleted},
        {"4294967310", kOrderNotCompleted},
        {"-4294967282", kOrderNotCompleted},
        {"18446744073709551630", kOrderNotCompleted},
    };
    manager.m_order.m_sOrderId = L"SO77";
    for (const auto& [status, code] : cases) {
        SCOPED_TRACE(status);
        service.answer("/api/qvt/front_device_query_order",
                       JsonReply(PayloadEnvelope(R"({"status":")" + std::string(status) + "\"}")), true);
        window.clear();
        Run(static_cast<MemberOperation>(&CClientManager::QueryOrder), 0, JobList::Orders);
        EXPECT_EQ(OnlyOrderResult().code, code);
    }
    // One query request per case, so no query was retried.
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_query_order").size(), std::size(cases));
}

// SO404 is not in the shop, so the service refuses it and its message becomes the text. When the
// service does not answer at all, the text is the request-failed one.
TEST_F(ShopTest, AQueryThatIsRefusedOrNotAnsweredFails) {
    manager.m_order.m_sOrderId = L"SO404";
    Run(static_cast<MemberOperation>(&CClientManager::QueryOrder));
    Result refused = OnlyOrderResult();
    EXPECT_EQ(refused.code, kOrderQueryFailed);
    EXPECT_EQ(refused.text, L"订单不存在");

    window.clear();
    service.setRefusing(true);
    Run(static_cast<MemberOperation>(&CClientManager::QueryOrder));
    Result unanswered = OnlyOrderResult();
    EXPECT_EQ(unanswered.code, kOrderQueryFailed);
    EXPECT_EQ(unanswered.text, kTextRequestFailed);
}

}  // namespace
