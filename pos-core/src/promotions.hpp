#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "pos-core/src/decimal.hpp"
#include "pos-core/src/records/pricing_rule.hpp"

namespace pos {

// What the promotions engine knows of the cart being priced.
struct CartContext {
  Decimal total_qty;
  Decimal total_amount;
  std::map<std::string, Decimal, std::less<>> item_prices;  // by item code, for this cart
  std::string posting_date;                                 // the business date, "YYYY-MM-DD"
  std::optional<std::string> customer;
  std::optional<std::string> customer_group;
  std::string price_list;
  std::string warehouse;
};

// The rule is enabled, valid on the cart's date, and any limit to a party,
// price list or warehouse is met. A limit the till cannot check (another
// party kind, a date that is no date) keeps the rule out.
bool rule_applies_to_cart(const CartContext& cart, const StoredPricingRule& rule);

// The text shown for the promotion a rule gives.
std::string promotion_description(const StoredPricingRule& rule);

}  // namespace pos
