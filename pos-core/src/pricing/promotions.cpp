/*
 * Decides which promotional pricing rules a cart earns and turns them into prices, free items and
 * display texts. The bill as a whole takes one rule, picked by choose_transaction_rule. Lines go
 * through apply_pricing_rules, which first collects and filters the rules of every line, then
 * folds the price rules of each into one discount and gathers free items as grants for the
 * caller's line maker. Figures that only rank or filter rules fall back to 0 when arithmetic
 * fails, while those that set a line's price or a granted quantity return the error. Matches point
 * into the caller's rules, which must outlive them.
 */
#include "pos-core/src/pricing/promotions.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"

namespace pos {

namespace {

// A rule naming this group counts as having no group condition; party_met and rule_reads_party
// must agree on that.
constexpr std::string_view kAllCustomerGroups = "All Customer Groups";

// Dates compare as text; a date-time counts by its date.
std::string_view date_of(std::string_view text) { return text.substr(0, 10); }

// No kind, or a blank one, puts no condition on the party. With a kind not listed here the rule
// applies to nobody rather than to everybody.
bool party_kind_known(const std::optional<std::string>& applicable_for) {
  if (!applicable_for) return true;
  const std::string_view kind = trim(*applicable_for);
  return kind.empty() || kind == "Customer" || kind == "Customer Group";
}

// Customer and group are both tested whatever applicable_for says, so a rule that sets both needs
// both to match.
bool party_met(const CartContext& cart, const StoredPricingRule& rule) {
  if (!party_kind_known(rule.applicable_for)) return false;
  if (rule.customer && cart.customer != rule.customer) return false;
  return !rule.customer_group || *rule.customer_group == kAllCustomerGroups ||
         cart.customer_group == rule.customer_group;
}

// Both ends are inclusive and a missing end is open. The posting date is compared whole, so it has
// to be a bare date of ten characters for the last day to count.
bool dates_met(const CartContext& cart, const StoredPricingRule& rule) {
  const std::string_view today = cart.posting_date;
  if (rule.valid_from && date_of(*rule.valid_from) > today) return false;
  return !rule.valid_upto || date_of(*rule.valid_upto) >= today;
}

std::string free_item_text(const StoredPricingRule& rule, const CurrencyRules& currency) {
  const bool transaction = rule.apply_on == PricingRuleApplyOn::transaction;
  const Decimal one = Decimal::from_int(1);
  const Decimal qty = rule.free_qty > Decimal{} ? rule.free_qty : one;
  // A recursive rule repeats every recurse_for units, so that is the quantity to buy, with 1 when
  // none is set; other rules show their minimum. With min_qty 3 and one free unit of the same item
  // the text reads "Buy 3 get 1 free".
  const Decimal buy = !rule.is_recursive ? rule.min_qty : rule.recurse_for > Decimal{} ? rule.recurse_for : one;
  // A same-item rule on a line gives that line's item, which needs no naming.
  const std::string item = rule.free_item && (!rule.same_item || transaction) ? " " + *rule.free_item : "";
  const std::string rate = rule.free_item_rate > Decimal{}
                               ? fmt::format(" at {}", format_amount(rule.free_item_rate, currency))
                               : std::string(" free");
  if (transaction || buy <= Decimal{}) return fmt::format("Get {}{}{}", qty.to_string(), item, rate);
  return fmt::format("Buy {} get {}{}{}", buy.to_string(), qty.to_string(), item, rate);
}

}  // namespace

// True when the answer of party_met can differ from one customer to another. The applicable_for
// text is left out because its test gives the same result for every cart.
bool rule_reads_party(const StoredPricingRule& rule) {
  return rule.customer || (rule.customer_group && *rule.customer_group != kAllCustomerGroups);
}

// The conditions that do not depend on a line, shared by the bill and the line paths. Quantity and
// amount limits are left to the callers. A price rule that names no kind of discount is refused
// here.
bool rule_applies_to_cart(const CartContext& cart, const StoredPricingRule& rule) {
  if (rule.disabled || !party_met(cart, rule) || !dates_met(cart, rule)) return false;
  return rule.price_or_product_discount == PricingRuleKind::product || rule.rate_or_discount.has_value();
}

// The same discount reads differently by scope: 10 percent gives "10% off" on a line and "10% off
// the bill" on a transaction rule. A price rule without a kind of discount gives the empty text.
std::string promotion_description(const StoredPricingRule& rule, const CurrencyRules& currency) {
  if (rule.price_or_product_discount == PricingRuleKind::product) return free_item_text(rule, currency);
  const bool transaction = rule.apply_on == PricingRuleApplyOn::transaction;
  if (!rule.rate_or_discount) return {};
  switch (*rule.rate_or_discount) {
    case RateOrDiscount::rate: return fmt::format("Special price {}", format_amount(rule.rate, currency));
    case RateOrDiscount::discount_percentage:
      return fmt::format("{}% off{}", rule.discount_percentage.to_string(), transaction ? " the bill" : "");
    case RateOrDiscount::discount_amount:
      return fmt::format("{} off {}", format_amount(rule.discount_amount, currency), transaction ? "the bill" : "each");
  }
  return {};
}

namespace {

const Decimal kHundred = Decimal::from_int(100);

// A maximum of 0 means no upper limit: with min 5 and max 0, both 5 and 500 pass and 4 does not.
bool within(const Decimal& value, const Decimal& min, const Decimal& max) {
  return value >= min && (max.is_zero() || value <= max);
}

// Keeps out bill rules without effect, among them special rates, which have no meaning for a whole
// bill. It also guarantees that a product rule has a free_item, which benefit and
// choose_transaction_rule dereference without a test.
bool gives_something(const StoredPricingRule& rule) {
  if (rule.price_or_product_discount == PricingRuleKind::product) return rule.free_item.has_value();
  if (rule.rate_or_discount == RateOrDiscount::discount_percentage) return rule.discount_percentage > Decimal{};
  if (rule.rate_or_discount == RateOrDiscount::discount_amount) return rule.discount_amount > Decimal{};
  return false;
}

// An unset or negative quantity counts as one unit, the same fallback free_item_text uses, so that
// text and grant agree.
Decimal free_qty(const StoredPricingRule& rule) {
  return rule.free_qty > Decimal{} ? rule.free_qty : Decimal::from_int(1);
}

// Amounts stay far below the 28 digits where these could fail; a failure
// counts as no benefit rather than a wrong one.
Decimal benefit(const StoredPricingRule& rule, const CartContext& cart) {
  // A free item is worth its cart price less what is still charged for it: price 12, charge 2 and
  // quantity 3 give 30. An item without a cart price counts as worth 0.
  if (rule.price_or_product_discount == PricingRuleKind::product) {
    const auto price = cart.item_prices.find(*rule.free_item);
    const Decimal charged = price == cart.item_prices.end() ? Decimal{} : price->second;
    const Decimal saved = charged.sub(rule.free_item_rate).value_or(Decimal{});
    if (saved.is_negative()) return Decimal{};
    return saved.mul(free_qty(rule)).value_or(Decimal{});
  }
  if (rule.rate_or_discount == RateOrDiscount::discount_amount) return rule.discount_amount;
  // Capped so that the benefit cannot pass the total. 15 percent of 200 is 200 * 15 / 100 = 30,
  // which makes it comparable with a money discount.
  const Decimal percentage = std::min(rule.discount_percentage, kHundred);
  const auto scaled = cart.total_amount.mul(percentage);
  return scaled ? scaled->div(kHundred).value_or(Decimal{}) : Decimal{};
}

}  // namespace

// Filters the transaction rules by cart conditions, limits and effect, then narrows by priority
// and picks the largest benefit. Gives nothing when no rule is left.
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
    if (gives_something(rule)) candidates.push_back({&rule, benefit(rule, cart)});
  }
  if (candidates.empty()) return std::nullopt;

  // Needs at least one candidate, hence the return above. The priority is copied out as a value
  // because the erase below would invalidate an iterator.
  const auto top = std::max_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
                     return a.rule->priority < b.rule->priority;
                   })->rule->priority;
  // A priority below 1 means unranked. Priorities 0, 2 and 2 leave the two rules at 2, while 0 and
  // 0 both stay and compete by benefit alone.
  if (top >= 1) std::erase_if(candidates, [&](const Candidate& c) { return c.rule->priority != top; });
  // The comparison puts the larger benefit first, so the minimum is the best rule. Equal benefits
  // go to the name that sorts first, which keeps the choice independent of the order of the rules.
  const auto best = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.benefit != b.benefit) return a.benefit > b.benefit;
    return a.rule->name < b.rule->name;
  });

  const StoredPricingRule& rule = *best->rule;
  TransactionPromotion out{rule.name, promotion_description(rule, cart.currency), PercentOff{}};
  if (rule.price_or_product_discount == PricingRuleKind::product) {
    // A negative charge is taken as 0, so a free item never adds a negative line amount.
    const Decimal rate = rule.free_item_rate.is_negative() ? Decimal{} : rule.free_item_rate;
    out.benefit = FreeItem{*rule.free_item, rule.free_item_uom, free_qty(rule), rate};
  } else if (rule.rate_or_discount == RateOrDiscount::discount_amount) {
    out.benefit = AmountOff{rule.discount_amount};
  } else {
    out.benefit = PercentOff{std::min(rule.discount_percentage, kHundred)};
  }
  return out;
}

