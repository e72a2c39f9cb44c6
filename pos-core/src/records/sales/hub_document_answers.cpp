/*
 * Builds the JSON of hub answers from records that are already loaded, using the view writers for
 * invoices and shifts and writing open invoice rows directly.
 */
#include "pos-core/src/records/sales/hub_document_answers.hpp"

#include <utility>

#include "pos-core/src/records/json_or_null.hpp"

namespace pos {

JsonValue hub_invoice_answer_json(const InvoiceView& invoice, const std::optional<std::string>& device_short) {
  JsonValue out = JsonValue::object();
  out.set("device_short", json_or_null(device_short));
  out.set("invoice", invoice_view_json(invoice));
  return out;
}

// No shifts give an empty array, not null.
JsonValue hub_shift_list_json(std::span<const ShiftSummaryView> shifts) {
  JsonValue list = JsonValue::array();
  for (const ShiftSummaryView& shift : shifts) list.push_back(shift_summary_view_json(shift));
  return list;
}

// No sorting step follows here: the keys come out in ascending order because they are set in that
// order. A new key has to be put in its alphabetical place to keep this.
JsonValue hub_open_invoice_rows_json(std::span<const OpenInvoiceRow> rows) {
  JsonValue list = JsonValue::array();
  for (const OpenInvoiceRow& row : rows) {
    JsonValue item = JsonValue::object();
    item.set("grand_total", row.grand_total.to_string());
    item.set("local_id", json_or_null(row.local_id));
    item.set("name", json_or_null(row.name));
    item.set("offline_number", json_or_null(row.offline_number));
    item.set("outlet", json_or_null(row.outlet));
    item.set("outstanding", row.outstanding.to_string());
    // Set between "outstanding" and "posting_date" to hold the key order. The key is left out
    // rather than written as false, so a reader must take its absence as not pending.
    if (row.pending) item.set("pending", true);
    item.set("posting_date", row.posting_date);
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace pos
