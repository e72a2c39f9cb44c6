/*
 * Reads pricing rules from two sources: the JSON object of a pulled page, and a row of the
 * `pricing_rule` table. The page reader is lenient and keeps the rule's kinds as plain text, so an
 * unknown kind passes there. The row reader turns those texts into enum values, and there an
 * unknown main kind makes the rule drop out as none. Both paths read item rows with the same
 * function, while name lists have a separate, stricter reader for stored text. Row columns are
 * found by position, so the select list must be kPricingRuleColumns.
 */
#include "pos-core/src/records/pricing_rule.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"

namespace pos {

namespace {

// The smallest key wins, not the first one sent, so the result does not depend on member order:
// {"uom": "Box", "item_group": "Drinks", "name": "r1"} gives "Drinks". Non-text members are passed
// over, but a blank text is not: if the smallest key holds blanks, the result is an empty string
// and later keys are not tried.
std::optional<std::string> name_of_element(const JsonValue& element) {
  if (element.is_string()) return std::string(trim(element.as_string()));
  if (!element.is_object()) return std::nullopt;
  const JsonValue::Member* first = nullptr;
  for (const auto& member : element.members()) {
    if (member.first == "name" || member.first == "uom" || !member.second.is_string()) continue;
    if (first == nullptr || member.first < first->first) first = &member;
  }
  if (first == nullptr) return std::nullopt;
  return std::string(trim(first->second.as_string()));
}

// A row without `item_code` still reads, with an empty code; a missing `uom` stays none.
JsonResult<PricingRuleItemRow> read_item_row(const JsonValue& value) {
  PricingRuleItemRow out;
  TRY(read_record(value, {.expecting = "struct PricingRuleItemRow"},
                  defaulted("item_code", out.item_code, lenient_text_or_empty), field("uom", out.uom, lenient_text)));
  return out;
}

// The position of the matching name becomes the enum value, so `names` must list the texts in the
// order of E's enumerators, which must count up from 0. "Brand" is at index 2 of kApplyOnNames and
// gives PricingRuleApplyOn::brand. Outer blanks are ignored, but letter case counts.
template <class E, std::size_t N>
std::optional<E> match_kind(std::string_view text, const std::array<std::string_view, N>& names) {
  text = trim(text);
  const auto at = std::find(names.begin(), names.end(), text);
  if (at == names.end()) return std::nullopt;
  return static_cast<E>(at - names.begin());
}

// These three arrays follow the enumerator order of PricingRuleApplyOn, PricingRuleKind and
// RateOrDiscount; reordering one side alone would silently change what a stored text means.
constexpr std::array<std::string_view, 4> kApplyOnNames = {"Item Code", "Item Group", "Brand", "Transaction"};
constexpr std::array<std::string_view, 2> kKindNames = {"Price", "Product"};
constexpr std::array<std::string_view, 3> kRateOrDiscountNames = {"Rate", "Discount Percentage", "Discount Amount"};

// Column positions in kPricingRuleColumns.
enum Column : int {
  // Counting starts at 0, so kApplyOn is 4, the fifth column. A column added to or moved in
  // kPricingRuleColumns needs the same change here, or the columns after it are read into the
  // wrong fields.
  kName, kTitle, kDisabled, kPriority, kApplyOn, kItems, kItemGroups, kBrands, kMixedConditions, kIsCumulative,
  kApplicableFor, kCustomer, kCustomerGroup, kMinQty, kMaxQty, kMinAmt, kMaxAmt, kValidFrom, kValidUpto,
  kPriceOrProduct, kRateOrDiscount, kRate, kDiscountPercentage, kDiscountAmount, kApplyDiscountOnRate,
  kApplyMultiple, kForPriceList, kWarehouse, kThresholdPercentage, kSameItem, kFreeItem, kFreeQty, kFreeItemUom,
  kFreeItemRate, kRoundFreeQty, kIsRecursive, kRecurseFor, kApplyRecursionOver, kPromotionalScheme,
};

// One element that read_string refuses empties the whole list, whereas pricing_rule_name_list
// drops just the bad element. Names are not trimmed again here.
std::vector<std::string> stored_texts(const std::string& json) {
  auto read = read_json_text(json, [](const JsonValue& value) { return read_list(value, read_string); });
  return read ? std::move(*read) : std::vector<std::string>{};
}

// Quantities and percentages are stored as decimal text, unlike amounts, which are integers in
// minor units.
Decimal stored_decimal(const std::string& text) { return Decimal::parse(text).value_or(Decimal{}); }

}  // namespace

std::vector<std::string> pricing_rule_name_list(const JsonValue& value) {
  std::vector<std::string> names;
  if (!value.is_array()) return names;
  for (const JsonValue& element : value.items()) {
    auto name = name_of_element(element);
    // Order and duplicates are kept: ["Drinks ", "", 7, "Drinks"] gives "Drinks" twice.
    if (name && !name->empty()) names.push_back(std::move(*name));
  }
  return names;
}

// Serves as the reader of the page's `items` and of the stored items_json, so a change here
// affects both.
JsonResult<std::vector<PricingRuleItemRow>> pricing_rule_item_rows(const JsonValue& value) {
  return null_as_empty_list(value, read_item_row);
}

JsonResult<PricingRuleRecord> read_pricing_rule_record(const JsonValue& value) {
  PricingRuleRecord r;
  // `apply_on` and the other kinds are not checked against the known names, so an unknown one does
  // not fail the record. Missing flags stay false, missing numbers 0 and missing optional texts
  // none.
  TRY(read_record(
      value, {.expecting = "struct PricingRuleRecord"}, field("name", r.name, lenient_text_or_empty),
      field("title", r.title, lenient_text), defaulted("disabled", r.disabled, lenient_flag),
      defaulted("priority", r.priority, lenient_integer_or_zero),
      defaulted("apply_on", r.apply_on, lenient_text_or_empty),
      defaulted("items", r.items, pricing_rule_item_rows),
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
      defaulted("is_recursive", r.is_recursive, lenient_flag),
      defaulted("recurse_for", r.recurse_for, decimal_or_zero),
      defaulted("apply_recursion_over", r.apply_recursion_over, decimal_or_zero),
      field("promotional_scheme", r.promotional_scheme, lenient_text),
      field("rule_description", r.rule_description, lenient_text), field("modified", r.modified, lenient_text)));
  return r;
}

Result<std::optional<StoredPricingRule>> read_pricing_rule_row(const Row& row, std::uint32_t precision) {
  return sqlite_guarded([&]() -> Result<std::optional<StoredPricingRule>> {
    const auto apply_on = match_kind<PricingRuleApplyOn>(row.get<std::string>(kApplyOn), kApplyOnNames);
    const auto kind = match_kind<PricingRuleKind>(row.get<std::string>(kPriceOrProduct), kKindNames);
    // None here is a success, not an error, so a caller can skip the rule and go on. The test
    // comes before the other columns are read, so a wrong storage type in one of those does not
    // fail a row that is dropped anyway.
    if (!apply_on || !kind) return std::nullopt;

    // The clamp keeps the scale within what Decimal accepts, which the unchecked dereference in
    // `amount` relies on. With 2 places, a stored 1250 becomes 12.50.
    const std::uint32_t places = std::min(precision, Decimal::kMaxScale);
    // An int64 at 28 places or fewer always fits the coefficient.
    const auto amount = [&](int column) { return *Decimal::from_minor_units(row.get<std::int64_t>(column), places); };
    const auto decimal = [&](int column) { return stored_decimal(row.get<std::string>(column)); };
    const auto text = [&](int column) { return row.get<std::optional<std::string>>(column); };
    const auto flag = [&](int column) { return row.get<bool>(column); };

    StoredPricingRule r;
    r.apply_on = *apply_on;
    r.price_or_product_discount = *kind;
    // On a failed read `items` keeps its empty default and the rule is still returned.
    auto items = read_json_text(row.get<std::string>(kItems), pricing_rule_item_rows);
    if (items) r.items = std::move(*items);
    r.name = row.get<std::string>(kName);
    r.title = text(kTitle);
    r.disabled = flag(kDisabled);
    r.priority = row.get<std::int64_t>(kPriority);
    r.item_groups = stored_texts(row.get<std::string>(kItemGroups));
    r.brands = stored_texts(row.get<std::string>(kBrands));
    r.mixed_conditions = flag(kMixedConditions);
    r.is_cumulative = flag(kIsCumulative);
    r.applicable_for = text(kApplicableFor);
    r.customer = text(kCustomer);
    r.customer_group = text(kCustomerGroup);
    r.min_qty = decimal(kMinQty);
    r.max_qty = decimal(kMaxQty);
    r.min_amt = amount(kMinAmt);
    r.max_amt = amount(kMaxAmt);
    r.valid_from = text(kValidFrom);
    r.valid_upto = text(kValidUpto);
    // Unlike the two kinds tested above, an unknown text here does not drop the rule: it leaves
    // the field none, the same as a NULL column.
    if (const auto stored = text(kRateOrDiscount)) {
      r.rate_or_discount = match_kind<RateOrDiscount>(*stored, kRateOrDiscountNames);
    }
    r.rate = amount(kRate);
    // The percentage goes through `decimal`, while the rate and discount amount beside it go
    // through `amount`; swapping the two would read a column in the wrong storage form.
    r.discount_percentage = decimal(kDiscountPercentage);
    r.discount_amount = amount(kDiscountAmount);
    r.apply_discount_on_rate = flag(kApplyDiscountOnRate);
    r.apply_multiple_pricing_rules = flag(kApplyMultiple);
    r.for_price_list = text(kForPriceList);
    r.warehouse = text(kWarehouse);
    r.threshold_percentage = decimal(kThresholdPercentage);
    r.same_item = flag(kSameItem);
    r.free_item = text(kFreeItem);
    r.free_qty = decimal(kFreeQty);
    r.free_item_uom = text(kFreeItemUom);
    r.free_item_rate = amount(kFreeItemRate);
    r.round_free_qty = flag(kRoundFreeQty);
    r.is_recursive = flag(kIsRecursive);
    r.recurse_for = decimal(kRecurseFor);
    r.apply_recursion_over = decimal(kApplyRecursionOver);
    r.promotional_scheme = text(kPromotionalScheme);
    return r;
  });
}

}  // namespace pos
