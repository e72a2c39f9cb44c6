#pragma once

// The promotions engine: which pricing rules apply to a cart and to each of
// its lines, what they give, the texts of what they give, and the one rule
// that applies to a whole cart.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/records/masters/pricing_rule.hpp"
#include "pos-core/src/records/sales/quoted_line.hpp"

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

// Whether weighing the rule reads the sale's customer or customer group: it
// names a customer, or a group other than "All Customer Groups".
bool rule_reads_party(const StoredPricingRule& rule);

// The text shown for the promotion a rule gives; empty for a price rule of no kind.
std::string promotion_description(const StoredPricingRule& rule, const CurrencyRules& currency);

// The promotion a rule gives as lines, receipts and stored invoices show it:
// titled by the rule's title, else its promotional scheme, else its name.
AppliedPromotion describe_promotion(const StoredPricingRule& rule, const CurrencyRules& currency);

// The promotions of the rules of that name (a free-item line shows its rule's).
std::vector<AppliedPromotion> promotions_of_rule(std::span<const StoredPricingRule> rules, std::string_view name,
                                                 const CurrencyRules& currency);

// Units of an item: the stock unit at 1 and each unit with a factor above 0.
using UnitFactors = std::map<std::string, Decimal>;

// Item group name -> its parent group.
using GroupParents = std::map<std::string, std::string, std::less<>>;

// The group, its parent, the parent's parent and so on, up to a group without
// parent, a name seen before, or 65 names.
std::vector<std::string> item_group_chain(const GroupParents& parents, std::string_view group);

// A priced line as the rules see it.
struct RuleCandidate {
  std::string item_code;
  std::string uom;
  std::optional<std::string> item_group;
  std::optional<std::string> brand;
  Decimal qty;                // in `uom`
  Decimal conversion_factor;  // stock units per `uom`
  Decimal rate;               // the price-list rate of `uom`
  Decimal amount;             // rate * qty
  UnitFactors units;
  bool manually_priced = false;  // a fixed or typed rate, or a discount of its own
};

// What the rules of a sale are weighed against.
struct PricingContext {
  CartContext sale;  // date, customer, customer group and currency
  std::optional<std::string> price_list;
  std::optional<std::string> warehouse;
  std::map<std::string, Decimal, std::less<>> free_item_rates;  // rule name -> price-list rate of its free item
  GroupParents group_parents;
};

// A rule that matches a line, with the unit its item entry named.
struct RuleMatch {
  std::optional<std::string> uom;
  const StoredPricingRule* rule = nullptr;
};

// The rules of that category (not Transaction) that apply to the sale, the
// profile's price list and warehouse, and the line's item, unit, group chain
// or brand. In rule order.
std::vector<RuleMatch> rules_matching_line(const PricingContext& context, std::span<const StoredPricingRule> rules,
                                           PricingRuleApplyOn category, const RuleCandidate& line);

// The match among `matches` for line `line` of `lines` whose quantity and
// amount limits the line (or the lines the rule sums) meets: the highest
// priority when at least 1, the profile's price list among percentage rules,
// the largest saving, then the first name. None when none passes.
std::optional<RuleMatch> choose_rule(const PricingContext& context, std::span<const RuleMatch> matches,
                                     std::span<const RuleCandidate> lines, std::size_t line);

// What the match saves on the line, for ranking matches.
Decimal rule_saving(const PricingContext& context, const RuleMatch& match, const RuleCandidate& line);

// The figures of a priced line that price rules set.
struct RuledLine {
  std::uint32_t line_no = 0;
  Decimal discount_percentage{};
  std::optional<Decimal> rate_override{};
  bool promotion_priced = false;
  std::vector<std::string> pricing_rules{};
  std::vector<AppliedPromotion> promotions{};
};

// An item a product rule gives because of line `source` (an index into the lines).
struct FreeItemGrant {
  std::size_t source = 0;
  std::string rule;
  std::string item_code;
  std::optional<std::string> uom;
  Decimal qty;   // above 0
  Decimal rate;  // charged for it

  bool operator==(const FreeItemGrant&) const = default;
};

// Appends the free-item line of a grant under that line number, or gives the
// note why the item cannot be given (and appends nothing).
using FreeItemLineMaker = std::function<Result<std::optional<std::string>>(const FreeItemGrant&, std::uint32_t)>;

// Applies the rules to the lines (`lines[i]` is candidate `candidates[i]`):
// sets their discounts, special rates and promotions, and makes a free-item
// line for each grant, numbered from `next_line_no` up. Gives the notes of
// items that could not be given, by the source's line number (the first note
// of a line stays). An error of `make_free_line` or arithmetic out of range
// ("amount out of range") ends it.
Result<std::map<std::uint32_t, std::string>> apply_pricing_rules(const PricingContext& context,
                                                                 std::span<const StoredPricingRule> rules,
                                                                 std::span<const RuleCandidate> candidates,
                                                                 std::span<RuledLine> lines, std::uint32_t next_line_no,
                                                                 const FreeItemLineMaker& make_free_line);

// The rules a stored invoice line names.
struct StoredLineRules {
  std::vector<std::string> pricing_rules;
  bool is_free_item = false;
};

struct LinePromotions {
  std::vector<AppliedPromotion> promotions;
  bool price_rule_exists = false;  // a rule of the line is still a price rule on items
};

// Each line's promotions from the rules still stored (`stored`): a rule no
// longer there is described by its name alone.
std::vector<LinePromotions> line_promotions(std::span<const StoredLineRules> lines,
                                            std::span<const StoredPricingRule> stored, const CurrencyRules& currency);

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
