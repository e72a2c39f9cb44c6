/*
 * Turns the JSON payload of a pushed invoice into typed lines, first for tax computation and then
 * for storage. The items are taken out of the payload, made into taxable lines, and later paired
 * by index with the computed taxes, so both steps must see the same items in the same order.
 * Malformed values become defaults instead of errors, and the catalogue is consulted for what the
 * line takes from it.
 */
#include "pos-core/src/repo/branch/branch_payload.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/records/json_keys.hpp"
#include "pos-core/src/repo/catalog.hpp"

namespace pos {

namespace {

// A JSON integer, a negative one held at 0; none for anything else.
std::optional<std::int64_t> line_number(const JsonValue& item, std::string_view key) {
  // The lookup is guarded by is_object because an item may be any JSON value; a non-object reads
  // as having no number.
  const JsonValue* value = item.is_object() ? item.find(key) : nullptr;
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  // -3 gives 0 and 7 gives 7. as_int64 has no value when the integer does not fit.
  if (const auto signed_value = value->as_int64()) return std::max<std::int64_t>(*signed_value, 0);
  return INT64_MAX;  // an integer past int64 is positive
}

// All or nothing: a single element that is not a string empties the whole list, so a partly
// readable list is not stored as if it were complete.
std::vector<std::string> pricing_rules(const JsonValue& item) {
  const JsonValue* value = item.is_object() ? item.find("pricing_rules") : nullptr;
  if (value == nullptr || !value->is_array()) return {};
  if (!std::ranges::all_of(value->items(), &JsonValue::is_string)) return {};
  std::vector<std::string> rules;
  for (const JsonValue& rule : value->items()) rules.push_back(rule.as_string());
  return rules;
}

// Falls back to 1, the neutral factor, when the key is missing or its text is not a numeral.
Decimal conversion_factor(const JsonValue& item) {
  const auto text = key_text(item, "conversion_factor");
  return (text ? numeral_decimal(*text) : std::nullopt).value_or(Decimal::from_int(1));
}

}  // namespace

// The span views the payload's own elements, so the payload must outlive it and stay unchanged
// while it is used.
std::span<const JsonValue> payload_items(const JsonValue& payload) {
  const JsonValue* items = payload.is_object() ? payload.find("items") : nullptr;
  if (items == nullptr || !items->is_array()) return {};
  return items->items();
}

std::vector<TaxedLine> payload_tax_lines(std::span<const JsonValue> items) {
  std::vector<TaxedLine> lines;
  lines.reserve(items.size());
  for (const JsonValue& item : items) {
    // The discount is set to zero because `rate` is handed over as the item's final price;
    // payload_invoice_lines keeps the payload's real discount for storage.
    lines.push_back({.item_tax_template = key_text(item, "item_tax_template"),
                     .qty = key_decimal(item, "qty"),
                     .price_list_rate = key_decimal(item, "price_list_rate"),
                     .discount_percentage = Decimal(),
                     .rate = key_decimal(item, "rate")});
  }
  return lines;
}

std::vector<NewInvoiceItem> payload_invoice_lines(std::span<const JsonValue> items, std::span<const LineTaxes> taxes,
                                                  Connection& connection) {
  // Taking the smaller size keeps both index accesses below in range; surplus items or taxes are
  // dropped.
  const std::size_t count = std::min(items.size(), taxes.size());
  std::vector<NewInvoiceItem> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const JsonValue& item = items[i];
    NewInvoiceItem line;
    // A missing number becomes the 1-based position, so the third item gets 3. A negative one is
    // present and becomes 0, not the position.
    line.line_no = line_number(item, "line_no").value_or(static_cast<std::int64_t>(i + 1));
    line.item_code = key_text(item, "item_code").value_or("");
    line.item_name = key_text(item, "item_name").value_or(line.item_code);
    // Needs both a successful query and a found item. Otherwise the Arabic name and tax code keep
    // their defaults and the line is still stored.
    if (const auto known = item_by_code(connection, line.item_code); known && *known) {
      line.item_name_ar = (*known)->item_name_ar;
      line.tax_code = (*known)->tax_code;
    }
    line.qty = key_decimal(item, "qty");
    line.uom = key_text(item, "uom").value_or("");
    line.conversion_factor = conversion_factor(item);
    line.price_list_rate = key_decimal(item, "price_list_rate");
    line.discount_percentage = key_decimal(item, "discount_percentage");
    line.rate = key_decimal(item, "rate");
    line.amount = key_decimal(item, "amount");
    // Net amount, tax and rate come from the computed taxes, while `amount` above is the payload's
    // own figure.
    line.net_amount = taxes[i].net_amount;
    line.tax_amount = taxes[i].tax_amount;
    line.tax_rate = taxes[i].tax_rate;
    line.item_tax_template = key_text(item, "item_tax_template");
    // No fallback here: a line that names no original line stays without one.
    line.against_line_no = line_number(item, "against_line_no");
    line.pricing_rules = pricing_rules(item);
    line.is_free_item = key_flag(item, "is_free_item");
    line.batch_no = key_text(item, "batch_no");
    if (line.batch_no) line.batch_expiry = batch_by_no(connection, item);
    lines.push_back(std::move(line));
  }
  return lines;
}

const JsonValue* loyalty_if_nonzero(const JsonValue* loyalty) {
  // Returns the pointer it was given, so the result lives no longer than the payload it points
  // into.
  if (loyalty == nullptr || key_decimal(*loyalty, "amount").is_zero()) return nullptr;
  return loyalty;
}

}  // namespace pos
