#pragma once
// The service's shop calls: recharge offers, device plans, orders (new devices, renewals, points
// recharges) with their states, the points and order records, and the user's messages of the
// three kinds with their read marks. Everything is kept in memory; a test changes it through
// the methods below, and "pays" an order with pay().

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/service/testservice.h"

namespace testservice {

// Order states as the service numbers them.
inline constexpr int kOrderRequestFailed = 11;
inline constexpr int kOrderWaiting = 12;
inline constexpr int kOrderProcessing = 13;
inline constexpr int kOrderPaid = 14;
inline constexpr int kOrderRefunded = 15;

class ShopCalls {
public:
    // One order as the service took it.
    struct Order {
        std::string id;
        std::string path;  // the call that placed it
        FormFields form;   // its fields, escapes undone
        std::string user;
        int status = kOrderWaiting;
        int queries = 0;  // state queries answered so far
    };

    // One service message.
    struct Message {
        int id = 0;
        std::string category, title, description;  // UTF-8
        long long publishAt = 0;                   // seconds since 1970
    };

    explicit ShopCalls(TestService& service);

    // The payloads of the offers and the plans (JSON texts); the defaults are a small shop.
    void setRechargeArgs(std::string payloadJson);
    void setPlans(std::string payloadJson);

    std::vector<Order> orders() const;
    // The order is paid: its state becomes 14 (and, with the ledger on, what it bought is
    // delivered). False when there is no such order.
    bool pay(const std::string& id);
    void setOrderStatus(const std::string& id, int status);
    // A waiting order is paid when it is queried after this many queries that found it waiting
    // (the user pays while the client keeps asking); -1 (the default): only pay() pays.
    void setQueriesBeforePaid(int queries);
    // The ledger: with it on, a points order needs and takes the user's balance (refused with
    // "积分不足" when short), a paid points recharge adds to it, bought devices join the user's
    // device list (named after the plan) and renewed devices gain their days. Off by default.
    void setLedger(bool on);

    // Rows of the two records lists, each a JSON object text, in the order they are listed.
    void addPointRecord(std::string objectJson);
    void addOrderRecord(std::string objectJson);

    // Messages of a kind (1, 2 or 3), listed newest first.
    void addMessage(int type, Message message);
    void setLastReadId(int type, int id);
    // No messages of any kind, and every read mark back to 0.
    void clearMessages();
    int lastReadId(int type) const;

private:
    Reply rechargeArgs() const;
    Reply buyList() const;
    Reply placeOrder(const Call& call);
    Reply queryOrder(const Call& call);
    // What a paid order delivers, with the ledger on; called with mutex_ held, once per order.
    void deliver(const Order& order);
    // Points of `days` of the plan named `type`, from the plans on sale; nothing when unknown.
    std::optional<long long> planPoints(const std::string& type, int days) const;
    Reply recordsPage(const Call& call, bool orders) const;
    Reply messagesPage(const Call& call) const;
    Reply markRead(const Call& call);

    TestService& service_;
    mutable std::mutex mutex_;
    std::string rechargeArgs_;
    std::string plans_;
    std::vector<Order> orders_;
    int nextOrder_ = 1;
    int nextDevice_ = 1;
    int queriesBeforePaid_ = -1;
    bool ledger_ = false;
    std::vector<std::string> pointRecords_;
    std::vector<std::string> orderRecords_;
    std::map<int, std::vector<Message>> messages_;
    std::map<int, int> lastRead_;
};

// Installs the shop calls on the service; the service keeps the object.
std::unique_ptr<ShopCalls> InstallShopCalls(TestService& service);

// The demo's messages of every kind and a few points records.
void SeedShopDemo(ShopCalls& shop);

}  // namespace testservice
