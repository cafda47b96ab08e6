// The shop's jobs: recharge offers, device plans, placing an order and asking for its state.

#include <string_view>

#include "platform/base/folders.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/payloadfields.h"
#include "skydesk/service/qrcodebmp.h"
#include "skydesk/service/servicecall.h"

namespace {

// An order id names the QR bitmap in the cache folder, so only a plain name may: no folder
// separator, no "..", nothing a file system reads specially.
bool IsPlainName(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text) {
        bool plain = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                     c == L'_' || c == L'-';
        if (!plain) return false;
    }
    return true;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The pay page is opened in the browser: only a web address may be, never a file or a program.
bool IsWebAddress(const std::wstring& text) {
    std::wstring_view view(text);
    for (std::wstring_view scheme : {std::wstring_view(L"http://"), std::wstring_view(L"https://")}) {
        if (StartsWithNoCase(view, scheme) && view.size() > scheme.size()) return true;
    }
    return false;
}

// The text of the envelope's message, empty when no reply was parsed: these jobs report with the
// service's own words only.
std::wstring MessageOf(const ServiceOutcome& outcome) {
    return outcome.reply != nullptr ? outcome.reply->m_wsMessage : std::wstring();
}

}  // namespace

// --- Payload readers -------------------------------------------------------------------------------

void ApiResult::ParseRechargeArgs(std::vector<RechargeOption>& offers, int32_t& minimum) const {
    if (m_pData == nullptr) return;
    const size_t first = offers.size();
    const cJSON* prices = cJSON_GetObjectItem(m_pData, "price");
    if (cJSON_IsArray(prices)) {
        const cJSON* price = nullptr;
        cJSON_ArrayForEach(price, prices) {
            RechargeOption offer;
            if (cJSON_IsString(price)) offer.m_aText[2] = PayloadWide(price->valuestring);
            offers.push_back(std::move(offer));
        }
    }
    const cJSON* discounts = cJSON_GetObjectItem(m_pData, "discount");
    if (cJSON_IsArray(discounts)) {
        size_t i = first;
        const cJSON* discount = nullptr;
        cJSON_ArrayForEach(discount, discounts) {
            if (i >= offers.size()) break;  // a discount without its offer
            RechargeOption& offer = offers[i++];
            offer.m_aText[4] = cJSON_IsString(discount) ? PayloadWide(discount->valuestring) : std::wstring();
            offer.m_aText[3] =
                DoubleToWString(WStringToDouble(offer.m_aText[2]) * WStringToDouble(offer.m_aText[4]));
        }
    }
    const cJSON* limit = cJSON_GetObjectItem(m_pData, "limit");
    if (cJSON_IsString(limit) && limit->valuestring != nullptr) {
        minimum = StringToInt(limit->valuestring);
    } else if (cJSON_IsNumber(limit)) {
        minimum = limit->valueint;
    }
}

void ApiResult::ParseBuyList(std::vector<RechargeOption>& plans) const {
    if (!cJSON_IsArray(m_pData)) return;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, m_pData) {
        RechargeOption plan;
        PayloadText(item, "type", plan.m_aText[0]);
        PayloadText(item, "pix", plan.m_aText[1]);
        PayloadText(item, "memory", plan.m_aText[2]);
        PayloadText(item, "core", plan.m_aText[5]);
        PayloadText(item, "desc", plan.m_aText[6]);
        const cJSON* prices = cJSON_GetObjectItem(item, "price");
        if (cJSON_IsObject(prices)) {
            const cJSON* price = nullptr;
            cJSON_ArrayForEach(price, prices) {
                if (price->string == nullptr) continue;
                int32_t points = cJSON_IsString(price) ? StringToInt(price->valuestring) : 0;
                // emplace keeps the first entry of a day named twice.
                plan.m_mapPrice.emplace(StringToInt(price->string), points);
            }
        }
        plans.push_back(std::move(plan));
    }
}

bool ApiResult::ParsePayUrl(OrderInfo& order) const {
    if (m_pData == nullptr) return false;
    // A new order: nothing of the one before may be queried or opened by mistake.
    order.m_sOrderId.clear();
    order.m_sPayUrl.clear();
    PayloadText(m_pData, "display_order_id", order.m_sOrderId);
    std::wstring address;
    if (!PayloadText(m_pData, "config", address) || !IsWebAddress(address)) return false;
    order.m_sPayUrl = address;
    return true;
}

bool ApiResult::ParsePayQrCode(OrderInfo& order) const {
    if (m_pData == nullptr) return false;
    order.m_sOrderId.clear();
    order.m_sQrPath.clear();
    PayloadText(m_pData, "display_order_id", order.m_sOrderId);
    const cJSON* config = cJSON_GetObjectItem(m_pData, "config");
    if (!cJSON_IsString(config) || config->valuestring == nullptr) return false;
    if (!IsPlainName(order.m_sOrderId)) {
        DebugLogW(L"front_device_buy: order id is no plain name, no QR code written\n");
        return false;
    }
    std::string folder = platform::SkydeskDataFolder() + "Cache/";
    std::string path = folder + WStringToUtf8(order.m_sOrderId) + ".bmp";
    if (!platform::CreateFolder(folder) || !WriteQrCodeBmp(config->valuestring, path)) {
        DebugLogA("front_device_buy: cannot write the QR code %s\n", path.c_str());
        return false;
    }
    order.m_sQrPath = Utf8ToWString(path);
    return true;
}