// The title falls back to the scheme and then to the rule's name; an empty text counts as missing
// at each step.
AppliedPromotion describe_promotion(const StoredPricingRule& rule, const CurrencyRules& currency) {
  const auto named = [](const std::optional<std::string>& text) { return text && !text->empty(); };
  return AppliedPromotion{
      .rule = rule.name,
      .title = named(rule.title)                ? *rule.title
               : named(rule.promotional_scheme) ? *rule.promotional_scheme
                                                : rule.name,
      .kind =
          rule.price_or_product_discount == PricingRuleKind::product ? PromotionKind::free_item : PromotionKind::price,
      .description = promotion_description(rule, currency),
  };
}

// Gives an empty list for an unknown name and one entry per rule when several share it.
std::vector<AppliedPromotion> promotions_of_rule(std::span<const StoredPricingRule> rules, std::string_view name,
                                                 const CurrencyRules& currency) {
  std::vector<AppliedPromotion> out;
  for (const auto& rule : rules) {
    if (rule.name == name) out.push_back(describe_promotion(rule, currency));
  }
  return out;
}

// The chain starts with the group itself, known or not, and climbs to its ancestors. It ends at a
// group without a parent, at one already in the chain, or at 65 names, so parents that form a loop
// still terminate: A under B under A gives A, B.
std::vector<std::string> item_group_chain(const GroupParents& parents, std::string_view group) {
  constexpr std::size_t kMaxDepth = 65;
  std::vector<std::string> chain{std::string(group)};
  while (chain.size() < kMaxDepth) {
    const auto parent = parents.find(chain.back());
    if (parent == parents.end() || std::ranges::find(chain, parent->second) != chain.end()) break;
    chain.push_back(parent->second);
  }
  return chain;
}

