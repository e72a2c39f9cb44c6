#pragma once

// Reading stored `pricing_rule` rows back as rules for the promotions engine,
// with the item groups, free-item rates and item units that pricing by them
// needs; each read runs on the caller's connection.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/pricing/promotions.hpp"
#include "pos-core/src/records/masters/pricing_rule.hpp"
#include "pos-core/src/repo/catalog.hpp"

namespace pos {

// The columns read_pricing_rule_row expects, in its order, for
// "SELECT {} FROM pricing_rule ...".
inline constexpr std::string_view kPricingRuleColumns =
    "name, title, disabled, priority, apply_on, items_json, item_groups_json, brands_json, mixed_conditions, "
    "is_cumulative, applicable_for, customer, customer_group, min_qty, max_qty, min_amt_minor, max_amt_minor, "
    "valid_from, valid_upto, price_or_product_discount, rate_or_discount, rate_minor, discount_percentage, "
    "discount_amount_minor, apply_discount_on_rate, apply_multiple_pricing_rules, for_price_list, warehouse, "
    "threshold_percentage, same_item, free_item, free_qty, free_item_uom, free_item_rate_minor, round_free_qty, "
    "is_recursive, recurse_for, apply_recursion_over, promotional_scheme";

// None when the row's `apply_on` or `price_or_product_discount` is no known
// kind. Unreadable JSON lists read as empty and unreadable decimals as 0;
// only a column of the wrong storage type fails ("database error: {}").
// `precision` (0..28) is the one the amounts were stored with.
Result<std::optional<StoredPricingRule>> read_pricing_rule_row(const Row& row, std::uint32_t precision);

// Each item group's parent, by group name; root groups are left out.
Result<GroupParents> load_item_group_parents(Connection& connection);

// The enabled rules by name, and what pricing lines by them needs.
struct EnabledRules {
  std::vector<StoredPricingRule> rules;
  GroupParents group_parents;                                   // loaded only when a rule applies on Item Group
  std::map<std::string, Decimal, std::less<>> free_item_rates;  // rule name -> its free item's price-list rate
};

// Reads the enabled rules at the currency's precision; a product rule's free
// item, when it exists, is priced in the rule's free unit (else its stock
// unit) on `today` ("%Y-%m-%d").
Result<EnabledRules> load_enabled_rules(Connection& connection, const CurrencyRules& currency, std::string_view today);

// What pricing reads of the rules and the catalogue (rules, item groups,
// items, their units and prices) was read under: the version moves with
// every change of those tables, in the changing transaction, to a new random
// value, so that a rolled-back change leaves none that could come back; the
// schema version moves when a table is made again without its triggers.
// Values kept in memory serve exactly while it stays the same.
struct PricingVersion {
  std::string version;
  std::int64_t schema_version = 0;

  bool operator==(const PricingVersion&) const = default;
};

// None when the version row is missing: nothing may be kept then.
Result<std::optional<PricingVersion>> pricing_version(Connection& connection);

// What a value kept from those tables was read under: the pricing version,
// the currency and precision it was read at, and the day.
struct PricingKey {
  PricingVersion version;
  std::string currency;
  std::uint32_t precision = 0;
  std::string today;

  bool matches(const PricingVersion& now, std::string_view currency_now, std::uint32_t precision_now,
               std::string_view today_now) const {
    return version == now && currency == currency_now && precision == precision_now && today == today_now;
  }
};

// The same rules, kept for the connection while the pricing version (moved by
// every change of the tables they are read from), the schema, the currency
// and the day are the same; loaded again and kept otherwise. `version` is the
// one read before anything else the caller reads under it; none keeps nothing.
Result<std::shared_ptr<const EnabledRules>> kept_enabled_rules(Connection& connection, const CurrencyRules& currency,
                                                               std::string_view today,
                                                               const std::optional<PricingVersion>& version);

// A priced line to build a rule candidate from.
struct CandidateLine {
  const ItemRow* item = nullptr;
  std::string uom;
  Decimal qty;
  Decimal conversion_factor;
  Decimal rate;  // price-list rate of `uom`
  bool manually_priced = false;
};

// Each item's units, by item code.
using ItemUnits = std::map<std::string, UnitFactors, std::less<>>;

// One candidate per line, with the item's group, brand and units; amount is rate * qty.
Result<std::vector<RuleCandidate>> pricing_candidates(Connection& connection, std::span<const CandidateLine> lines);
// The same, reading only the units of items `units` does not hold yet, and
// keeping them there: the caller keeps them while the catalogue stays as it was.
Result<std::vector<RuleCandidate>> pricing_candidates(Connection& connection, std::span<const CandidateLine> lines,
                                                      ItemUnits& units);

// The promotions of the lines of a stored invoice, from the rules they name
// as they are stored now (read 200 names at a time).
Result<std::vector<LinePromotions>> load_line_promotions(Connection& connection, std::span<const StoredLineRules> lines,
                                                         const CurrencyRules& currency);

}  // namespace pos
