/*
 * Converts priced sale lines between JSON and records, together with the promotions and stock
 * batches nested in them. Reading runs top down: the line reader hands its two nested values to
 * the public list readers, and these apply a private reader to the elements. A failure travels
 * back up through TRY, so a caller gets a whole line or an error. Writing builds the nested arrays
 * first and then the object that takes them over. Quantities and amounts stay text in both
 * directions, with no arithmetic here.
 */
#include "pos-core/src/records/sales/quoted_line.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/payload_enum.hpp"

namespace pos {
namespace {

// Indexed by the numeric value of PromotionKind, so the order must follow the enumeration: price
// is 0, free_item is 1. Reading and writing share this table, and a new kind needs its text at the
// matching position.
constexpr std::array<std::string_view, 2> kPromotionKinds = {"price", "free_item"};

JsonResult<AppliedPromotion> read_applied_promotion(const JsonValue& value) {
  AppliedPromotion out;
  TRY(read_record(
      value, {.expecting = "struct AppliedPromotion", .optional_in_place = true}, field("rule", out.rule),
      field("title", out.title),
      field("kind", out.kind, [](const JsonValue& v) { return read_payload_enum<PromotionKind>(v, kPromotionKinds); }),
      field("description", out.description)));
  return out;
}

JsonResult<BatchAllocation> read_batch_allocation(const JsonValue& value) {
  BatchAllocation out;
  TRY(read_record(value, {.expecting = "struct BatchAllocation", .optional_in_place = true},
                  field("batchNo", out.batch_no), field("expiryDate", out.expiry_date), field("qty", out.qty),
                  field("nearExpiry", out.near_expiry)));
  return out;
}

JsonValue applied_promotion_json(const AppliedPromotion& promotion) {
  JsonValue out = JsonValue::object();
  out.set("rule", promotion.rule);
  out.set("title", promotion.title);
  // Needs a declared enumerator, because the cast value is the index itself: free_item has the
  // value 1 and picks the second text.
  out.set("kind", kPromotionKinds[static_cast<std::size_t>(promotion.kind)]);
  out.set("description", promotion.description);
  return out;
}

JsonValue batch_allocation_json(const BatchAllocation& batch) {
  JsonValue out = JsonValue::object();
  out.set("batchNo", batch.batch_no);
  // A batch without an expiry date still writes the key, with null, so the object has the same
  // four keys for every batch.
  out.set("expiryDate", json_or_null(batch.expiry_date));
  out.set("qty", batch.qty);
  out.set("nearExpiry", batch.near_expiry);
  return out;
}

}  // namespace

JsonResult<std::vector<AppliedPromotion>> read_applied_promotions(const JsonValue& value) {
  return read_list(value, read_applied_promotion);
}

JsonResult<std::vector<BatchAllocation>> read_batch_allocations(const JsonValue& value) {
  return read_list(value, read_batch_allocation);
}

JsonResult<QuotedLine> read_quoted_line(const JsonValue& value) {
  QuotedLine out;
  // The order of these fields is also the order of the array form: lineNo is element 0, itemCode
  // element 1 and batches element 21. Moving a field changes which element fills which member,
  // while objects are matched by key.
  TRY(read_record(value, {.expecting = "struct QuotedLine", .optional_in_place = true}, field("lineNo", out.line_no),
                  field("itemCode", out.item_code), field("itemName", out.item_name),
                  field("itemNameAr", out.item_name_ar), field("taxCode", out.tax_code), field("qty", out.qty),
                  field("uom", out.uom), field("priceListRate", out.price_list_rate),
                  field("discountPercentage", out.discount_percentage), field("rate", out.rate),
                  field("amount", out.amount), field("taxRate", out.tax_rate), field("netAmount", out.net_amount),
                  field("taxAmount", out.tax_amount), field("conversionFactor", out.conversion_factor),
                  field("stockUnits", out.stock_units), field("billDiscount", out.bill_discount),
                  field("error", out.error), field("warning", out.warning),
                  field("promotions", out.promotions, read_applied_promotions), field("isFreeItem", out.is_free_item),
                  field("batches", out.batches, read_batch_allocations)));
  return out;
}

JsonValue quoted_line_json(const QuotedLine& line) {
  // A line without promotions or batches writes empty arrays, not null, unlike its optional texts.
  JsonValue promotions = JsonValue::array();
  for (const AppliedPromotion& promotion : line.promotions) promotions.push_back(applied_promotion_json(promotion));
  JsonValue batches = JsonValue::array();
  for (const BatchAllocation& batch : line.batches) batches.push_back(batch_allocation_json(batch));

  JsonValue out = JsonValue::object();
  out.set("lineNo", line.line_no);
  out.set("itemCode", line.item_code);
  out.set("itemName", line.item_name);
  out.set("itemNameAr", json_or_null(line.item_name_ar));
  out.set("taxCode", json_or_null(line.tax_code));
  out.set("qty", line.qty);
  out.set("uom", line.uom);
  out.set("priceListRate", line.price_list_rate);
  out.set("discountPercentage", line.discount_percentage);
  out.set("rate", line.rate);
  out.set("amount", line.amount);
  out.set("taxRate", line.tax_rate);
  out.set("netAmount", line.net_amount);
  out.set("taxAmount", line.tax_amount);
  out.set("conversionFactor", line.conversion_factor);
  out.set("stockUnits", line.stock_units);
  out.set("billDiscount", line.bill_discount);
  out.set("error", json_or_null(line.error));
  out.set("warning", json_or_null(line.warning));
  out.set("promotions", std::move(promotions));
  out.set("isFreeItem", line.is_free_item);
  out.set("batches", std::move(batches));
  // Sorting last lets the calls above follow the struct's order: `batches` is set last but comes
  // out second, after `amount`.
  return with_sorted_keys(std::move(out));
}

}  // namespace pos
