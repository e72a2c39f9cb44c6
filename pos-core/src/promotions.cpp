#include "pos-core/src/promotions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "pos-core/src/text.hpp"

namespace pos {

namespace {

// "YYYY-MM-DD" at the start of a back-office date or date-time text.
std::optional<std::string_view> date_part(std::string_view text) {
  text = trim(text);
  if (text.size() < 10) return std::nullopt;
  text = text.substr(0, 10);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return std::nullopt;
  }
  return text;
}

bool limit_met(const std::optional<std::string>& limit, std::string_view actual) {
  return !limit || *limit == actual;
}

bool party_met(const CartContext& cart, const StoredPricingRule& rule) {
  if (!rule.applicable_for) return true;
  if (*rule.applicable_for == "Customer") return rule.customer && cart.customer == rule.customer;
  if (*rule.applicable_for == "Customer Group") {
    return rule.customer_group && cart.customer_group == rule.customer_group;
  }
  return false;
}

std::string joined(const std::vector<std::string>& names) { return fmt::format("{}", fmt::join(names, ", ")); }

std::string target(const StoredPricingRule& rule) {
  switch (rule.apply_on) {
    case PricingRuleApplyOn::item_code: {
      std::vector<std::string> codes;
      for (const auto& item : rule.items) codes.push_back(item.item_code);
      return joined(codes);
    }
    case PricingRuleApplyOn::item_group: return joined(rule.item_groups);
    case PricingRuleApplyOn::brand: return joined(rule.brands);
    case PricingRuleApplyOn::transaction: return {};
  }
  return {};
}

}  // namespace

bool rule_applies_to_cart(const CartContext& cart, const StoredPricingRule& rule) {
  if (rule.disabled) return false;
  const auto today = date_part(cart.posting_date);
  if (rule.valid_from) {
    const auto from = date_part(*rule.valid_from);
    if (!from || !today || *today < *from) return false;
  }
  if (rule.valid_upto) {
    const auto upto = date_part(*rule.valid_upto);
    if (!upto || !today || *today > *upto) return false;
  }
  return party_met(cart, rule) && limit_met(rule.for_price_list, cart.price_list) &&
         limit_met(rule.warehouse, cart.warehouse);
}

std::string promotion_description(const StoredPricingRule& rule) {
  const auto number = [](const Decimal& value) { return value.to_normalized_string(); };
  const std::string on = target(rule);
  if (rule.price_or_product_discount == PricingRuleKind::product) {
    const Decimal qty = rule.free_qty > Decimal{} ? rule.free_qty : Decimal::from_int(1);
    const std::string item = rule.same_item || !rule.free_item ? std::string() : " " + *rule.free_item;
    const std::string at = rule.free_item_rate > Decimal{} ? fmt::format(" at {}", number(rule.free_item_rate)) : "";
    if (rule.min_qty > Decimal{}) return fmt::format("Buy {} get {}{}{}", number(rule.min_qty), number(qty), item, at);
    return fmt::format("Get {}{}{}", number(qty), item, at);
  }
  switch (rule.rate_or_discount.value_or(RateOrDiscount::rate)) {
    case RateOrDiscount::rate: return fmt::format("Special price {}", number(rule.rate));
    case RateOrDiscount::discount_percentage:
      // Shown as applied: never more than the whole price.
      return fmt::format("{}% off{}", number(std::min(rule.discount_percentage, Decimal::from_int(100))),
                         on.empty() ? "" : " " + on);
    case RateOrDiscount::discount_amount:
      return fmt::format("{} off {}", number(rule.discount_amount), on.empty() ? rule.title.value_or(rule.name) : on);
  }
  return {};
}

}  // namespace pos
