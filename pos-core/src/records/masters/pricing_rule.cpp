/*
 * Reads one pricing rule from JSON, including the lists that say what it applies to. Groups and
 * brands may come as plain texts or as row objects, and both are flattened to names; item rows
 * keep their unit and go through a record reader instead. The name lists drop what they cannot
 * use, whereas the item rows can report an error that stops the rule from being read. Whether the
 * conditions make sense together is not checked here.
 */
#include "pos-core/src/records/masters/pricing_rule.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

namespace {

std::optional<std::string> name_of_element(const JsonValue& element) {
  // The result may be empty after trimming; the list builder drops it.
  if (element.is_string()) return std::string(trim(element.as_string()));
  if (!element.is_object()) return std::nullopt;
  const JsonValue::Member* first = nullptr;
  for (const auto& member : element.members()) {
    // The row's own "name" and its unit are passed over, so {"name": "r1", "item_group": "Drinks",
    // "uom": "Nos"} gives "Drinks".
    if (member.first == "name" || member.first == "uom" || !member.second.is_string()) continue;
    // Among several candidates the smallest key wins, which keeps the result independent of the
    // order the members came in: with "brand" and "apply" both texts, "apply" is taken. If the
    // winner's text is blank, the next key is not tried.
    if (first == nullptr || member.first < first->first) first = &member;
  }
  if (first == nullptr) return std::nullopt;
  return std::string(trim(first->second.as_string()));
}

JsonResult<PricingRuleItemRow> read_item_row(const JsonValue& value) {
  PricingRuleItemRow out;
  TRY(read_record(value, {.expecting = "struct PricingRuleItemRow"},
                  defaulted("item_code", out.item_code, lenient_text_or_empty), field("uom", out.uom, lenient_text)));
  return out;
}

}  // namespace

std::vector<std::string> pricing_rule_name_list(const JsonValue& value) {
  std::vector<std::string> names;
  // Null, a lone text or an object gives no names and no error.
  if (!value.is_array()) return names;
  for (const JsonValue& element : value.items()) {
    auto name = name_of_element(element);
    // Order and duplicates are kept: [" A ", "", 5, {"brand": "A"}] gives "A" twice.
    if (name && !name->empty()) names.push_back(std::move(*name));
  }
  return names;
}

JsonResult<std::vector<PricingRuleItemRow>> pricing_rule_item_rows(const JsonValue& value) {
  return null_as_empty_list(value, read_item_row);
}

JsonResult<PricingRuleRecord> read_pricing_rule_record(const JsonValue& value) {
  PricingRuleRecord r;
  // Absent limits, rates and quantities all become 0, so a maximum of 0 cannot be told from one
  // that was not sent. The texts that choose how the rule works, such as `apply_on` and
  // `rate_or_discount`, are taken as they come, with no check against known values.
  TRY(read_record(
      value, {.expecting = "struct PricingRuleRecord"}, field("name", r.name, lenient_text_or_empty),
      field("title", r.title, lenient_text), defaulted("disabled", r.disabled, lenient_flag),
      defaulted("priority", r.priority, lenient_integer_or_zero),
      defaulted("apply_on", r.apply_on, lenient_text_or_empty), defaulted("items", r.items, pricing_rule_item_rows),
      defaulted("item_groups", r.item_groups, pricing_rule_name_list),
      defaulted("brands", r.brands, pricing_rule_name_list),
      defaulted("mixed_conditions", r.mixed_conditions, lenient_flag),
      defaulted("is_cumulative", r.is_cumulative, lenient_flag),
      field("applicable_for", r.applicable_for, lenient_text), field("customer", r.customer, lenient_text),
      field("customer_group", r.customer_group, lenient_text), defaulted("min_qty", r.min_qty, decimal_or_zero),
      defaulted("max_qty", r.max_qty, decimal_or_zero), defaulted("min_amt", r.min_amt, decimal_or_zero),
      defaulted("max_amt", r.max_amt, decimal_or_zero), field("valid_from", r.valid_from, lenient_text),
      field("valid_upto", r.valid_upto, lenient_text),
      defaulted("price_or_product_discount", r.price_or_product_discount, lenient_text_or_empty),
      field("rate_or_discount", r.rate_or_discount, lenient_text), defaulted("rate", r.rate, decimal_or_zero),
      defaulted("discount_percentage", r.discount_percentage, decimal_or_zero),
      defaulted("discount_amount", r.discount_amount, decimal_or_zero),
      defaulted("apply_discount_on_rate", r.apply_discount_on_rate, lenient_flag),
      defaulted("apply_multiple_pricing_rules", r.apply_multiple_pricing_rules, lenient_flag),
      field("for_price_list", r.for_price_list, lenient_text), field("warehouse", r.warehouse, lenient_text),
      defaulted("threshold_percentage", r.threshold_percentage, decimal_or_zero),
      defaulted("same_item", r.same_item, lenient_flag), field("free_item", r.free_item, lenient_text),
      defaulted("free_qty", r.free_qty, decimal_or_zero), field("free_item_uom", r.free_item_uom, lenient_text),
      defaulted("free_item_rate", r.free_item_rate, decimal_or_zero),
      defaulted("round_free_qty", r.round_free_qty, lenient_flag),
      defaulted("is_recursive", r.is_recursive, lenient_flag), defaulted("recurse_for", r.recurse_for, decimal_or_zero),
      defaulted("apply_recursion_over", r.apply_recursion_over, decimal_or_zero),
      field("promotional_scheme", r.promotional_scheme, lenient_text),
      field("rule_description", r.rule_description, lenient_text), field("modified", r.modified, lenient_text)));
  return r;
}

}  // namespace pos
