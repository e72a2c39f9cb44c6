/*
 * Reads a back-office invoice from loosely typed JSON, writes it back out, and counts in returns
 * the back office has not seen. The invoice reader passes its lines and payments through bounded
 * lists to their own readers, so a refused row refuses the invoice. The branch's returns are then
 * added to the lines in place, and JSON written afterwards carries the adjusted figures. That step
 * adds to what a line already holds, so it belongs once after each fresh read: repeating it with
 * the same map counts the same returns twice.
 */
#include "pos-core/src/records/sales/server_invoice.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace pos {

namespace {

// Shared by the addition and the subtraction below, so a caller sees one and the same validation
// error whichever of them leaves the range.
CoreError quantity_out_of_range() { return CoreError::validation("quantity out of range"); }

JsonResult<ServerInvoiceItem> read_item(const JsonValue& value) {
  ServerInvoiceItem r;
  // `item_code` is the one key a line must have. A `defaulted` member keeps its initial value when
  // the key is absent, so a line without `qty` has quantity zero. The optional members stay none
  // instead, which keeps an unstated `returnable_qty` apart from a stated zero.
  TRY(read_record(
      value, {.expecting = "struct ServerInvoiceItem"}, defaulted("idx", r.idx, lenient_integer_or_zero),
      field("row_name", r.row_name, lenient_text), field("item_code", r.item_code, lenient_text_or_empty),
      defaulted("item_name", r.item_name, lenient_text_or_empty), field("item_name_ar", r.item_name_ar, lenient_text),
      defaulted("qty", r.qty, decimal_or_zero), defaulted("uom", r.uom, lenient_text_or_empty),
      field("conversion_factor", r.conversion_factor, decimal_or_none),
      field("price_list_rate", r.price_list_rate, decimal_or_none),
      field("discount_percentage", r.discount_percentage, decimal_or_none), defaulted("rate", r.rate, decimal_or_zero),
      defaulted("amount", r.amount, decimal_or_zero), field("item_tax_template", r.item_tax_template, lenient_text),
      defaulted("returned_qty", r.returned_qty, decimal_or_zero),
      field("returnable_qty", r.returnable_qty, decimal_or_none),
      defaulted("is_free_item", r.is_free_item, lenient_flag), field("batch_no", r.batch_no, lenient_text),
      field("expiry_date", r.expiry_date, lenient_text)));
  return r;
}

JsonResult<ServerPayment> read_payment(const JsonValue& value) {
  ServerPayment r;
  TRY(read_record(value, {.expecting = "struct ServerPayment"},
                  field("mode_of_payment", r.mode_of_payment, lenient_text_or_empty),
                  defaulted("amount", r.amount, decimal_or_zero)));
  return r;
}

// Only a missing value becomes null; a text that is present but empty stays an empty string.
JsonValue text(const std::optional<std::string>& value) { return value ? JsonValue(*value) : JsonValue(); }
// Decimals leave as JSON strings, not numbers, so their digits do not pass through floating point
// and trailing zeros survive: a held 2.50 is written as "2.50".
JsonValue decimal(const Decimal& value) { return JsonValue(value.to_string()); }
// None gives null while a held zero gives its text, so the two remain distinct for whoever reads
// the output.
JsonValue decimal(const std::optional<Decimal>& value) { return value ? decimal(*value) : JsonValue(); }

JsonValue item_json(const ServerInvoiceItem& r) {
  JsonValue out = JsonValue::object();
  out.set("idx", r.idx);
  out.set("row_name", text(r.row_name));
  out.set("item_code", r.item_code);
  out.set("item_name", r.item_name);
  out.set("item_name_ar", text(r.item_name_ar));
  out.set("qty", decimal(r.qty));
  out.set("uom", r.uom);
  out.set("conversion_factor", decimal(r.conversion_factor));
  out.set("price_list_rate", decimal(r.price_list_rate));
  out.set("discount_percentage", decimal(r.discount_percentage));
  out.set("rate", decimal(r.rate));
  out.set("amount", decimal(r.amount));
  out.set("item_tax_template", text(r.item_tax_template));
  out.set("returned_qty", decimal(r.returned_qty));
  out.set("returnable_qty", decimal(r.returnable_qty));
  out.set("is_free_item", r.is_free_item);
  out.set("batch_no", text(r.batch_no));
  out.set("expiry_date", text(r.expiry_date));
  return out;
}

}  // namespace