namespace {

const Decimal kOne = Decimal::from_int(1);

// A rule on a parent group also covers lines in its subgroups, as the line's whole chain is
// compared with the rule's groups. A line without a group matches none.
bool in_group_chain(const PricingContext& context, const std::optional<std::string>& group,
                    const std::vector<std::string>& groups) {
  if (!group) return false;
  const auto chain = item_group_chain(context.group_parents, *group);
  return std::ranges::any_of(chain,
                             [&](const std::string& name) { return std::ranges::find(groups, name) != groups.end(); });
}

bool brand_listed(const std::optional<std::string>& brand, const std::vector<std::string>& brands) {
  return brand && std::ranges::find(brands, *brand) != brands.end();
}

// Does the rule cover this line by its apply_on, for summing mixed conditions?
bool covers(const PricingContext& context, const StoredPricingRule& rule, const RuleCandidate& line) {
  switch (rule.apply_on) {
    case PricingRuleApplyOn::item_code:
      // The unit is ignored here, unlike in rules_matching_line, so a line in a unit the rule does
      // not name still adds to the mixed sums.
      return std::ranges::any_of(rule.items, [&](const auto& item) { return item.item_code == line.item_code; });
    case PricingRuleApplyOn::item_group: return in_group_chain(context, line.item_group, rule.item_groups);
    case PricingRuleApplyOn::brand: return brand_listed(line.brand, rule.brands);
    case PricingRuleApplyOn::transaction: return false;
  }
  return false;
}

// Decides which lines a cumulative rule sums with the priced one. Groups are compared directly,
// without their ancestors, so two subgroups of one parent stay apart. The address comparison works
// because both references come from the same span.
bool same_kind_of_line(const StoredPricingRule& rule, const RuleCandidate& a, const RuleCandidate& b) {
  switch (rule.apply_on) {
    case PricingRuleApplyOn::item_code: return a.item_code == b.item_code;
    case PricingRuleApplyOn::item_group: return a.item_group == b.item_group;
    case PricingRuleApplyOn::brand: return a.brand == b.brand;
    case PricingRuleApplyOn::transaction: return &a == &b;
  }
  return false;
}

// The limits only rank and filter rules; figures past the decimal range
// count as 0 there rather than failing the cart.
Decimal or_zero(std::expected<Decimal, DecimalError> value) { return value.value_or(Decimal{}); }

// Limits are tested in stock units: 2 boxes with a factor of 12 count as 24.
Decimal stock_qty(const RuleCandidate& line) { return or_zero(line.qty.mul(line.conversion_factor)); }

Decimal unit_factor(const RuleMatch& match, const RuleCandidate& line) {
  if (!match.uom) return kOne;
  const auto factor = line.units.find(*match.uom);
  return factor == line.units.end() ? kOne : factor->second;
}

// Quantity limits are scaled to stock units: a minimum of 2 boxes of 12 becomes 24. A match from
// rules_matching_line carries the line's unit or none, so its amount limits keep their stored
// value. A maximum of 0 stays 0 when scaled and still means no limit.
bool passes_limits(const RuleMatch& match, const RuleCandidate& line, const Decimal& qty, const Decimal& amount) {
  const StoredPricingRule& rule = *match.rule;
  const Decimal f = unit_factor(match, line);
  const Decimal g = match.uom == line.uom ? kOne : f;
  return within(qty, or_zero(rule.min_qty.mul(f)), or_zero(rule.max_qty.mul(f))) &&
         within(amount, or_zero(rule.min_amt.mul(g)), or_zero(rule.max_amt.mul(g)));
}

// A special rate is set per named unit; in another unit it scales by the line's factor.
Decimal rate_in_line_unit(const RuleMatch& match, const RuleCandidate& line) {
  // A match without a unit prices the stock unit, so on a line sold in boxes of 12 a rate of 5
  // becomes 60.
  if (match.uom == line.uom) return match.rule->rate;
  return or_zero(match.rule->rate.mul(line.conversion_factor));
}

}  // namespace

