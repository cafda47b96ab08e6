// The records of the buy page: the changes of the user's points and the user's payment orders.

#include <algorithm>

#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/connectionshare.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/payloadfields.h"
#include "skydesk/service/servicecall.h"

namespace {

// The service's page count is outside input: a reply claiming millions of pages must not keep the
// job asking for ever. 1,000 pages of 10 are far more records than any account collects.
constexpr int32_t kMaxRecordPages = 1000;

const wchar_t* PointsOperationText(int32_t type) {
    switch (type) {
        case 1:
        case 3:
            return L"购买商品";
        case 2:
            return L"商品退款";
        case 5:
            return L"退款";
        case -1:
            return L"赠送";
        default:
            return L"";
    }
}

const wchar_t* OrderStateText(int32_t status) {
    switch (status) {
        case 11:
            return L"请求失败";
        case 12:
            return L"等待支付";
        case 13:
            return L"处理中";
        case 14:
            return L"已完成";
        case 15:
            return L"已退款";
        default:
            return L"";
    }
}

const wchar_t* PaymentWayText(int32_t type) {
    switch (type) {
        case 21:
            return L"支付宝WAP";
        case 22:
            return L"支付宝扫码";
        case 23:
            return L"支付宝APP";
        case 25:
            return L"支付宝WEB";
        case 31:
            return L"微信WAP";
        case 32:
            return L"微信扫码";
        case 33:
            return L"微信APP";
        case 43:
            return L"苹果APP";
        default:
            return L"";
    }
}

// "create_at", seconds since 1970 as a text, as a local date and time.
void ReadCreatedAt(const cJSON* item, OrderInfo& record) {
    const cJSON* created = cJSON_GetObjectItem(item, "create_at");
    if (!cJSON_IsString(created) || created->valuestring == nullptr) return;
    record.m_sTime = AnsiToWString(TimeToDateTime(WStringToInt64(PayloadWide(created->valuestring))));
}

}  // namespace

void ApiResult::ParseMoneyChangeList(std::vector<OrderInfo>& records) const {
    const cJSON* data = m_pData != nullptr ? cJSON_GetObjectItem(m_pData, "data") : nullptr;
    if (!cJSON_IsArray(data)) return;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, data) {
        OrderInfo record;
        record.m_sStatus = L"已完成";
        PayloadText(item, "id", record.m_sOrderId);
        PayloadText(item, "diff", record.m_sAmount);
        PayloadText(item, "name", record.m_sName);
        ReadCreatedAt(item, record);
        int32_t type = 0;
        if (PayloadTextInt(item, "type", type)) record.m_sType = PointsOperationText(type);
        records.push_back(std::move(record));
    }
}

void ApiResult::ParseOrderList(std::vector<OrderInfo>& records) const {
    const cJSON* data = m_pData != nullptr ? cJSON_GetObjectItem(m_pData, "data") : nullptr;
    if (!cJSON_IsArray(data)) return;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, data) {
        OrderInfo record;
        int32_t value = 0;
        if (PayloadTextInt(item, "status", value)) record.m_sStatus = OrderStateText(value);
        PayloadText(item, "display_order_id", record.m_sOrderId);
        PayloadText(item, "amount", record.m_sAmount);
        std::wstring product;
        if (PayloadText(item, "product_name", product)) {
            std::wstring days;
            if (product.empty()) {
                record.m_sName = L"钱包充值";  // a points recharge has no product
            } else if (PayloadText(item, "operate", days)) {
                record.m_sName = product + L" " + days + L"天";
            }
        }
        if (PayloadTextInt(item, "type", value)) record.m_sType = PaymentWayText(value);
        ReadCreatedAt(item, record);
        records.push_back(std::move(record));
    }
}

void CClientManager::GetMoneyChangeList(intptr_t) {
    GetRecords("/api/qvt/front_device_money_change_list", "front_device_money_change_list", false);
}

void CClientManager::GetOrderList(intptr_t) {
    GetRecords("/api/qvt/front_device_order_list", "front_device_order_list", true);
}

void CClientManager::GetRecords(const char* path, const char* name, bool orders) {
    m_vecOrders.clear();
    int32_t pages = 0;
    // The pages go one after another over one connection (and one TLS session) where the service
    // keeps it open, as the device list's do.
    ConnectionShare share;
    for (int32_t page = 1;; ++page) {
        ServiceRequest request(path, name);
        request.session = true;
        request.share = &share;
        request.body.leadingSeparator()
            .addRaw("type", "14")
            .addRaw("page_size", "10")
            .addRaw("page_index", IntToString(page));
        ServiceOutcome outcome = CallService(request);
        DebugLogA("%s: %d\n", name, outcome.transfer);
        if (!outcome.ok() || outcome.reply->m_pData == nullptr) {
            // A page left out would show as a shorter list, and an expired session as no records
            // at all: the page is told, with the text the session rule needs.
            std::wstring text = outcome.ok() ? std::wstring(kTextParseFailed) : outcome.text;
            Report(WM_API_RECORDS, kRecordsFailed, text);
            return;
        }
        const int32_t claimed = PayloadNumber(outcome.reply->m_pData, "pages");
        pages = std::min(claimed, kMaxRecordPages);
        if (orders) {
            outcome.reply->ParseOrderList(m_vecOrders);
        } else {
            outcome.reply->ParseMoneyChangeList(m_vecOrders);
        }
        if (page >= pages && claimed > kMaxRecordPages) {
            // The pages beyond the cap were never read: the list is not the user's whole record.
            DebugLogA("%s: %d pages claimed, read %d; incomplete\n", name, claimed, kMaxRecordPages);
            Report(WM_API_RECORDS, kRecordsFailed, std::wstring(kTextRecordsIncomplete));
            return;
        }
        if (page >= pages) break;
    }
    Report(WM_API_RECORDS, kRecordsRead, win::LPARAM{0});
}
