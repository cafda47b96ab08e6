#pragma once
// The numbers of the buy page: what the user may type as a quantity or a custom points amount,
// how a typed text becomes a number, and the prices worked out from the service's offers. Kept
// apart from the window so that every rule is one function with one answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "skydesk/service/rechargeoption.h"

// The longest quantity a user may type: 4 digits, at most 9,999 devices in one order. The
// quantity buttons stop there too, so the total can never leave the range of its numbers.
inline constexpr size_t kMaxQuantityDigits = 4;
inline constexpr int32_t kMaxQuantity = 9999;
// The longest custom points amount: 9 digits, below 10^9, so an amount always fits a 32-bit
// number and its total (amount × discount) stays exact in a double.
inline constexpr size_t kMaxAmountDigits = 9;

// Which texts an entry takes: a custom amount is a number without leading zero, or "0"; a
// quantity is a number without leading zero.
enum class AmountRule { AmountOrZero, Positive };

// Whether the whole text is valid under the rule, at most maxDigits long.
bool IsValidAmountText(const std::wstring& text, AmountRule rule, size_t maxDigits);

// The text with characters taken from its end until it is valid or empty (what the entry keeps
// of what was typed or pasted).
std::wstring ValidAmountPrefix(std::wstring text, AmountRule rule, size_t maxDigits);

// The value of a text of decimal digits when it is one and lies in [0, max]; nothing otherwise.
std::optional<int64_t> ParseBoundedNumber(const std::wstring& text, int64_t max);

// The whole part of a decimal amount as the service writes it ("42.5" → 42): the digits before
// any decimal point; 0 when there are none or they exceed 32 bits.
int32_t WholeAmount(const std::wstring& text);

// The discount of a custom amount: the smallest discount among the offers whose price is at most
// the amount (offers without a discount left out); 1 when there is none.
double AmountDiscount(const std::vector<RechargeOption>& offers, int64_t amount);