// Gives at most one match per rule, in the order of the rules, and does not test limits;
// choose_rule does that. The matches hold pointers into `rules`.
std::vector<RuleMatch> rules_matching_line(const PricingContext& context, std::span<const StoredPricingRule> rules,
                                           PricingRuleApplyOn category, const RuleCandidate& line) {
  std::vector<RuleMatch> out;
  if (category == PricingRuleApplyOn::transaction) return out;
  for (const auto& rule : rules) {
    if (rule.apply_on != category || !rule_applies_to_cart(context.sale, rule)) continue;
    if (rule.for_price_list && rule.for_price_list != context.price_list) continue;
    if (rule.warehouse && rule.warehouse != context.warehouse) continue;
    switch (category) {
      case PricingRuleApplyOn::item_code: {
        const auto entry = [&](auto&& wanted) {
          return std::ranges::find_if(rule.items, [&](const PricingRuleItemRow& item) {
            return item.item_code == line.item_code && wanted(item.uom);
          });
        };
        // A row for the line's own unit wins over a row without a unit, and rows for other units
        // alone give no match. The unit stored in the match later decides how limits and a special
        // rate are scaled.
        if (const auto own = entry([&](const auto& uom) { return uom == line.uom; }); own != rule.items.end()) {
          out.push_back({line.uom, &rule});
        } else if (entry([](const auto& uom) { return !uom; }) != rule.items.end()) {
          out.push_back({std::nullopt, &rule});
        }
        break;
      }
      case PricingRuleApplyOn::item_group:
        if (in_group_chain(context, line.item_group, rule.item_groups)) out.push_back({std::nullopt, &rule});
        break;
      case PricingRuleApplyOn::brand:
        if (brand_listed(line.brand, rule.brands)) out.push_back({std::nullopt, &rule});
        break;
      case PricingRuleApplyOn::transaction: break;
    }
  }
  return out;
}

