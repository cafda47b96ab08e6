#pragma once
// The shop's offers as the client manager holds them: a points-recharge offer or a device plan
// (one record, two uses, different slots), and a coupon of the buy page.

#include <array>
#include <cstdint>
#include <map>
#include <string>

struct RechargeOption {
    // Slots by use (recharge offer / device plan):
    //   0  — / "type", the plan's name        1  — / "pix"
    //   2  "price", the points bought / "memory"
    //   3  pay amount, price × discount / —    4  "discount", as the service writes it / —
    //   5  — / "core"                         6  — / "desc", the line under the plan's name
    std::array<std::wstring, 7> m_aText;
    // A plan's price list: days → points that so many days of one device cost, ascending by days.
    std::map<int32_t, int32_t> m_mapPrice;
};

struct CouponInfo {
    int32_t m_nId = 0;     // not used by the page
    int32_t m_nValue = 0;  // taken off the total when the coupon is checked
    std::wstring m_sCouponPoints;
    int64_t m_llExpireMs = 0;  // milliseconds since 1970
};
