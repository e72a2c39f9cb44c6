#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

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

}  // namespace pos
