// The buy page's records: the points records and the payment orders, page by page.

#include <gtest/gtest.h>

#include <atomic>

#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/shopfixture.h"

namespace {

using shoptest::Result;
using testservice::JsonReply;
using testservice::PayloadEnvelope;

// One page of records whose "data" holds the given objects.
ApiResult Page(const std::string& rows) {
    // Wraps the given rows in a reply envelope whose payload says page 1 of 1, so each parser sees
    // one complete page. The rows text is spliced in raw, so callers pass JSON objects separated
    // by commas; two objects give two records.
    return ApiResult(PayloadEnvelope(R"({"page_index":1,"pages":1,"data":[)" + rows + "]}"));
}

// One points record per case, with only "type" varying. Known types map to fixed texts ("1" and
// "3" both give the same text), and unknown ones ("4", "x") give an empty text. The status text is
// the same for every case, and id, diff and name are copied unchanged.
TEST(PointRecords, OperationTextsAndTheAlwaysCompletedState) {
    // The last, 2^32 + 1, is no operation, not the "1" of its low 32 bits.
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"1", L"购买商品"}, {"3", L"购买商品"}, {"2", L"商品退款"}, {"5", L"退款"},
        {"-1", L"赠送"},    {"4", L""},         {"x", L""},         {"4294967297", L""},
    };
    for (const auto& [type, text] : cases) {
        SCOPED_TRACE(type);
        // A fresh vector for each case, so a size of 1 shows that exactly this record was
        // appended.
        std::vector<OrderInfo> records;
        Page(R"({"id":"77","diff":"-30","name":"标准","type":")" + std::string(type) + "\"}")
            .ParseMoneyChangeList(records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].m_sType, text);
        EXPECT_EQ(records[0].m_sStatus, L"已完成");
        EXPECT_EQ(records[0].m_sOrderId, L"77");
        EXPECT_EQ(records[0].m_sAmount, L"-30");
        EXPECT_EQ(records[0].m_sName, L"标准");
    }
}

// States 11 to 15 and payment ways 21 to 43 each have their own text; anything else gives an empty
// text. That includes "11" as a way, since it is a state code and not a way. Of the large numbers,
// 4294967310 is 2^32 + 14, whose low bits would name the completed state, and 4294967321 is 2^32 +
// 25.
TEST(OrderRecords, StateAndPaymentWayTexts) {
    // Numbers beyond 32 bits (2^32 + 14, 2^32 + 12, 2^32 + 25) are no state or way, not what their
    // low 32 bits would name.
    const std::pair<const char*, const wchar_t*> states[] = {
        {"11", L"请求失败"}, {"12", L"等待支付"}, {"13", L"处理中"},   {"14", L"已完成"},   {"15", L"已退款"},
        {"16", L""},         {"", L""},           {"4294967310", L""}, {"4294967308", L""},
    };
    for (const auto& [status, text] : states) {
        SCOPED_TRACE(status);
        std::vector<OrderInfo> records;
        // The record holds nothing but "status", and it still yields one record, so no other
        // member is required for a row to be kept.
        Page(R"({"status":")" + std::string(status) + "\"}").ParseOrderList(records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].m_sStatus, text);
    }
    const std::pair<const char*, const wchar_t*> ways[] = {
        {"21", L"支付宝WAP"}, {"22", L"支付宝扫码"}, {"23", L"支付宝APP"}, {"25", L"支付宝WEB"},
        {"31", L"微信WAP"},   {"32", L"微信扫码"},   {"33", L"微信APP"},   {"43", L"苹果APP"},
        {"24", L""},          {"11", L""},           {"4294967321", L""},
    };
    for (const auto& [type, text] : ways) {
        SCOPED_TRACE(type);
        std::vector<OrderInfo> records;
        Page(R"({"type":")" + std::string(type) + "\"}").ParseOrderList(records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].m_sType, text);
    }
}

