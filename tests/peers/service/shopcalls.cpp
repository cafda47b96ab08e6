/*
 * Answers the shop's calls from in-memory state guarded by one mutex. Recharge offers and plans
 * are stored JSON texts, sent back inside a payload envelope. Orders are checked, numbered and
 * recorded, and lists are paged from stored rows. An order becomes paid when it is points-paid at
 * placement, paid by pay(), or paid after repeated queries, and each of these goes through
 * deliver(). With the ledger on, deliver() moves the user's balance and adds or extends devices
 * through the service. Tests seed and inspect this state through public setters that take the same
 * mutex as the handlers.
 */
#include "tests/peers/service/shopcalls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <cjson/cJSON.h>

#include "platform/base/textconv.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"

namespace testservice {
namespace {

constexpr const char* kDefaultRechargeArgs =
    R"({"price":["100","300","500"],"discount":["1","0.95","0.9"],"limit":"10"})";
// planPoints reads prices from each plan's "price" object, keyed by the day count as text: 7 days
// of 标准 cost 60.
constexpr const char* kDefaultPlans =
    R"([{"type":"标准","pix":"720P","memory":"2G","core":"4","desc":"日常挂机",)"
    R"("price":{"1":"10","7":"60","30":"200"}},)"
    R"({"type":"高配","pix":"1080P","memory":"4G","core":"8","desc":"大型游戏",)"
    R"("price":{"1":"20","7":"120","30":"400"}}])";

// A refusal is an envelope with status false and the message as its text.
Reply Refuse(const std::string& messageUtf8) {
    return JsonReply(Envelope(false, messageUtf8));
}

// A missing or empty field gives `fallback`; any other text goes through atoi, so "abc" reads as 0
// and "12x" as 12.
int IntField(const FormFields& form, const std::string& key, int fallback) {
    auto value = FormValue(form, key);
    if (!value || value->empty()) return fallback;
    return std::atoi(value->c_str());
}

// The plan type of an order, in UTF-8 like the plans: the client sends it in code page 936.
std::string PlanType(const FormFields& form) {
    return platform::Cp936ToUtf8(FormValue(form, "type").value_or(""));
}

// One page of a list: {"page_index":n,"pages":p,"data":[...]} plus `extra` members.
std::string PagePayload(const std::vector<std::string>& rows, const FormFields& form,
                        const std::string& extra) {
    // Page size and index are at least 1. With 23 rows and page_size 10, pages is (23 + 9) / 10 =
    // 3, and page 3 holds rows 20 to 22. An index past the last page gives an empty data array,
    // and no rows give pages 0.
    int size = std::max(1, IntField(form, "page_size", 10));
    int index = std::max(1, IntField(form, "page_index", 1));
    int pages = static_cast<int>((rows.size() + size - 1) / size);
    std::string data;
    for (size_t i = static_cast<size_t>(index - 1) * size;
         i < rows.size() && i < static_cast<size_t>(index) * size; ++i) {
        if (!data.empty()) data += ",";
        data += rows[i];
    }
    return "{\"page_index\":" + std::to_string(index) + ",\"pages\":" + std::to_string(pages) + extra +
           ",\"data\":[" + data + "]}";
}

// The device ids of a renewal: "11,12," (each followed by a comma).
std::vector<std::string> IdList(const std::string& text) {
    // Empty pieces are skipped, so a trailing or doubled comma adds no id: ",,5" gives only "5".
    std::vector<std::string> ids;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) ids.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return ids;
}

std::string Money(double value) {
    char text[32];
    // Balances are kept as text with two decimals: 100 becomes "100.00".
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

ShopCalls::ShopCalls(TestService& service)
    : service_(service), rechargeArgs_(kDefaultRechargeArgs), plans_(kDefaultPlans) {
    // Each route's flag says whether the call needs a logged-in session; only the plans list is
    // open without one. The handlers capture this, so the object has to live as long as the
    // service dispatches.
    service_.route("/api/qvt/front_device_recharge_args", true,
                   [this](const Call&) { return rechargeArgs(); });
    service_.route("/api/qvt/front_device_buy_list", false, [this](const Call&) { return buyList(); });
    service_.route("/api/qvt/front_device_buy", true, [this](const Call& call) { return placeOrder(call); });
    service_.route("/api/qvt/front_device_recharge", true,
                   [this](const Call& call) { return placeOrder(call); });
    service_.route("/api/qvt/front_device_query_order", true,
                   [this](const Call& call) { return queryOrder(call); });
    service_.route("/api/qvt/front_device_money_change_list", true,
                   [this](const Call& call) { return recordsPage(call, false); });
    service_.route("/api/qvt/front_device_order_list", true,
                   [this](const Call& call) { return recordsPage(call, true); });
    service_.route("/api/qvt/front_user_message_list", true,
                   [this](const Call& call) { return messagesPage(call); });
    service_.route("/api/qvt/front_user_message_has_read", true,
                   [this](const Call& call) { return markRead(call); });
}

void ShopCalls::setRechargeArgs(std::string payloadJson) {
    std::lock_guard lock(mutex_);
    rechargeArgs_ = std::move(payloadJson);
}

void ShopCalls::setPlans(std::string payloadJson) {
    std::lock_guard lock(mutex_);
    plans_ = std::move(payloadJson);
}

std::vector<ShopCalls::Order> ShopCalls::orders() const {
    std::lock_guard lock(mutex_);
    return orders_;
}

bool ShopCalls::pay(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (Order& order : orders_) {
        if (order.id != id) continue;
        // Delivery happens only on the first change to paid. Paying an already paid order again
        // returns true and delivers nothing.
        if (order.status != kOrderPaid) deliver(order);
        order.status = kOrderPaid;
        return true;
    }
    return false;
}

void ShopCalls::setOrderStatus(const std::string& id, int status) {
    std::lock_guard lock(mutex_);
    for (Order& order : orders_) {
        // Only the state changes: nothing is delivered, and an unknown id is ignored.
        if (order.id == id) order.status = status;
    }
}

void ShopCalls::setQueriesBeforePaid(int queries) {
    std::lock_guard lock(mutex_);
    queriesBeforePaid_ = queries;
}

void ShopCalls::setLedger(bool on) {
    std::lock_guard lock(mutex_);
    ledger_ = on;
}

std::optional<long long> ShopCalls::planPoints(const std::string& type, int days) const {
    // Reads plans_ without locking; both callers hold mutex_. The text is parsed on each call.
    // Unparsable text, or a matching plan without a price for that day count, gives nothing. The
    // first plan of the matching type decides.
    cJSON* plans = cJSON_Parse(plans_.c_str());
    std::optional<long long> points;
    const cJSON* plan = nullptr;
    cJSON_ArrayForEach(plan, plans) {
        const cJSON* name = cJSON_GetObjectItem(plan, "type");
        if (!cJSON_IsString(name) || type != name->valuestring) continue;
        const cJSON* price =
            cJSON_GetObjectItem(cJSON_GetObjectItem(plan, "price"), std::to_string(days).c_str());
        if (cJSON_IsString(price)) points = std::atoll(price->valuestring);
        break;
    }
    cJSON_Delete(plans);
    return points;
}

void ShopCalls::deliver(const Order& order) {
    if (!ledger_) return;
    const int fee = IntField(order.form, "fee_type", 0);
    const std::string type = PlanType(order.form);
    const int days = IntField(order.form, "day", 0);
    double balance = std::strtod(service_.balance(order.user).c_str(), nullptr);
    // A recharge adds its price to the balance unless it is paid with points (fee 11).
    if (order.path == "/api/qvt/front_device_recharge") {
        if (fee != 11) service_.setBalance(order.user, Money(balance + IntField(order.form, "price", 0)));
        return;
    }
    const bool renewal = IntField(order.form, "buy_type", 0) == 2;
    const std::vector<std::string> ids = IdList(FormValue(order.form, "id").value_or(""));
    // Renewals count the listed ids, and new devices count the quantity. Fee 11 takes that many
    // times the plan's price: renewing two ids for 7 days of 标准 takes 2 × 60 = 120.
    const long long count =
        renewal ? static_cast<long long>(ids.size()) : IntField(order.form, "quantity", 0);
    if (fee == 11)
        service_.setBalance(order.user, Money(balance - planPoints(type, days).value_or(0) * count));
    if (renewal) {
        // Only devices whose id is listed gain days × 86400 seconds; the user's other devices are
        // left as they are.
        service_.devices().updateDevices(order.user, [&](DeviceRecord& device) {
            if (std::find(ids.begin(), ids.end(), device.id) == ids.end()) return;
            device.timeLeft = std::to_string(std::atoll(device.timeLeft.c_str()) + days * 86400LL);
        });
        return;
    }
    std::vector<DeviceRecord> devices = service_.devices().of(order.user);
    // New devices get ids counting up from 90001 across all orders and the full days as time left,
    // so 7 days is 604800 seconds. The whole list is replaced, with the old devices first.
    for (long long i = 0; i < count; ++i) {
        DeviceRecord device;
        device.id = std::to_string(90000 + nextDevice_++);
        device.name = type + "-" + device.id;
        device.sn = "SN" + device.id;
        device.planType = type;
        device.timeLeft = std::to_string(days * 86400LL);
        devices.push_back(device);
    }
    service_.devices().set(order.user, std::move(devices));
}

void ShopCalls::addPointRecord(std::string objectJson) {
    std::lock_guard lock(mutex_);
    pointRecords_.push_back(std::move(objectJson));
}

void ShopCalls::addOrderRecord(std::string objectJson) {
    std::lock_guard lock(mutex_);
    orderRecords_.push_back(std::move(objectJson));
}

void ShopCalls::addMessage(int type, Message message) {
    std::lock_guard lock(mutex_);
    auto& list = messages_[type];
    list.push_back(std::move(message));
    // A stable sort by descending id keeps the list newest first, and equal ids keep their
    // insertion order.
    std::stable_sort(list.begin(), list.end(),
                     [](const Message& a, const Message& b) { return a.id > b.id; });
}

void ShopCalls::setLastReadId(int type, int id) {
    std::lock_guard lock(mutex_);
    lastRead_[type] = id;
}

void ShopCalls::clearMessages() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    lastRead_.clear();
}

int ShopCalls::lastReadId(int type) const {
    std::lock_guard lock(mutex_);
    auto it = lastRead_.find(type);
    return it != lastRead_.end() ? it->second : 0;
}

Reply ShopCalls::rechargeArgs() const {
    std::lock_guard lock(mutex_);
    return JsonReply(PayloadEnvelope(rechargeArgs_));
}

Reply ShopCalls::buyList() const {
    std::lock_guard lock(mutex_);
    return JsonReply(PayloadEnvelope(plans_));
}

// Checks run in order: the pay way, then the recharge amount, or the buy type, plan, quantity or
// devices. The first failing check picks the refusal.
Reply ShopCalls::placeOrder(const Call& call) {
    const bool recharge = call.request.path == "/api/qvt/front_device_recharge";
    int fee = IntField(call.form, "fee_type", 0);
    if (fee != 11 && fee != 25 && fee != 32) return Refuse("不支持的支付方式");
    if (recharge) {
        int type = IntField(call.form, "type", 0);
        if ((type != 1 && type != 2) || IntField(call.form, "price", 0) <= 0) return Refuse("充值金额错误");
    } else {
        int buyType = IntField(call.form, "buy_type", 0);
        if (buyType != 1 && buyType != 2) return Refuse("购买类型错误");
        if (FormValue(call.form, "type").value_or("").empty() || IntField(call.form, "day", 0) <= 0)
            return Refuse("套餐错误");
        if (buyType == 1 && IntField(call.form, "quantity", 0) <= 0) return Refuse("数量错误");
        if (buyType == 2 && FormValue(call.form, "id").value_or("").empty()) return Refuse("请选择设备");
    }
    if (fee == 11 && !recharge) {
        std::lock_guard lock(mutex_);
        // With the ledger on, a points purchase must be covered now. A balance of "100.00" against
        // 30 days of 标准 (200) is refused.
        if (ledger_) {
            std::string type = PlanType(call.form);
            std::optional<long long> points = planPoints(type, IntField(call.form, "day", 0));
            if (!points) return Refuse("套餐错误");
            long long count =
                IntField(call.form, "buy_type", 0) == 2
                    ? static_cast<long long>(IdList(FormValue(call.form, "id").value_or("")).size())
                    : IntField(call.form, "quantity", 0);
            if (std::strtod(service_.balance(call.user).c_str(), nullptr) <
                static_cast<double>(*points * count))
                return Refuse("积分不足");
        }
    }
    Order order;
    {
        std::lock_guard lock(mutex_);
        char id[32];
        // Order ids count up per object: the first is "SO00000001".
        std::snprintf(id, sizeof id, "SO%08d", nextOrder_++);
        order.id = id;
    }
    order.path = call.request.path;
    order.form = call.form;
    order.user = call.user;
    // Points are taken at once; the other ways wait for the payment.
    order.status = fee == 11 ? kOrderPaid : kOrderWaiting;
    std::string config;
    // Fees 25 and 32 get a /pay/ or /qr/ address on this service; a points order sends an empty
    // config.
    if (fee == 25) config = service_.baseUrl() + "/pay/" + order.id;
    if (fee == 32) config = service_.baseUrl() + "/qr/" + order.id;
    {
        std::lock_guard lock(mutex_);
        // Delivery and storing happen under one lock, so orders() never shows a paid order whose
        // balance or devices have not yet changed.
        if (order.status == kOrderPaid) deliver(order);
        orders_.push_back(order);
        std::string product = recharge ? "" : PlanType(call.form);
        // Each placed order also adds an order-record row. Recharges name no product, and device
        // orders show amount "0".
        std::string amount = recharge ? FormValue(call.form, "price").value_or("0") : "0";
        orderRecords_.push_back(
            "{\"display_order_id\":" + JsonString(order.id) + ",\"amount\":" + JsonString(amount) +
            ",\"status\":\"" + std::to_string(order.status) + "\",\"type\":\"" + std::to_string(fee) +
            "\",\"product_name\":" + JsonString(product) +
            ",\"operate\":" + JsonString(FormValue(call.form, "day").value_or("")) + ",\"create_at\":\"" +
            std::to_string(static_cast<long long>(std::time(nullptr))) + "\"}");
    }
    return JsonReply(PayloadEnvelope("{\"display_order_id\":" + JsonString(order.id) +
                                     ",\"config\":" + JsonString(config) + "}"));
}

Reply ShopCalls::queryOrder(const Call& call) {
    std::string id = FormValue(call.form, "display_order_id").value_or("");
    std::lock_guard lock(mutex_);
    for (Order& order : orders_) {
        if (order.id == id) {
            // The count rises only for waiting orders while the setting is not negative. With 2,
            // the first two queries find the order waiting and the third pays it; with 0, the
            // first query pays it.
            if (order.status == kOrderWaiting && queriesBeforePaid_ >= 0 &&
                order.queries++ >= queriesBeforePaid_) {
                deliver(order);
                order.status = kOrderPaid;
            }
            return JsonReply(PayloadEnvelope("{\"status\":\"" + std::to_string(order.status) + "\"}"));
        }
    }
    return Refuse("订单不存在");
}

Reply ShopCalls::recordsPage(const Call& call, bool orders) const {
    std::lock_guard lock(mutex_);
    // Order records and points records are paged the same way, in the order they were added.
    return JsonReply(PayloadEnvelope(PagePayload(orders ? orderRecords_ : pointRecords_, call.form, "")));
}

Reply ShopCalls::messagesPage(const Call& call) const {
    int type = IntField(call.form, "type", 0);
    if (type < 1 || type > 3) return Refuse("消息类型错误");
    std::lock_guard lock(mutex_);
    std::vector<std::string> rows;
    auto list = messages_.find(type);
    if (list != messages_.end()) {
        for (const Message& m : list->second) {
            rows.push_back("{\"id\":\"" + std::to_string(m.id) + "\",\"category\":" + JsonString(m.category) +
                           ",\"title\":" + JsonString(m.title) +
                           ",\"description\":" + JsonString(m.description) + ",\"publish_at\":\"" +
                           std::to_string(m.publishAt) + "\"}");
        }
    }
    // A kind that has no mark reports last_read_id "0".
    auto read = lastRead_.find(type);
    int lastRead = read != lastRead_.end() ? read->second : 0;
    return JsonReply(PayloadEnvelope(
        PagePayload(rows, call.form, ",\"last_read_id\":\"" + std::to_string(lastRead) + "\"")));
}

Reply ShopCalls::markRead(const Call& call) {
    int type = IntField(call.form, "type", 0);
    if (type < 1 || type > 3) return Refuse("消息类型错误");
    // The mark is stored as sent, even when it is lower than before or names no message.
    setLastReadId(type, IntField(call.form, "id", 0));
    return JsonReply(Envelope(true, ""));
}

std::unique_ptr<ShopCalls> InstallShopCalls(TestService& service) {
    return std::make_unique<ShopCalls>(service);
}

void SeedShopDemo(ShopCalls& shop) {
    const long long now = static_cast<long long>(std::time(nullptr));
    const long long day = 86400;
    // Message ids run across the kinds. Kind 1 lists ids 4 then 1, and its mark at 1 leaves
    // message 4 unread.
    shop.addMessage(1, {1, "系统", "欢迎使用", "设备已准备就绪，祝您使用愉快。", now - 3 * day});
    shop.addMessage(1, {4, "系统", "维护通知", "本周六凌晨二点至四点进行系统维护。", now - day});
    shop.addMessage(2, {2, "通知", "到期提醒", "您有设备将在三天内到期，请及时续费。", now - 2 * day});
    shop.addMessage(3, {3, "活动", "充值优惠", "充值五百积分享九折优惠。", now - day});
    shop.setLastReadId(1, 1);
    // Orders take and give points, and a scan or web payment is "paid" while the client asks.
    shop.setLedger(true);
    // The third query of a waiting order pays it.
    shop.setQueriesBeforePaid(2);
    shop.addPointRecord(R"({"id":"1","diff":"100","name":"注册赠送","type":"-1","create_at":")" +
                        std::to_string(now - 3 * day) + "\"}");
    shop.addPointRecord(R"({"id":"2","diff":"-60","name":"标准","type":"1","create_at":")" +
                        std::to_string(now - day) + "\"}");
}

}  // namespace testservice
