/*
 * Turns the back office's list of open House Account bills into the rows and summary the till
 * caches. JSON is read into rows first, and `open_bill_rows` then passes each row through
 * `open_invoice_to_store`, which picks its key and converts its amounts to minor units. No state
 * is shared, and a failure at any step ends the whole conversion with that error.
 */
#include "pos-core/src/records/erp/open_invoice.hpp"

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"

namespace pos {

JsonResult<OpenInvoiceRow> read_open_invoice_row(const JsonValue& value) {
  OpenInvoiceRow r;
  TRY(read_record(
      value, {.expecting = "struct OpenInvoiceRow"}, field("name", r.name, lenient_text),
      field("local_id", r.local_id, lenient_text), field("offline_number", r.offline_number, lenient_text),
      field("outlet", r.outlet, lenient_text), defaulted("posting_date", r.posting_date, lenient_text_or_empty),
      defaulted("grand_total", r.grand_total, decimal_or_zero),
      defaulted("outstanding", r.outstanding, decimal_or_zero), defaulted("pending", r.pending, lenient_flag)));
  return r;
}

JsonResult<std::vector<OpenInvoiceRow>> read_open_invoice_rows(const JsonValue& value) {
  return read_bounded_list(value, kMaxOpenInvoiceRows, read_open_invoice_row);
}

Result<std::optional<StoredOpenInvoice>> open_invoice_to_store(const OpenInvoiceRow& row, std::uint32_t precision) {
  if (!row.name && !row.local_id) return std::nullopt;
  StoredOpenInvoice out;
  out.key = row.name ? *row.name : local_bill_key(*row.local_id);
  // The key may still be the name while the row is pending, but the name itself stays none, so a
  // stored row with a name is one that is not pending.
  if (!row.pending) out.name = row.name;
  out.local_id = row.local_id;
  out.offline_number = row.offline_number;
  out.outlet = row.outlet;
  out.posting_date = row.posting_date;
  TRY_ASSIGN(out.grand_total_minor, to_minor_units(row.grand_total, precision));
  TRY_ASSIGN(out.outstanding_minor, to_minor_units(row.outstanding, precision));
  return out;
}

Result<OpenBillRows> open_bill_rows(const OpenInvoicesAnswer& answer, std::uint32_t precision, std::string fetched_at) {
  OpenBillRows out;
  out.head.fetched_at = std::move(fetched_at);
  out.head.as_of = answer.as_of;
  TRY_ASSIGN(out.head.outstanding_minor, to_minor_units(answer.outstanding, precision));
  TRY_ASSIGN(out.head.advance_minor, to_minor_units(answer.advance, precision));
  out.head.more = answer.more;
  // Skipped bills leave `rows` shorter than the answer's list, while `more` and the head's totals
  // stay as the server sent them.
  for (const OpenInvoiceRow& invoice : answer.invoices) {
    TRY_ASSIGN(auto row, open_invoice_to_store(invoice, precision));
    if (row) out.rows.push_back(std::move(*row));
  }
  return out;
}

}  // namespace pos
