// The buy page's number rules: what the quantity and the custom amount entries keep of a typed or
// pasted text, how a text becomes a number without wrapping, and the prices worked out from the
// service's offers.

#include "skydesk/ui/shopamounts.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Each case runs ValidAmountPrefix under one rule and digit limit. AmountOrZero keeps a lone
// leading zero and then stops, while Positive keeps nothing once the text starts with zero. The
// cases expect nine digits kept under kMaxAmountDigits and four under kMaxQuantityDigits.
TEST(ShopAmounts, EntriesKeepTheLongestValidStartOfWhatWasTyped) {
    struct Case {
        const wchar_t* typed;
        AmountRule rule;
        size_t maxDigits;
        const wchar_t* kept;
    };
    const Case cases[] = {
        {L"12a", AmountRule::AmountOrZero, kMaxAmountDigits, L"12"},
        {L"ab", AmountRule::AmountOrZero, kMaxAmountDigits, L""},
        {L"0", AmountRule::AmountOrZero, kMaxAmountDigits, L"0"},
        {L"05", AmountRule::AmountOrZero, kMaxAmountDigits, L"0"},
        {L"-5", AmountRule::AmountOrZero, kMaxAmountDigits, L""},
        {L"1.5", AmountRule::AmountOrZero, kMaxAmountDigits, L"1"},
        {L"１２", AmountRule::AmountOrZero, kMaxAmountDigits, L""},  // full-width digits are no digits
        {L"1234567890", AmountRule::AmountOrZero, kMaxAmountDigits, L"123456789"},
        {L"99999999999999999999", AmountRule::AmountOrZero, kMaxAmountDigits, L"999999999"},
        {L"12a", AmountRule::Positive, kMaxQuantityDigits, L"12"},
        {L"0", AmountRule::Positive, kMaxQuantityDigits, L""},
        {L"07", AmountRule::Positive, kMaxQuantityDigits, L""},
        {L"3", AmountRule::Positive, kMaxQuantityDigits, L"3"},
        {L"12345", AmountRule::Positive, kMaxQuantityDigits, L"1234"},
        {L"", AmountRule::Positive, kMaxQuantityDigits, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "typed \"" << c.typed << "\"");
        std::wstring kept = ValidAmountPrefix(c.typed, c.rule, c.maxDigits);
        EXPECT_EQ(kept, c.kept);
        // A non-empty prefix must also pass IsValidAmountText, so the two functions agree. An
        // empty result is skipped, since it is what any invalid start gives.
        if (!kept.empty()) {
            EXPECT_TRUE(IsValidAmountText(kept, c.rule, c.maxDigits));
        }
    }
}

// Anything above max, a sign, an exponent or empty text must give nullopt, never a wrapped or
// clamped value.
TEST(ShopAmounts, NumbersAreReadWithoutWrappingPastTheirLimit) {
    struct Case {
        const wchar_t* text;
        int64_t max;
        std::optional<int64_t> value;
    };
    // The limit is held in int64_t so that "2147483648" is checked as one past it inside the
    // case's own type.
    const int64_t i32 = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {L"0", i32, 0},
        {L"42", i32, 42},
        {L"2147483647", i32, i32},
        {L"2147483648", i32, std::nullopt},
        {L"99999999999999999999999", i32, std::nullopt},
        {L"9999", kMaxQuantity, 9999},
        {L"10000", kMaxQuantity, std::nullopt},
        {L"-1", i32, std::nullopt},
        {L"1e3", i32, std::nullopt},
        {L"", i32, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        EXPECT_EQ(ParseBoundedNumber(c.text, c.max), c.value);
    }
}

// WholeAmount keeps the digits before the point and gives 0 for unreadable text. It also gives 0
// for a whole part beyond int32_t, as "99999999999" shows.
TEST(ShopAmounts, APayAmountCountsWithItsWholePartOnly) {
    struct Case {
        const wchar_t* text;
        int32_t whole;
    };
    const Case cases[] = {
        {L"42.5", 42}, {L"90", 90}, {L"0.99", 0}, {L"", 0}, {L".5", 0}, {L"abc", 0}, {L"99999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        EXPECT_EQ(WholeAmount(c.text), c.whole);
    }
}

// The helper fills only slots 2 and 4 of m_aText. The cases below read them as the offer's
// threshold amount and its price factor.
RechargeOption Offer(const wchar_t* price, const wchar_t* discount) {
    RechargeOption offer;
    offer.m_aText[2] = price;
    offer.m_aText[4] = discount;
    return offer;
}

TEST(ShopAmounts, ACustomAmountTakesTheBestDiscountItReaches) {
    const std::vector<RechargeOption> offers = {Offer(L"100", L"0.9"), Offer(L"500", L"0.8")};
    struct Case {
        int64_t amount;
        double unitPrice;
    };
    // The best factor whose threshold the amount reaches wins. 600 reaches 500, so 600 × 0.8 =
    // 480. 300 reaches only 100, so 300 × 0.9 = 270. 50 reaches none and keeps factor 1.
    const Case cases[] = {{600, 480}, {500, 400}, {300, 270}, {100, 90}, {50, 50}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount);
        EXPECT_DOUBLE_EQ(static_cast<double>(c.amount) * AmountDiscount(offers, c.amount), c.unitPrice);
    }
    // An offer without a discount lends none: it does not make the points free.
    const std::vector<RechargeOption> partly = {Offer(L"100", L"0.9"), Offer(L"300", L"")};
    // The 300 offer has an empty discount and is passed over, so 400 keeps 0.9 from the 100 offer.
    // With no offers at all the factor stays 1.0.
    EXPECT_DOUBLE_EQ(AmountDiscount(partly, 400), 0.9);
    EXPECT_DOUBLE_EQ(AmountDiscount({}, 400), 1.0);
}

}  // namespace
