#pragma once

// Reading stored `pricing_rule` rows back as rules for the promotions engine;
// each read runs on the caller's connection.

#include <cstdint>
#include <optional>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/pricing_rule.hpp"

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

}  // namespace pos
