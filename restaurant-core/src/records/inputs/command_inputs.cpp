/*
 * Reads the inputs of payment, cancel, admin, expense and report commands from JSON into plain
 * records. Each reader names its keys once and hands nested values to smaller readers, and the
 * first field that fails refuses the whole input. Prices and commissions go through json_to_text,
 * which takes a number or a text and turns what it can't use into no value instead of an error.
 * Item prices also get a renaming step first, so that two spellings of one key count as the same
 * member.
 */
#include "restaurant-core/src/records/inputs/command_inputs.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace restaurant {

namespace {

using pos::defaulted;
using pos::field;
using pos::JsonResult;
using pos::JsonValue;

// Far beyond the invoices one payment names or the lines of one expense.
constexpr std::size_t kMaxInputEntries = 1000;

// The length is checked before the list is read, so an overlong list is refused without building
// its strings.
JsonResult<std::vector<std::string>> read_invoice_names(const JsonValue& value) {
  TRY(pos::check_list_length(value, kMaxInputEntries, "entries"));
  return pos::read_list(value, pos::read_string);
}

// Same limit as for invoice names, checked before any line is read; one unreadable line then
// refuses the whole list.
JsonResult<std::vector<ExpenseLineInput>> read_expense_lines(const JsonValue& value) {
  TRY(pos::check_list_length(value, kMaxInputEntries, "entries"));
  return pos::read_list(value, read_expense_line_input);
}

// Keeps "no sizes given", which is null, apart from an empty list, which is passed on to
// read_size_inputs.
JsonResult<std::optional<std::vector<SizeInput>>> read_sizes(const JsonValue& value) {
  return pos::read_optional(value, read_size_inputs);
}

}  // namespace

// Has no error result: a value that isn't an object gives an empty map, and a price that can't be
// used keeps its provider with no price. So {"X": " 7.50 ", "Y": ""} gives X the text "7.50" and Y
// none, and a caller can still see that Y was named.
std::map<std::string, std::optional<std::string>> read_provider_prices(const JsonValue& value) {
  std::map<std::string, std::optional<std::string>> out;
  if (!value.is_object()) return out;
  // If a provider is named twice, the later price replaces the earlier one.
  for (const auto& [provider, price] : value.members()) out.insert_or_assign(provider, json_to_text(price));
  return out;
}