// Estimates what a rule saves on this line, for ranking only; the real price comes from
// apply_price_rule and settle_price. A free item counts with its plain quantity, without
// recursion.
Decimal rule_saving(const PricingContext& context, const RuleMatch& match, const RuleCandidate& line) {
  const StoredPricingRule& rule = *match.rule;
  if (rule.price_or_product_discount == PricingRuleKind::product) {
    Decimal worth;
    // The same item in its stock unit is worth the line's rate divided by the factor: 24 for a box
    // of 12 gives 2. Other free items take the rate the context keeps under the rule's name, or 0
    // without one.
    if (rule.same_item && !rule.free_item_uom) {
      if (!line.rate.is_zero() && !line.conversion_factor.is_zero())
        worth = or_zero(line.rate.div(line.conversion_factor));
    } else if (const auto kept = context.free_item_rates.find(rule.name); kept != context.free_item_rates.end()) {
      worth = kept->second;
    }
    const Decimal saved = std::max(Decimal{}, or_zero(worth.sub(rule.free_item_rate)));
    return or_zero(saved.mul(free_qty(rule)));
  }
  Decimal per_unit;
  switch (rule.rate_or_discount.value_or(RateOrDiscount::rate)) {
    case RateOrDiscount::discount_percentage:
      per_unit = or_zero(or_zero(line.rate.mul(rule.discount_percentage)).div(kHundred));
      break;
    case RateOrDiscount::discount_amount: per_unit = rule.discount_amount; break;
    // A special rate of 40 on a line at 50 saves 10 per unit. One above the line's rate ranks as
    // saving 0 but can still be chosen. A rule without a kind also lands here and saves nothing.
    case RateOrDiscount::rate:
      if (rule.rate_or_discount && rule.rate > Decimal{}) {
        per_unit = std::max(Decimal{}, or_zero(line.rate.sub(rate_in_line_unit(match, line))));
      }
      break;
  }
  return or_zero(per_unit.mul(line.qty));
}

std::optional<RuleMatch> choose_rule(const PricingContext& context, std::span<const RuleMatch> matches,
                                     std::span<const RuleCandidate> lines, std::size_t line) {
  if (matches.empty()) return std::nullopt;
  const RuleCandidate& own = lines[line];
  Decimal qty = stock_qty(own);
  Decimal amount = own.amount;
  // The flags of the first match decide which sums all matches are tested against, so the order
  // made by collected_matches matters. Mixed conditions take precedence over cumulative ones.
  const StoredPricingRule& first = *matches.front().rule;
  if (first.mixed_conditions || first.is_cumulative) {
    Decimal sum_qty;
    Decimal sum_amount;
    for (const auto& other : lines) {
      const bool counted =
          first.mixed_conditions ? covers(context, first, other) : same_kind_of_line(first, own, other);
      if (!counted) continue;
      sum_qty = or_zero(sum_qty.add(stock_qty(other)));
      sum_amount = or_zero(sum_amount.add(other.amount));
    }
    // Two lines of 3 and 4 units together pass a minimum of 6 that neither reaches alone. When
    // both sums are 0 the line's own figures stand.
    if (!sum_qty.is_zero() || !sum_amount.is_zero()) {
      qty = sum_qty;
      amount = sum_amount;
    }
  }

  std::vector<RuleMatch> passing;
  for (const auto& match : matches) {
    if (passes_limits(match, own, qty, amount)) passing.push_back(match);
  }
  if (passing.empty()) return std::nullopt;

  const auto top = std::ranges::max(passing, {}, [](const RuleMatch& m) { return m.rule->priority; }).rule->priority;
  if (top >= 1) std::erase_if(passing, [&](const RuleMatch& m) { return m.rule->priority != top; });
  const auto percentage = [](const RuleMatch& m) {
    return m.rule->price_or_product_discount == PricingRuleKind::price &&
           m.rule->rate_or_discount == RateOrDiscount::discount_percentage;
  };
  const auto on_price_list = [&](const RuleMatch& m) {
    return m.rule->for_price_list && m.rule->for_price_list == context.price_list;
  };
  // Among percentage rules alone, one made for the current price list beats the general ones even
  // if they save more: 5 percent for the list wins over 20 percent in general.
  if (passing.size() > 1 && std::ranges::all_of(passing, percentage) && std::ranges::any_of(passing, on_price_list)) {
    std::erase_if(passing, [&](const RuleMatch& m) { return !on_price_list(m); });
  }

  // Each saving is computed once before comparing, on the line's own quantity even when the limits
  // used sums. Ties go to the name that sorts first.
  std::vector<std::pair<Decimal, RuleMatch>> ranked;
  for (const auto& match : passing) ranked.emplace_back(rule_saving(context, match, own), match);
  return std::ranges::min(ranked,
                          [](const auto& a, const auto& b) {
                            if (a.first != b.first) return a.first > b.first;
                            return a.second.rule->name < b.second.rule->name;
                          })
      .second;
}