// An empty product_name always names a wallet recharge, whatever "operate" says. A non-empty name
// is joined with operate and the day suffix, so "高配" with "30" gives "高配 30天". If operate is
// missing or null, or if product_name itself is missing, the name is empty.
TEST(OrderRecords, ProductNames) {
    const std::pair<const char*, const wchar_t*> cases[] = {
        {R"("product_name":"")", L"钱包充值"},
        {R"("product_name":"","operate":"30")", L"钱包充值"},
        {R"("product_name":"高配","operate":"30")", L"高配 30天"},
        {R"("product_name":"高配")", L""},
        {R"("product_name":"高配","operate":null)", L""},
        {R"("operate":"30")", L""},
    };
    for (const auto& [members, name] : cases) {
        SCOPED_TRACE(members);
        std::vector<OrderInfo> records;
        Page("{" + std::string(members) + "}").ParseOrderList(records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].m_sName, name);
    }
}

TEST(OrderRecords, DatesAreLocalTime) {
    // The zone is pinned so the local date is fixed. 1562288703 is 01:05:03 UTC on 2019-07-05, and
    // UTC+8 makes it 9:05:03. Month, day and hour are not zero-padded; minutes and seconds are.
    shoptest::ScopedTimeZone zone("Asia/Shanghai");
    std::vector<OrderInfo> records;
    // Both parsers append to the same vector without clearing it: two order rows, then one points
    // row. A row with no create_at keeps an empty time but still carries its other fields.
    Page(R"({"create_at":"1562288703"},{"display_order_id":"SO1"})").ParseOrderList(records);
    Page(R"({"create_at":"1562288703"})").ParseMoneyChangeList(records);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].m_sTime, L"2019-7-5 9:05:03");
    EXPECT_EQ(records[1].m_sTime, L"");
    EXPECT_EQ(records[1].m_sOrderId, L"SO1");
    EXPECT_EQ(records[2].m_sTime, L"2019-7-5 9:05:03");

    // Seconds whose year the C library still gives (counted from 1900) but which no int holds as a
    // year: no date, rather than one counted past the end of the year's number.
    records.clear();
    // For this value both parsers leave the time empty and still keep the row.
    Page(R"({"create_at":"67767976242172800"})").ParseOrderList(records);
    Page(R"({"create_at":"67767976242172800"})").ParseMoneyChangeList(records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].m_sTime, L"");
    EXPECT_EQ(records[1].m_sTime, L"");
}

class RecordsTest : public shoptest::ShopFixture {};

// 25 records at a page size of 10 take three requests (10, 10 and 5 rows) with page_index 1 to 3.
// Every request carries type=14 and the session cookie. The window gets exactly one result after
// the last page, not one per page.
TEST_F(RecordsTest, EveryPageIsAskedForThenOneResult) {
    for (int i = 1; i <= 25; ++i) {
        service.shop().addPointRecord(R"({"id":")" + std::to_string(i) + R"(","diff":"10","type":"-1"})");
    }
    // Four stale rows are left in the list; a final size of 25 rather than 29 shows the job
    // empties the list before appending.
    manager.m_vecOrders.resize(4);  // left over from an earlier list

    Run(static_cast<MemberOperation>(&CClientManager::GetMoneyChangeList), 0, JobList::Orders);

    auto requests = service.requestsTo("/api/qvt/front_device_money_change_list");
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].body, "&type=14&page_size=10&page_index=" + std::to_string(i + 1));
        EXPECT_TRUE(requests[i].cookie(testservice::TestService::kSessionCookie).has_value());
    }
    auto results = window.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, WM_API_RECORDS);
    EXPECT_EQ(results[0].code, kRecordsRead);
    // A successful read reports its code with no text.
    EXPECT_TRUE(results[0].nullText);
    ASSERT_EQ(manager.m_vecOrders.size(), 25u);
    EXPECT_EQ(manager.m_vecOrders[0].m_sOrderId, L"1");
    EXPECT_EQ(manager.m_vecOrders[24].m_sOrderId, L"25");
}

// When the shop has no orders, the list is requested once and reported as read, and the list stays
// empty.
TEST_F(RecordsTest, AListWithoutPagesIsAskedForOnce) {
    Run(static_cast<MemberOperation>(&CClientManager::GetOrderList), 0, JobList::Orders);
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_order_list").size(), 1u);
    auto results = window.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kRecordsRead);
    EXPECT_TRUE(manager.m_vecOrders.empty());
}