// Accepts a price typed as a number or as text. Text is only trimmed, not checked to be numeric: "
// 12.5 " becomes "12.5", and "abc" passes as "abc". Blank text, null, booleans, arrays and objects
// all give no value.
std::optional<std::string> json_to_text(const JsonValue& value) {
  if (value.is_number()) return pos::number_text(value);
  if (!value.is_string()) return std::nullopt;
  // A view into the string held by value; it is copied on return, so the result doesn't depend on
  // the JSON staying alive.
  const std::string_view text = pos::trim(value.as_string());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

pos::JsonResult<ReceiptInput> read_receipt_input(const JsonValue& value) {
  ReceiptInput out;
  // Amount, reference and the rest are read as given. "invoices" and "advanceConfirmed" may be
  // missing and then keep the values a new ReceiptInput has; a list that is present must pass the
  // length check.
  TRY(pos::read_record(value, {.expecting = "struct ReceiptInput"}, field("customerKey", out.customer_key),
                       field("modeOfPayment", out.mode_of_payment), field("amount", out.amount),
                       field("reference", out.reference), field("note", out.note), field("clientRef", out.client_ref),
                       defaulted("invoices", out.invoices, read_invoice_names),
                       defaulted("advanceConfirmed", out.advance_confirmed)));
  return out;
}

pos::JsonResult<CancelInput> read_cancel_input(const JsonValue& value) {
  CancelInput out;
  // "refundSettled" and "approvals" may be left out, which keeps the record's initial values;
  // approvals that are given are read by the shared approval reader, and an error there refuses
  // the cancel.
  TRY(pos::read_record(value, {.expecting = "struct CancelInput"}, field("billKey", out.bill_key),
                       field("reason", out.reason), field("refundMode", out.refund_mode),
                       defaulted("refundSettled", out.refund_settled),
                       defaulted("approvals", out.approvals, pos::read_approvals), field("clientRef", out.client_ref)));
  return out;
}

pos::JsonResult<AdminTableInput> read_admin_table_input(const JsonValue& value) {
  AdminTableInput out;
  TRY(pos::read_record(value, {.expecting = "struct AdminTableInput"}, field("name", out.name),
                       field("tableLabel", out.table_label), field("tableNumber", out.table_number),
                       field("floor", out.floor), field("section", out.section), field("seats", out.seats),
                       field("active", out.active)));
  return out;
}

pos::JsonResult<AdminProviderInput> read_admin_provider_input(const JsonValue& value) {
  AdminProviderInput out;
  // Both commission values go through json_to_text, so 15 and "15" are both accepted and a blank
  // text means none. Which of them applies is not decided here, nor are they checked against
  // "commissionType".
  TRY(pos::read_record(value, {.expecting = "struct AdminProviderInput"}, field("name", out.name),
                       field("providerName", out.provider_name), field("providerNameAr", out.provider_name_ar),
                       field("commissionPercent", out.commission_percent, json_to_text),
                       field("commissionType", out.commission_type),
                       field("commissionAmount", out.commission_amount, json_to_text), field("enabled", out.enabled)));
  return out;
}

namespace {

// "dine_in", the order type's own name, is the same member as "dineIn":
// given both, the member is duplicated.
bool names_dine_in_by_type(const JsonValue& value) {
  // Only an object has member names to look at, so an array or null answers false and reaches the
  // record reader unchanged.
  return value.is_object() && std::ranges::any_of(value.members(), [](const JsonValue::Member& member) {
           return member.first == "dine_in";
         });
}

// Works on its own copy, since the parameter is taken by value, and leaves the caller's JSON as it
// was. It renames keys in place and never merges them: {"dine_in": 5, "dineIn": 6} becomes an
// object with "dineIn" twice, which the record reader refuses.
JsonValue dine_in_under_one_name(JsonValue value) {
  for (auto& [key, member] : value.members()) {
    if (key == "dine_in") key = "dineIn";
  }
  return value;
}

}  // namespace

pos::JsonResult<AdminItemPrices> read_admin_item_prices(const JsonValue& given) {
  // The object is copied only when the other spelling occurs; otherwise renamed stays null.
  const JsonValue renamed = names_dine_in_by_type(given) ? dine_in_under_one_name(given) : JsonValue();
  // A null renamed means that nothing was changed, so the given value is read directly. Both
  // candidates outlive the reads below, which keeps this reference valid.
  const JsonValue& value = renamed.is_object() ? renamed : given;
  AdminItemPrices out;
  // The four prices are lenient through json_to_text: an unusable one, such as true, is read as no
  // price. "providers" may be missing, and a value there that isn't an object gives an empty map.
  TRY(pos::read_record(value, {.expecting = "struct AdminItemPrices"},
                       field("default", out.default_price, json_to_text), field("dineIn", out.dine_in, json_to_text),
                       field("takeaway", out.takeaway, json_to_text), field("delivery", out.delivery, json_to_text),
                       defaulted("providers", out.providers, read_provider_prices)));
  return out;
}

pos::JsonResult<AdminItemInput> read_admin_item_input(const JsonValue& value) {
  AdminItemInput out;
  // Prices and sizes are nested records with their own readers: an error inside either refuses the
  // whole item, but a single unusable price text does not, because json_to_text reports none.
  TRY(pos::read_record(value, {.expecting = "struct AdminItemInput"}, field("itemCode", out.item_code),
                       field("itemName", out.item_name), field("itemNameAr", out.item_name_ar),
                       field("itemGroup", out.item_group), field("uom", out.uom),
                       field("itemTaxTemplate", out.item_tax_template), field("disabled", out.disabled),
                       field("prices", out.prices, read_admin_item_prices), field("sizes", out.sizes, read_sizes)));
  return out;
}

pos::JsonResult<ItemImageInput> read_item_image_input(const JsonValue& value) {
  ItemImageInput out;
  // "data" is taken as it stands; nothing here decodes it or limits its size.
  TRY(pos::read_record(value, {.expecting = "struct ItemImageInput"}, field("itemCode", out.item_code),
                       field("fileName", out.file_name), field("data", out.data)));
  return out;
}

pos::JsonResult<ExpenseInput> read_expense_input(const JsonValue& value) {
  ExpenseInput out;
  // "lines" and "withVat" may be missing. A missing "lines" is no error at this point, so whoever
  // uses the record must decide whether an expense without lines is allowed.
  TRY(pos::read_record(value, {.expecting = "struct ExpenseInput"}, field("supplier", out.supplier),
                       field("payeeName", out.payee_name), field("billNo", out.bill_no),
                       field("billDate", out.bill_date), field("modeOfPayment", out.mode_of_payment),
                       defaulted("lines", out.lines, read_expense_lines), defaulted("withVat", out.with_vat),
                       field("tax", out.tax), field("notes", out.notes), field("photo", out.photo)));
  return out;
}

pos::JsonResult<SalesReportInput> read_sales_report_input(const JsonValue& value) {
  SalesReportInput out;
  // The dates are not compared or parsed here, so a "dateFrom" later than "dateTo" still reads;
  // only "print" is converted, by read_sales_report_kind.
  TRY(pos::read_record(value, {.expecting = "struct SalesReportInput"}, field("dateFrom", out.date_from),
                       field("dateTo", out.date_to), field("print", out.print, read_sales_report_kind)));
  return out;
}

}  // namespace restaurant