namespace {

// The rules collected for a line, category by category, before choosing.
std::vector<RuleMatch> collected_matches(const PricingContext& context, std::span<const StoredPricingRule> rules,
                                         const RuleCandidate& line) {
  std::vector<RuleMatch> out;
  for (const auto category :
       {PricingRuleApplyOn::item_code, PricingRuleApplyOn::item_group, PricingRuleApplyOn::brand}) {
    auto found = rules_matching_line(context, rules, category, line);
    std::ranges::sort(found, [](const RuleMatch& a, const RuleMatch& b) {
      if (a.rule->priority != b.rule->priority) return a.rule->priority > b.rule->priority;
      return a.rule->name > b.rule->name;
    });
    out.insert(out.end(), found.begin(), found.end());
    // An unranked rule that excludes others ends the search, so an item rule beats a group rule
    // and a group rule beats a brand rule. When the first rule has a priority of 1 or more the
    // later categories are still collected, since they may hold a higher one.
    const bool single =
        std::ranges::any_of(out, [](const RuleMatch& m) { return !m.rule->apply_multiple_pricing_rules; });
    if (!out.empty() && out.front().rule->priority < 1 && single) break;
  }
  return out;
}

// The rules applied to the line, in the order they apply.
std::vector<RuleMatch> kept_matches(const PricingContext& context, std::span<const StoredPricingRule> rules,
                                    std::span<const RuleCandidate> lines, std::size_t line) {
  const auto matches = collected_matches(context, rules, lines[line]);
  if (matches.empty()) return {};
  // A single rule that does not allow others makes the line take just one of all its matches.
  if (!std::ranges::all_of(matches, [](const RuleMatch& m) { return m.rule->apply_multiple_pricing_rules; })) {
    const auto chosen = choose_rule(context, matches, lines, line);
    return chosen ? std::vector<RuleMatch>{*chosen} : std::vector<RuleMatch>{};
  }
  std::vector<RuleMatch> kept;
  for (const auto& match : matches) {
    // With a single match choose_rule acts as a plain limit test, and each rule is tested with its
    // own mixed or cumulative flags.
    if (choose_rule(context, std::span(&match, 1), lines, line)) kept.push_back(match);
  }
  // The highest priority applies last.
  std::ranges::stable_sort(kept, {}, [](const RuleMatch& m) { return std::max<std::int64_t>(m.rule->priority, 1); });
  return kept;
}

Result<std::optional<FreeItemGrant>> grant_of(const StoredPricingRule& rule, std::size_t source,
                                              std::span<const RuleCandidate> lines,
                                              const std::vector<std::vector<RuleMatch>>& kept) {
  if (!rule.same_item && !rule.free_item) return std::nullopt;
  const RuleCandidate& line = lines[source];
  Decimal qty = free_qty(rule);
  // Sums the lines of this item that kept the rule, then grants once per full step over the
  // threshold. With a total of 7, a threshold of 1, a step of 2 and one free unit, 6 / 2 gives 3.
  if (rule.is_recursive) {
    Decimal total;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].item_code != line.item_code) continue;
      if (std::ranges::any_of(kept[i], [&](const RuleMatch& m) { return m.rule == &rule; })) {
        TRY_ASSIGN(total, amount_in_range(total.add(lines[i].qty)));
      }
    }
    TRY_ASSIGN(const Decimal over, amount_in_range(total.sub(rule.apply_recursion_over)));
    if (over > Decimal{}) {
      const Decimal step = rule.recurse_for > Decimal{} ? rule.recurse_for : kOne;
      TRY_ASSIGN(const Decimal times, amount_in_range(over.div(step)));
      TRY_ASSIGN(const Decimal given, amount_in_range(times.trunc_dp(0).mul(qty)));
      qty = given.round_dp(6);
    }
  }
  // Reached with 0 when the excess is less than one step: 1 over a step of 2 truncates to 0.
  if (qty <= Decimal{}) return std::nullopt;
  return FreeItemGrant{
      .source = source,
      .rule = rule.name,
      .item_code = rule.same_item ? line.item_code : *rule.free_item,
      .uom = rule.free_item_uom,
      .qty = qty,
      .rate = rule.free_item_rate,
  };
}