TEST_F(RecordsTest, PlacedOrdersAppearInTheOrderList) {
    manager.m_order.m_nKind = kOrderRecharge;
    manager.m_order.m_nFeeType = kFeeByWebPage;
    manager.m_order.m_sType = L"1";
    manager.m_order.m_sPrice = L"300";
    Run(static_cast<MemberOperation>(&CClientManager::CreateOrder), 0, JobList::Orders);
    Run(static_cast<MemberOperation>(&CClientManager::GetOrderList), 0, JobList::Orders);
    ASSERT_EQ(manager.m_vecOrders.size(), 1u);
    const OrderInfo& row = manager.m_vecOrders[0];
    EXPECT_EQ(row.m_sOrderId, manager.m_order.m_sOrderId);
    EXPECT_EQ(row.m_sName, L"钱包充值");
    EXPECT_EQ(row.m_sAmount, L"300");
    EXPECT_EQ(row.m_sStatus, L"等待支付");
    EXPECT_EQ(row.m_sType, L"支付宝WEB");
}

// Every reply claims 10^9 pages. The job stops after 1000 requests and keeps the 1000 rows it has,
// but reports failure with the incomplete-list text instead of a normal read. A handshake count of
// 1 shows that all pages went over the same connection.
TEST_F(RecordsTest, PageCountFromTheServiceIsCappedAndTheListReportedIncomplete) {
    // A service claiming a billion pages of one record each: the job reads 1,000, over one
    // connection, and says that this is not the whole list.
    std::atomic<int> asked{0};
    // Earlier handshakes are discarded so the count covers only this job.
    service.clearHandshakes();
    // The counter is atomic because it is incremented in the service's handler and read afterwards
    // by the test.
    service.route("/api/qvt/front_device_order_list", true, [&asked](const testservice::Call&) {
        ++asked;
        return JsonReply(PayloadEnvelope(R"({"page_index":1,"pages":1000000000,"data":[{"id":"1"}]})"));
    });
    Run(static_cast<MemberOperation>(&CClientManager::GetOrderList));
    EXPECT_EQ(asked, 1000);
    EXPECT_EQ(service.handshakes().total, 1);
    EXPECT_EQ(manager.m_vecOrders.size(), 1000u);
    auto results = window.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kRecordsFailed);
    EXPECT_EQ(results[0].text, kTextRecordsIncomplete);
}

TEST_F(RecordsTest, FailuresAreReportedNotShownAsAnEmptyList) {
    // The service refuses page 2 of 3.
    int asked = 0;
    service.route("/api/qvt/front_device_money_change_list", true, [&asked](const testservice::Call& call) {
        ++asked;
        // Only page 2 is refused. Pages 1 and 3 would return one row each.
        if (testservice::FormValue(call.form, "page_index") == "2") {
            return JsonReply(testservice::Envelope(false, "系统繁忙"));
        }
        return JsonReply(PayloadEnvelope(R"({"page_index":1,"pages":3,"data":[{"id":"1"}]})"));
    });
    Run(static_cast<MemberOperation>(&CClientManager::GetMoneyChangeList));
    // Two requests (page 1, then the refused page 2) show the job stops at the first failure; the
    // service's message becomes the result text.
    EXPECT_EQ(asked, 2);  // nothing after the failed page
    auto results = window.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kRecordsFailed);
    EXPECT_EQ(results[0].text, L"系统繁忙");

    struct FailureCase {
        const char* name;
        std::function<void()> arrange;
        std::wstring text;
    };
    // Three failure kinds, each with its own text: an expired session gives "-1000", an ok
    // envelope without payload gives the parse-failed text, and an unreachable service gives the
    // request-failed text.
    const FailureCase cases[] = {
        {"expired session", [this] { service.expireSessions(); }, L"-1000"},
        {"ok without payload",
         [this] {
             service.answer("/api/qvt/front_device_order_list", JsonReply(testservice::Envelope(true, "无")));
         },
         kTextParseFailed},
        {"no service", [this] { service.setRefusing(true); }, kTextRequestFailed},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Results are cleared so each case is checked alone. Nothing undoes an arrangement, so
        // later cases run with the earlier ones still in effect.
        window.clear();
        c.arrange();
        Run(static_cast<MemberOperation>(&CClientManager::GetOrderList));
        results = window.results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].message, WM_API_RECORDS);
        EXPECT_EQ(results[0].code, kRecordsFailed);
        EXPECT_EQ(results[0].text, c.text);
        // A failed read leaves the list empty rather than holding a partial list.
        EXPECT_TRUE(manager.m_vecOrders.empty());
    }
}

}  // namespace
