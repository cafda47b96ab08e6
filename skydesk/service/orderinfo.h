#pragma once
// OrderInfo: the purchase in progress (the manager's m_order) and one row of the points or order
// records (m_vecOrders). The two uses fill different fields.

#include <cstdint>
#include <string>

// Payment ways of an order, one per pay button of the buy page; the same numbers name payment
// ways in the order records.
inline constexpr int32_t kFeeByPoints = 11;   // paid at once from the account's points
inline constexpr int32_t kFeeByWebPage = 25;  // the reply's "config" is a pay page address
inline constexpr int32_t kFeeByQrCode = 32;   // the reply's "config" is shown as a QR code

// What is being bought (m_nKind): the index of the goods page the pay button is on.
inline constexpr int32_t kOrderNewDevices = 0;
inline constexpr int32_t kOrderRecharge = 1;
inline constexpr int32_t kOrderRenewal = 2;

struct OrderInfo {
    // --- The purchase in progress ---
    int32_t m_nKind = kOrderNewDevices;
    double m_dUnitPrice = 0;
    std::wstring m_sPrice;   // recharge: the points amount, sent as "price"
    std::wstring m_sType;    // recharge: "1" an offer, "2" a custom amount; records: operation or payment way
    std::wstring m_sQrPath;  // QR payment: the path of the bitmap file
    std::wstring m_sPayUrl;  // web payment: the pay page address, always http or https
    int32_t m_nQuantity = 1;  // new devices: how many; renewal: the number of checked devices
    std::wstring m_sPlanType;
    int32_t m_nDays = 0;
    int32_t m_nFeeType = 0;
    std::wstring m_sOrderId;  // the reply's "display_order_id"; records: order or record id
    double m_dTotal = 0;
    // --- A records row ---
    std::wstring m_sAmount;
    std::wstring m_sStatus;
    std::wstring m_sName;
    std::wstring m_sTime;
};
