#pragma once

// Pricing rules: the record a pulled page carries and the rule as stored,
// which share their terms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

struct PricingRuleItemRow {
  std::string item_code;
  std::optional<std::string> uom;  // none: any unit

  bool operator==(const PricingRuleItemRow&) const = default;
};

// What a rule asks of a sale and gives it, alike in a pulled page and a
// stored row.
struct PricingRuleTerms {
  std::optional<std::string> title;
  bool disabled = false;
  std::int64_t priority = 0;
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

  bool operator==(const PricingRuleTerms&) const = default;
};

// One pricing rule as the back office sends it in a pulled page: its kinds
// as the texts sent.
struct PricingRuleRecord : PricingRuleTerms {
  std::string name;
  std::string apply_on;
  std::string price_or_product_discount;
  std::optional<std::string> rate_or_discount;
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
struct StoredPricingRule : PricingRuleTerms {
  std::string name;
  PricingRuleApplyOn apply_on = PricingRuleApplyOn::transaction;
  PricingRuleKind price_or_product_discount = PricingRuleKind::price;
  std::optional<RateOrDiscount> rate_or_discount;

  bool operator==(const StoredPricingRule&) const = default;
};

}  // namespace pos