JsonResult<ServerInvoice> read_server_invoice(const JsonValue& value) {
  // A null list counts as an empty one; the empty braces return a success holding no rows, not an
  // error. The row limit applies to lines and payments separately, so an invoice may hold 1000 of
  // each.
  const auto items = [](const JsonValue& list) -> JsonResult<std::vector<ServerInvoiceItem>> {
    if (list.is_null()) return {};
    return read_bounded_list(list, kMaxServerInvoiceRows, read_item);
  };
  const auto payments = [](const JsonValue& list) -> JsonResult<std::vector<ServerPayment>> {
    if (list.is_null()) return {};
    return read_bounded_list(list, kMaxServerInvoiceRows, read_payment);
  };
  ServerInvoice r;
  // `loyalty_amount` falls back to zero when its key is absent, whereas `on_account` and
  // `credited` stay none, so code using them can tell an unstated figure from a zero one.
  TRY(read_record(
      value, {.expecting = "struct ServerInvoice"}, field("name", r.name, lenient_text_or_empty),
      field("tovira_local_id", r.tovira_local_id, lenient_text),
      field("tovira_offline_number", r.tovira_offline_number, lenient_text),
      defaulted("customer", r.customer, lenient_text_or_empty), field("customer_name", r.customer_name, lenient_text),
      field("customer_local_id", r.customer_local_id, lenient_text),
      defaulted("posting_date", r.posting_date, lenient_text_or_empty),
      defaulted("currency", r.currency, lenient_text_or_empty),
      defaulted("grand_total", r.grand_total, decimal_or_zero), field("pos_profile", r.pos_profile, lenient_text),
      field("taxes_and_charges", r.taxes_and_charges, lenient_text),
      defaulted("loyalty_amount", r.loyalty_amount, decimal_or_zero), defaulted("items", r.items, items),
      defaulted("payments", r.payments, payments), defaulted("branch_only", r.branch_only, lenient_flag),
      field("on_account", r.on_account, decimal_or_none), field("credited", r.credited, decimal_or_none)));
  return r;
}

JsonValue server_invoice_json(const ServerInvoice& r) {
  JsonValue items = JsonValue::array();
  for (const auto& item : r.items) items.push_back(item_json(item));
  JsonValue payments = JsonValue::array();
  for (const auto& payment : r.payments) {
    JsonValue row = JsonValue::object();
    row.set("mode_of_payment", payment.mode_of_payment);
    row.set("amount", decimal(payment.amount));
    payments.push_back(std::move(row));
  }
  JsonValue out = JsonValue::object();
  out.set("name", r.name);
  out.set("tovira_local_id", text(r.tovira_local_id));
  out.set("tovira_offline_number", text(r.tovira_offline_number));
  out.set("customer", r.customer);
  out.set("customer_name", text(r.customer_name));
  out.set("customer_local_id", text(r.customer_local_id));
  out.set("posting_date", r.posting_date);
  out.set("currency", r.currency);
  out.set("grand_total", decimal(r.grand_total));
  out.set("pos_profile", text(r.pos_profile));
  out.set("taxes_and_charges", text(r.taxes_and_charges));
  out.set("loyalty_amount", decimal(r.loyalty_amount));
  out.set("items", std::move(items));
  out.set("payments", std::move(payments));
  out.set("branch_only", r.branch_only);
  out.set("on_account", decimal(r.on_account));
  out.set("credited", decimal(r.credited));
  // Ordering is applied once to the finished object, which is why the rows and the calls above can
  // simply follow the struct's order.
  return with_sorted_keys(std::move(out));
}

// Only the back office's count loses its sign; the branch's figure is added as it stands and so
// has to be passed as a positive quantity. A server count of -2 with 1 unsynced gives 3.
Result<Decimal> returned_with_branch(const Decimal& server_returned, const Decimal& unsynced_returns) {
  const auto returned = server_returned.abs().add(unsynced_returns);
  if (!returned) return std::unexpected(quantity_out_of_range());
  return *returned;
}

// Changes the lines in place, one after another. An error stops the loop with earlier lines
// already updated, so an invoice that failed here holds a mix of old and new figures and must not
// be used further.
Result<void> add_branch_returns(ServerInvoice& invoice, const std::map<std::int64_t, Decimal>& unsynced_returns) {
  for (auto& item : invoice.items) {
    const auto returns = unsynced_returns.find(item.idx);
    // A line the map does not name keeps both figures exactly as read, and a map entry that
    // matches no line has no effect.
    if (returns == unsynced_returns.end()) continue;
    TRY_ASSIGN(const Decimal returned, returned_with_branch(item.returned_qty, returns->second));
    // The sold quantity is also taken without its sign. With qty 5, a server count of -2 and 1
    // unsynced return, returned is 3 and 2 are left.
    const auto left = item.qty.abs().sub(returned);
    if (!left) return std::unexpected(quantity_out_of_range());
    // Both results exist before either member is written, so a line whose own arithmetic fails
    // stays as it was.
    item.returned_qty = returned.normalized();
    // More returned than sold is stored as nothing left: qty 5 with 6 returned gives -1, which
    // becomes 0.
    item.returnable_qty = left->is_negative() ? Decimal{} : left->normalized();
  }
  return {};
}

}  // namespace pos