// The running discount of a line while its price rules apply.
struct RunningPrice {
  // Stays between 0 and 100, as each addition is clamped.
  Decimal percentage;
  // Money off per unit, taken after the percentage.
  Decimal amount;
  std::optional<Decimal> special_rate;
  // Stays false while no rule has changed the price, in which case the line's price fields are
  // left untouched.
  bool applied = false;
};

Result<void> apply_price_rule(const RuleMatch& match, const RuleCandidate& line, std::uint32_t precision,
                              RunningPrice& running) {
  const StoredPricingRule& rule = *match.rule;
  if (!rule.rate_or_discount) return {};
  switch (*rule.rate_or_discount) {
    case RateOrDiscount::discount_percentage: {
      Decimal added = rule.discount_percentage;
      // Compounds on what is left instead of adding up: 20 percent after 10 gives 90 * 20 / 100 =
      // 18, so 28 in all rather than 30.
      if (rule.apply_discount_on_rate && running.percentage > Decimal{}) {
        TRY_ASSIGN(const Decimal left, amount_in_range(kHundred.sub(running.percentage)));
        TRY_ASSIGN(const Decimal scaled, amount_in_range(left.mul(rule.discount_percentage)));
        TRY_ASSIGN(added, amount_in_range(scaled.div(kHundred)));
      }
      TRY_ASSIGN(const Decimal sum, amount_in_range(running.percentage.add(added)));
      running.percentage = std::clamp(sum, Decimal{}, kHundred);
      break;
    }
    case RateOrDiscount::discount_amount: {
      TRY_ASSIGN(running.amount, amount_in_range(running.amount.add(std::max(rule.discount_amount, Decimal{}))));
      break;
    }
    case RateOrDiscount::rate: {
      if (rule.rate <= Decimal{}) return {};
      Decimal special = rule.rate;
      if (match.uom != line.uom) {
        TRY_ASSIGN(special, amount_in_range(rule.rate.mul(line.conversion_factor)));
      }
      // A special rate replaces the percentages gathered so far but keeps the money amount. Since
      // kept_matches puts the highest priority last, its special rate is the one that stands.
      running.special_rate = special.round_dp(precision);
      running.percentage = Decimal{};
      break;
    }
  }
  running.applied = true;
  return {};
}

Result<void> settle_price(const RunningPrice& running, const RuleCandidate& line, std::uint32_t precision,
                          RuledLine& out) {
  // Without a money amount the line keeps its percentage, next to a special rate if there is one.
  // With one, everything is folded into a single unit rate and the percentage is cleared so that
  // it is not taken twice: 100 less 10 percent less 5 gives 85.
  if (running.amount.is_zero()) {
    out.discount_percentage = running.percentage;
    if (running.special_rate) out.rate_override = running.special_rate;
  } else {
    const Decimal base = running.special_rate.value_or(line.rate);
    TRY_ASSIGN(const Decimal off, amount_in_range(running.percentage.div(kHundred)));
    TRY_ASSIGN(const Decimal kept, amount_in_range(kOne.sub(off)));
    TRY_ASSIGN(const Decimal discounted, amount_in_range(base.mul(kept)));
    TRY_ASSIGN(const Decimal rate, amount_in_range(discounted.sub(running.amount)));
    // A discount larger than the price gives zero at the currency's precision, never a negative
    // rate.
    out.rate_override = rate.is_negative() ? *Decimal::from_minor_units(0, precision) : rate.round_dp(precision);
    out.discount_percentage = Decimal{};
  }
  out.promotion_priced = true;
  return {};
}

}  // namespace

