#include "pos-core/src/promotions.hpp"

#include <fmt/format.h>

#include <string_view>

#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

constexpr std::string_view kAllCustomerGroups = "All Customer Groups";

// Dates compare as text; a date-time counts by its date.
std::string_view date_of(std::string_view text) { return text.substr(0, 10); }

bool party_kind_known(const std::optional<std::string>& applicable_for) {
  if (!applicable_for) return true;
  const std::string_view kind = trim(*applicable_for);
  return kind.empty() || kind == "Customer" || kind == "Customer Group";
}

bool party_met(const CartContext& cart, const StoredPricingRule& rule) {
  if (!party_kind_known(rule.applicable_for)) return false;
  if (rule.customer && cart.customer != rule.customer) return false;
  return !rule.customer_group || *rule.customer_group == kAllCustomerGroups ||
         cart.customer_group == rule.customer_group;
}

bool dates_met(const CartContext& cart, const StoredPricingRule& rule) {
  const std::string_view today = cart.posting_date;
  if (rule.valid_from && date_of(*rule.valid_from) > today) return false;
  return !rule.valid_upto || date_of(*rule.valid_upto) >= today;
}

std::string free_item_text(const StoredPricingRule& rule, const CartContext& cart) {
  const bool transaction = rule.apply_on == PricingRuleApplyOn::transaction;
  const Decimal one = Decimal::from_int(1);
  const Decimal qty = rule.free_qty > Decimal{} ? rule.free_qty : one;
  const Decimal buy = !rule.is_recursive ? rule.min_qty : rule.recurse_for > Decimal{} ? rule.recurse_for : one;
  // A same-item rule on a line gives that line's item, which needs no naming.
  const std::string item = rule.free_item && (!rule.same_item || transaction) ? " " + *rule.free_item : "";
  const std::string rate = rule.free_item_rate > Decimal{}
                               ? fmt::format(" at {}", format_amount(rule.free_item_rate, cart.currency))
                               : std::string(" free");
  if (transaction || buy <= Decimal{}) return fmt::format("Get {}{}{}", qty.to_string(), item, rate);
  return fmt::format("Buy {} get {}{}{}", buy.to_string(), qty.to_string(), item, rate);
}

}  // namespace

bool rule_applies_to_cart(const CartContext& cart, const StoredPricingRule& rule) {
  if (rule.disabled || !party_met(cart, rule) || !dates_met(cart, rule)) return false;
  return rule.price_or_product_discount == PricingRuleKind::product || rule.rate_or_discount.has_value();
}

std::string promotion_description(const StoredPricingRule& rule, const CartContext& cart) {
  if (rule.price_or_product_discount == PricingRuleKind::product) return free_item_text(rule, cart);
  const bool transaction = rule.apply_on == PricingRuleApplyOn::transaction;
  if (!rule.rate_or_discount) return {};
  switch (*rule.rate_or_discount) {
    case RateOrDiscount::rate: return fmt::format("Special price {}", format_amount(rule.rate, cart.currency));
    case RateOrDiscount::discount_percentage:
      return fmt::format("{}% off{}", rule.discount_percentage.to_string(), transaction ? " the bill" : "");
    case RateOrDiscount::discount_amount:
      return fmt::format("{} off {}", format_amount(rule.discount_amount, cart.currency),
                         transaction ? "the bill" : "each");
  }
  return {};
}

}  // namespace pos
