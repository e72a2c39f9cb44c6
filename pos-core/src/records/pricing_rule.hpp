#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

struct PricingRuleItemRow {
  std::string item_code;
  std::optional<std::string> uom;  // none: any unit

  bool operator==(const PricingRuleItemRow&) const = default;
};

// One pricing rule as the back office sends it in a pulled page.
struct PricingRuleRecord {
  std::string name;
  std::optional<std::string> title;
  bool disabled = false;
  std::int64_t priority = 0;
  std::string apply_on;
  std::vector<PricingRuleItemRow> items;
  std::vector<std::string> item_groups;
  std::vector<std::string> brands;
  bool mixed_conditions = false;
  bool is_cumulative = false;
  std::optional<std::string> applicable_for;
  std::optional<std::string> customer;
  std::optional<std::string> customer_group;
  Decimal min_qty;
  Decimal max_qty;
  Decimal min_amt;
  Decimal max_amt;
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_upto;
  std::string price_or_product_discount;
  std::optional<std::string> rate_or_discount;
  Decimal rate;
  Decimal discount_percentage;
  Decimal discount_amount;
  bool apply_discount_on_rate = false;
  bool apply_multiple_pricing_rules = false;
  std::optional<std::string> for_price_list;
  std::optional<std::string> warehouse;
  Decimal threshold_percentage;
  bool same_item = false;
  std::optional<std::string> free_item;
  Decimal free_qty;
  std::optional<std::string> free_item_uom;
  Decimal free_item_rate;
  bool round_free_qty = false;
  bool is_recursive = false;
  Decimal recurse_for;
  Decimal apply_recursion_over;
  std::optional<std::string> promotional_scheme;
  std::optional<std::string> rule_description;
  std::optional<std::string> modified;

  bool operator==(const PricingRuleRecord&) const = default;
};

// Names of `item_groups` and `brands`: texts trimmed, a child row object gives
// its first text member (keys in byte order) other than "name" and "uom";
// blanks and other elements are dropped. Not a list: empty. Never fails.
std::vector<std::string> pricing_rule_name_list(const JsonValue& value);

// null is empty; a list of row objects, every element kept in order.
JsonResult<std::vector<PricingRuleItemRow>> pricing_rule_item_rows(const JsonValue& value);

// Only `name` is required; unknown keys are ignored.
JsonResult<PricingRuleRecord> read_pricing_rule_record(const JsonValue& value);

enum class PricingRuleApplyOn : std::uint8_t { item_code, item_group, brand, transaction };
enum class PricingRuleKind : std::uint8_t { price, product };
enum class RateOrDiscount : std::uint8_t { rate, discount_percentage, discount_amount };

// A `pricing_rule` row as the promotions engine reads it; amounts in currency units.
struct StoredPricingRule {
  std::string name;
  std::optional<std::string> title;
  bool disabled = false;
  std::int64_t priority = 0;
  PricingRuleApplyOn apply_on = PricingRuleApplyOn::transaction;
  std::vector<PricingRuleItemRow> items;
  std::vector<std::string> item_groups;
  std::vector<std::string> brands;
  bool mixed_conditions = false;
  bool is_cumulative = false;
  std::optional<std::string> applicable_for;
  std::optional<std::string> customer;
  std::optional<std::string> customer_group;
  Decimal min_qty;
  Decimal max_qty;
  Decimal min_amt;
  Decimal max_amt;
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_upto;
  PricingRuleKind price_or_product_discount = PricingRuleKind::price;
  std::optional<RateOrDiscount> rate_or_discount;
  Decimal rate;
  Decimal discount_percentage;
  Decimal discount_amount;
  bool apply_discount_on_rate = false;
  bool apply_multiple_pricing_rules = false;
  std::optional<std::string> for_price_list;
  std::optional<std::string> warehouse;
  Decimal threshold_percentage;
  bool same_item = false;
  std::optional<std::string> free_item;
  Decimal free_qty;
  std::optional<std::string> free_item_uom;
  Decimal free_item_rate;
  bool round_free_qty = false;
  bool is_recursive = false;
  Decimal recurse_for;
  Decimal apply_recursion_over;
  std::optional<std::string> promotional_scheme;

  bool operator==(const StoredPricingRule&) const = default;
};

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

}  // namespace pos