// candidates[i] describes lines[i], so `lines` must be at least as long. An error stops the work
// with earlier lines already changed; the lines are complete only on success. The result maps line
// numbers to the notes of the line maker.
Result<std::map<std::uint32_t, std::string>> apply_pricing_rules(const PricingContext& context,
                                                                 std::span<const StoredPricingRule> rules,
                                                                 std::span<const RuleCandidate> candidates,
                                                                 std::span<RuledLine> lines, std::uint32_t next_line_no,
                                                                 const FreeItemLineMaker& make_free_line) {
  const std::uint32_t precision = context.sale.currency.precision;
  std::vector<std::vector<RuleMatch>> kept;
  kept.reserve(candidates.size());
  // Every line's rules are settled before any grant is made, because a recursive grant reads the
  // kept rules of the other lines.
  for (std::size_t i = 0; i < candidates.size(); ++i) kept.push_back(kept_matches(context, rules, candidates, i));

  std::vector<FreeItemGrant> grants;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (kept[i].empty()) continue;
    const RuleCandidate& line = candidates[i];
    RunningPrice running;
    std::vector<std::string> names;
    std::vector<AppliedPromotion> promotions;
    for (const auto& match : kept[i]) {
      const StoredPricingRule& rule = *match.rule;
      if (rule.price_or_product_discount == PricingRuleKind::product) {
        TRY_ASSIGN(auto grant, grant_of(rule, i, candidates, kept));
        if (grant) {
          // One rule gives one grant per item, however many lines earned it. The later grant
          // replaces the earlier in its place, so the last such line becomes the source and a
          // recursive total is not granted twice.
          const auto earlier = std::ranges::find_if(
              grants, [&](const FreeItemGrant& g) { return g.rule == grant->rule && g.item_code == grant->item_code; });
          if (earlier != grants.end()) {
            *earlier = std::move(*grant);
          } else {
            grants.push_back(std::move(*grant));
          }
        }
      } else if (line.manually_priced) {
        // A price the cashier set stands; the rule is not shown as applied.
        continue;
      } else {
        TRY(apply_price_rule(match, line, precision, running));
      }
      names.push_back(rule.name);
      promotions.push_back(describe_promotion(rule, context.sale.currency));
    }
    // Settled after all rules of the line, so money amounts come off after percentages whatever
    // order the rules had.
    if (running.applied) TRY(settle_price(running, line, precision, lines[i]));
    if (!names.empty()) {
      lines[i].pricing_rules = std::move(names);
      lines[i].promotions = std::move(promotions);
    }
  }

  std::map<std::uint32_t, std::string> notes;
  std::uint32_t line_no = next_line_no;
  for (const auto& grant : grants) {
    TRY_ASSIGN(auto note, make_free_line(grant, line_no));
    // A note leaves the line number free for the next grant; only without one does the number
    // advance. When two grants of the same source line give notes, the first is kept.
    if (note) {
      notes.emplace(lines[grant.source].line_no, std::move(*note));
    } else {
      ++line_no;
    }
  }
  return notes;
}

// Gives one result per line in the same order, so that callers can pair them by index.
std::vector<LinePromotions> line_promotions(std::span<const StoredLineRules> lines,
                                            std::span<const StoredPricingRule> stored, const CurrencyRules& currency) {
  std::vector<LinePromotions> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    LinePromotions promotions;
    for (const auto& name : line.pricing_rules) {
      const auto rule = std::ranges::find(stored, name, &StoredPricingRule::name);
      // A rule not found in `stored` is still shown, under its bare name; the line's free-item
      // flag stands in for the rule's kind.
      if (rule == stored.end()) {
        promotions.promotions.push_back(AppliedPromotion{
            .rule = name,
            .title = name,
            .kind = line.is_free_item ? PromotionKind::free_item : PromotionKind::price,
            .description = {},
        });
        continue;
      }
      promotions.promotions.push_back(describe_promotion(*rule, currency));
      // Set only by a known price rule on lines; free-item rules, bill rules and names not found
      // leave it unset.
      if (rule->price_or_product_discount == PricingRuleKind::price &&
          rule->apply_on != PricingRuleApplyOn::transaction) {
        promotions.price_rule_exists = true;
      }
    }
    out.push_back(std::move(promotions));
  }
  return out;
}

}  // namespace pos
