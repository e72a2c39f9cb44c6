#pragma once

// The promotions engine: which pricing rules apply to a cart, the texts of
// what they give, and the one rule that applies to a whole cart.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/money.hpp"
#include "pos-core/src/records/pricing_rule.hpp"

namespace pos {

// What the promotions engine knows of the cart being priced.
struct CartContext {
  Decimal total_qty;
  Decimal total_amount;
  std::map<std::string, Decimal, std::less<>> item_prices;  // by item code, for this cart
  std::string posting_date;                                 // the business date, "YYYY-MM-DD"
  std::optional<std::string> customer;
  std::optional<std::string> customer_group;  // the customer's
  CurrencyRules currency;
};

// The checks that do not depend on a line: the rule is enabled, names a party
// kind the till knows, its customer and customer group (other than "All
// Customer Groups") are the sale's, today is within its dates, and a price
// rule says what it does.
bool rule_applies_to_cart(const CartContext& cart, const StoredPricingRule& rule);

// The text shown for the promotion a rule gives; empty for a price rule of no kind.
std::string promotion_description(const StoredPricingRule& rule, const CartContext& cart);

struct PercentOff {
  Decimal percentage;  // at most 100

  bool operator==(const PercentOff&) const = default;
};

struct AmountOff {
  Decimal amount;

  bool operator==(const AmountOff&) const = default;
};

struct FreeItem {
  std::string item_code;
  std::optional<std::string> uom;
  Decimal qty;   // above 0
  Decimal rate;  // not below 0

  bool operator==(const FreeItem&) const = default;
};

struct TransactionPromotion {
  std::string rule_name;
  std::string description;
  std::variant<PercentOff, AmountOff, FreeItem> benefit;

  bool operator==(const TransactionPromotion&) const = default;
};

// Among the "Transaction" rules that apply to the cart and whose limits it
// meets: the highest priority when it is at least 1, then the largest benefit
// for the cart, then the first name. None when no rule qualifies.
std::optional<TransactionPromotion> choose_transaction_rule(std::span<const StoredPricingRule> rules,
                                                            const CartContext& cart);

}  // namespace pos
