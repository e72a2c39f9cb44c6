/*
 * Decides which pricing rules fit a cart, words what they give, and picks the one rule that
 * applies to the whole cart. That choice runs as a funnel: party and date checks, quantity and
 * amount limits, a check that the rule gives something, then ranking by priority, benefit and
 * name. The early steps protect the later ones, since the benefit and the final result read the
 * free item without testing for it.
 */
#include "pos-core/src/promotions.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

constexpr std::string_view kAllCustomerGroups = "All Customer Groups";

// Dates compare as text; a date-time counts by its date.
std::string_view date_of(std::string_view text) { return text.substr(0, 10); }

// An absent or blank kind sets no restriction; any other unlisted kind makes the rule fail instead
// of being ignored.
bool party_kind_known(const std::optional<std::string>& applicable_for) {
  if (!applicable_for) return true;
  const std::string_view kind = trim(*applicable_for);
  return kind.empty() || kind == "Customer" || kind == "Customer Group";
}

// Customer and group are tested whatever the kind says, and both must match when both are set. A
// sale without a customer fails a rule that names one. Groups compare by exact name, so a parent
// group does not match.
bool party_met(const CartContext& cart, const StoredPricingRule& rule) {
  if (!party_kind_known(rule.applicable_for)) return false;
  if (rule.customer && cart.customer != rule.customer) return false;
  return !rule.customer_group || *rule.customer_group == kAllCustomerGroups ||
         cart.customer_group == rule.customer_group;
}

// Both end dates count as valid days. The cut to ten characters matters on the first day:
// "2024-05-01 00:00:00" sorts after "2024-05-01" and would start the rule a day late.
bool dates_met(const CartContext& cart, const StoredPricingRule& rule) {
  const std::string_view today = cart.posting_date;
  if (rule.valid_from && date_of(*rule.valid_from) > today) return false;
  return !rule.valid_upto || date_of(*rule.valid_upto) >= today;
}

std::string free_item_text(const StoredPricingRule& rule, const CartContext& cart) {
  const bool transaction = rule.apply_on == PricingRuleApplyOn::transaction;
  const Decimal one = Decimal::from_int(1);
  const Decimal qty = rule.free_qty > Decimal{} ? rule.free_qty : one;
  // A recursive rule is worded by its step, not its minimum: with recurse_for 3, min_qty 6 and no
  // free_qty, a same-item line rule reads "Buy 3 get 1 free".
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

namespace {

const Decimal kHundred = Decimal::from_int(100);

// Both bounds are inclusive and a maximum of zero means no upper limit: with min 5 and max 0, 5
// and 500 pass while 4 fails.
bool within(const Decimal& value, const Decimal& min, const Decimal& max) {
  return value >= min && (max.is_zero() || value <= max);
}

// Special-price rules end at the last return, so they are not chosen for a whole cart. The
// free_item test must come before benefit, which dereferences it.
bool gives_something(const StoredPricingRule& rule) {
  if (rule.price_or_product_discount == PricingRuleKind::product) return rule.free_item.has_value();
  if (rule.rate_or_discount == RateOrDiscount::discount_percentage) return rule.discount_percentage > Decimal{};
  if (rule.rate_or_discount == RateOrDiscount::discount_amount) return rule.discount_amount > Decimal{};
  return false;
}

Decimal free_qty(const StoredPricingRule& rule) {
  return rule.free_qty > Decimal{} ? rule.free_qty : Decimal::from_int(1);
}

// Amounts stay far below the 28 digits where these could fail; a failure
// counts as no benefit rather than a wrong one.
Decimal benefit(const StoredPricingRule& rule, const CartContext& cart) {
  if (rule.price_or_product_discount == PricingRuleKind::product) {
    // An item without a price in the cart counts as worth nothing. With a price of 10, a rate of 4
    // and a free quantity of 2, the benefit is (10 - 4) * 2 = 12.
    const auto price = cart.item_prices.find(*rule.free_item);
    const Decimal charged = price == cart.item_prices.end() ? Decimal{} : price->second;
    const Decimal saved = charged.sub(rule.free_item_rate).value_or(Decimal{});
    if (saved.is_negative()) return Decimal{};
    return saved.mul(free_qty(rule)).value_or(Decimal{});
  }
  if (rule.rate_or_discount == RateOrDiscount::discount_amount) return rule.discount_amount;
  // Capped so that the discount cannot exceed the total; 10% of 250 is 250 * 10 / 100 = 25.
  const Decimal percentage = std::min(rule.discount_percentage, kHundred);
  const auto scaled = cart.total_amount.mul(percentage);
  return scaled ? scaled->div(kHundred).value_or(Decimal{}) : Decimal{};
}

}  // namespace

std::optional<TransactionPromotion> choose_transaction_rule(std::span<const StoredPricingRule> rules,
                                                            const CartContext& cart) {
  struct Candidate {
    const StoredPricingRule* rule;
    Decimal benefit;
  };
  std::vector<Candidate> candidates;
  for (const auto& rule : rules) {
    if (rule.apply_on != PricingRuleApplyOn::transaction || !rule_applies_to_cart(cart, rule)) continue;
    if (!within(cart.total_qty, rule.min_qty, rule.max_qty) || !within(cart.total_amount, rule.min_amt, rule.max_amt)) {
      continue;
    }
    // A rule whose computed benefit is zero still becomes a candidate and can win on priority. The
    // candidates point into the caller's rules, while the result holds copies.
    if (gives_something(rule)) candidates.push_back({&rule, benefit(rule, cart)});
  }
  // Must come before the searches below, which dereference what they find.
  if (candidates.empty()) return std::nullopt;

  const auto top = std::max_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
                     return a.rule->priority < b.rule->priority;
                   })->rule->priority;
  // With priorities 3, 3 and 1 only the first two stay, even if the third saves more. When the top
  // is below 1, priorities are ignored and all candidates compete on benefit.
  if (top >= 1) std::erase_if(candidates, [&](const Candidate& c) { return c.rule->priority != top; });
  // The comparison puts the better rule first, so the minimum is the winner: larger benefit, then
  // smaller name, then earlier position among the rules.
  const auto best = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.benefit != b.benefit) return a.benefit > b.benefit;
    return a.rule->name < b.rule->name;
  });

  const StoredPricingRule& rule = *best->rule;
  // The empty PercentOff only fills the variant until one of the branches below sets the real
  // benefit.
  TransactionPromotion out{rule.name, promotion_description(rule, cart), PercentOff{}};
  if (rule.price_or_product_discount == PricingRuleKind::product) {
    const Decimal rate = rule.free_item_rate.is_negative() ? Decimal{} : rule.free_item_rate;
    out.benefit = FreeItem{*rule.free_item, rule.free_item_uom, free_qty(rule), rate};
  } else if (rule.rate_or_discount == RateOrDiscount::discount_amount) {
    out.benefit = AmountOff{rule.discount_amount};
  } else {
    // Only percentage rules get here, as gives_something has dropped the other kinds; the cap
    // matches the one used for ranking.
    out.benefit = PercentOff{std::min(rule.discount_percentage, kHundred)};
  }
  return out;
}

}  // namespace pos
