/*
 * Checks and parses the digit texts typed on the buy page and picks a custom amount's discount
 * from the service's offers.
 */
#include "skydesk/ui/shopamounts.h"

#include <algorithm>
#include <limits>

#include "skydesk/service/helpers.h"

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

}  // namespace

bool IsValidAmountText(const std::wstring& text, AmountRule rule, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return false;
    if (!std::all_of(text.begin(), text.end(), IsDigit)) return false;
    // A leading zero passes only as "0" alone under AmountOrZero; "07" fails under both rules.
    if (text[0] != L'0') return true;
    return rule == AmountRule::AmountOrZero && text.size() == 1;
}

std::wstring ValidAmountPrefix(std::wstring text, AmountRule rule, size_t maxDigits) {
    while (!text.empty() && !IsValidAmountText(text, rule, maxDigits)) text.pop_back();
    return text;
}

std::optional<int64_t> ParseBoundedNumber(const std::wstring& text, int64_t max) {
    if (text.empty() || max < 0) return std::nullopt;
    int64_t value = 0;
    for (wchar_t c : text) {
        if (!IsDigit(c)) return std::nullopt;
        int64_t digit = c - L'0';
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

int32_t WholeAmount(const std::wstring& text) {
    // Takes the text up to the first point, or the whole text when there is none: "42.5" gives
    // "42". A text starting with a point gives an empty part, which parses to nothing and so gives
    // 0.
    std::wstring whole = text.substr(0, text.find(L'.'));
    return static_cast<int32_t>(ParseBoundedNumber(whole, std::numeric_limits<int32_t>::max()).value_or(0));
}

double AmountDiscount(const std::vector<RechargeOption>& offers, int64_t amount) {
    double discount = 1;
    bool found = false;
    for (const RechargeOption& offer : offers) {
        std::optional<int64_t> price =
            ParseBoundedNumber(offer.m_aText[2], std::numeric_limits<int64_t>::max());
        // An offer the service gave no discount has none to lend: it would make the points free.
        if (!price || *price > amount || offer.m_aText[4].empty()) continue;
        double d = WStringToDouble(offer.m_aText[4]);
        // The first qualifying offer sets the discount; later ones replace it only when lower.
        // With offers priced 100 at 0.9 and 500 at 0.8, an amount of 300 gets 0.9.
        if (!found || d < discount) discount = d;
        found = true;
    }
    return discount;
}