// --- Jobs -------------------------------------------------------------------------------------------

void CClientManager::GetRechargeArgs(intptr_t) {
    m_vecRecharge.clear();
    ServiceRequest request("/api/qvt/front_device_recharge_args", "front_device_recharge_args");
    request.session = true;
    ServiceOutcome outcome = CallService(request);
    win::WPARAM code = kRechargeArgsFailed;
    if (outcome.ok()) {
        outcome.reply->ParseRechargeArgs(m_vecRecharge, m_nRechargeMin);
        code = kRechargeArgsRead;
    }
    Report(WM_API_RECHARGE_ARGS, code, MessageOf(outcome));
}

void CClientManager::GetBuyList(intptr_t) {
    m_vecPlans.clear();
    // The plans on sale are the same for everyone: asked without the session cookie.
    ServiceRequest request("/api/qvt/front_device_buy_list", "front_device_buy_list");
    ServiceOutcome outcome = CallService(request);
    win::WPARAM code = kBuyListFailed;
    if (outcome.ok()) {
        outcome.reply->ParseBuyList(m_vecPlans);
        code = kBuyListRead;
    }
    Report(WM_API_BUY_LIST, code, MessageOf(outcome));
}

void CClientManager::CreateOrder(intptr_t) {
    const OrderInfo& order = m_order;
    const bool recharge = order.m_nKind == kOrderRecharge;
    ServiceRequest request(recharge ? "/api/qvt/front_device_recharge" : "/api/qvt/front_device_buy",
                           recharge ? "front_device_recharge" : "front_device_buy");
    request.session = true;
    request.body.leadingSeparator();
    switch (order.m_nKind) {
        case kOrderNewDevices:
            request.body.addRaw("buy_type", "1")
                .add("type", order.m_sPlanType)
                .addRaw("day", IntToString(order.m_nDays))
                .addRaw("quantity", IntToString(order.m_nQuantity));
            break;
        case kOrderRecharge:
            request.body.add("type", order.m_sType).add("price", order.m_sPrice);
            break;
        case kOrderRenewal: {
            // Every checked device, each id followed by ",": the service reads the list that way.
            std::wstring ids;
            for (const DeviceInfo& device : SelectedDevices()) ids += device.m_sDeviceId + L",";
            request.body.addRaw("buy_type", "2")
                .add("id", ids)
                .add("type", order.m_sPlanType)
                .addRaw("day", IntToString(order.m_nDays));
            break;
        }
        default:
            DebugLogA("CreateOrder: no such kind of order %d\n", order.m_nKind);
            Report(WM_API_ORDER, kOrderFailed, std::wstring(kTextUnknownError));
            return;
    }
    request.body.addRaw("fee_type", IntToString(order.m_nFeeType));

    ServiceOutcome outcome = CallService(request);
    std::wstring text = MessageOf(outcome);
    if (!outcome.ok()) {
        Report(WM_API_ORDER, kOrderFailed, text);
        return;
    }
    switch (m_order.m_nFeeType) {
        case kFeeByPoints:
            // Paid already, and the balance changed: the user record is read again on this
            // thread, so its message reaches the window before 1235. The device list is left to
            // the page, which refreshes it on 1235 the way it starts every refresh of that list,
            // so no second refresh runs behind its back.
            outcome.reply->ParsePayUrl(m_order);
            GetUserInfo(0);
            Report(WM_API_ORDER, kOrderPaidByPoints, text);
            return;
        case kFeeByWebPage:
            if (outcome.reply->ParsePayUrl(m_order)) {
                Report(WM_API_ORDER, kOrderWebPage, text);
                return;
            }
            break;
        case kFeeByQrCode:
            if (outcome.reply->ParsePayQrCode(m_order)) {
                Report(WM_API_ORDER, kOrderQrCode, text);
                return;
            }
            break;
        default:
            Report(WM_API_ORDER, kOrderFailed, text);
            return;
    }
    // The service took the order but gave nothing the user could pay with.
    Report(WM_API_ORDER, kOrderFailed, std::wstring(kTextParseFailed));
}

void CClientManager::QueryOrder(intptr_t) {
    ServiceRequest request("/api/qvt/front_device_query_order", "front_device_query_order");
    request.session = true;
    request.body.add("display_order_id", m_order.m_sOrderId);
    ServiceOutcome outcome = CallService(request);
    if (outcome.reply == nullptr) {
        // Not sent or not answered: the request's own failure text.
        Report(WM_API_ORDER, kOrderQueryFailed, outcome.text);
        return;
    }
    std::wstring text = outcome.reply->m_wsMessage;
    win::WPARAM code = kOrderQueryFailed;
    if (outcome.ok() && outcome.reply->m_pData != nullptr) {
        int32_t status = 0;
        PayloadTextInt(outcome.reply->m_pData, "status", status);
        constexpr int32_t kStatusCompleted = 14;
        if (status == kStatusCompleted) {
            code = kOrderCompleted;
            text = kTextOrderCompleted;
        } else {
            code = kOrderNotCompleted;
        }
    }
    Report(WM_API_ORDER, code, text);
}
