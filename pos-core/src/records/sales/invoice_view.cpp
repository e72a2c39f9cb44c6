/*
 * Reads and writes the full view of an invoice and writes its short summary. In JSON the summary's
 * keys lie flat beside the view's own, while in memory they form the nested InvoiceView::summary;
 * the reader therefore goes over the same object twice, and the writer puts both sets of keys into
 * one object. Small readers and writers for each nested part do the rest, and finished answers are
 * sorted by key at the end.
 */
#include "pos-core/src/records/sales/invoice_view.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/payload_enum.hpp"

namespace pos {
namespace {

// The state's text, or an object whose single key is the text.
JsonResult<SyncState> read_view_sync_state(const JsonValue& value) {
  // Built once, on the first call, by asking sync_state_text for the values 0 to 6, so reading
  // accepts the very texts that put_summary writes. The array keeps views, not copies, so those
  // texts must outlive it. The size 7 has to match the number of states: a state added to
  // SyncState would not be readable here until it is raised.
  static const auto names = [] {
    std::array<std::string_view, 7> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = sync_state_text(static_cast<SyncState>(i));
    return out;
  }();
  return read_payload_enum<SyncState>(value, names);
}

JsonResult<FawtaraInfo> read_fawtara_info(const JsonValue& value) {
  FawtaraInfo out;
  TRY(read_record(value, {.expecting = "struct FawtaraInfo", .optional_in_place = true}, field("status", out.status),
                  field("documentId", out.document_id), field("checkedAt", out.checked_at)));
  return out;
}

// The amounts are taken as sent; nothing checks that they add up. "taxRows" is the one key read
// with defaulted, so totals without it are still accepted and leave tax_rows as it was
// initialised.
JsonResult<InvoiceTotals> read_invoice_totals(const JsonValue& value) {
  InvoiceTotals out;
  TRY(read_record(value, {.expecting = "struct InvoiceTotals", .optional_in_place = true},
                  field("totalQty", out.total_qty), field("netTotal", out.net_total),
                  field("totalTaxes", out.total_taxes), field("grandTotal", out.grand_total),
                  field("roundingAdjustment", out.rounding_adjustment), field("roundedTotal", out.rounded_total),
                  field("taxBreakdown", out.tax_breakdown, read_tax_breakdown),
                  defaulted("taxRows", out.tax_rows, read_tax_row_totals), field("subtotal", out.subtotal),
                  field("billDiscount", out.bill_discount), field("lineDiscount", out.line_discount),
                  field("taxTemplate", out.tax_template), field("promotionDiscount", out.promotion_discount)));
  return out;
}

// Payments are the only records here read with last_value_wins, so these options should not be
// swapped for those of a neighbouring reader.
JsonResult<InvoicePayment> read_invoice_payment(const JsonValue& value) {
  InvoicePayment out;
  TRY(read_record(value, {.expecting = "struct InvoicePayment", .optional_in_place = true, .last_value_wins = true},
                  field("modeOfPayment", out.mode_of_payment), field("amount", out.amount),
                  field("tendered", out.tendered), field("reference", out.reference),
                  field("cardLast4", out.card_last4)));
  return out;
}

JsonResult<ServerTotals> read_server_totals(const JsonValue& value) {
  ServerTotals out;
  TRY(read_record(value, {.expecting = "struct ServerTotals"}, field("grandTotal", out.grand_total),
                  field("roundedTotal", out.rounded_total)));
  return out;
}

// The header keys of an object; the view's own keys are skipped as unknown.
JsonResult<void> read_invoice_summary(const JsonValue& value, InvoiceSummary& out) {
  // Returns read_record's result directly, since the caller owns the record being filled. The
  // grandTotal read here is the one at the top level of the invoice; the one inside "totals" is
  // read separately, and the two are not compared.
  return read_record(value, {.expecting = "struct InvoiceView"}, field("shiftLocalId", out.shift_local_id),
                     field("localId", out.local_id), field("offlineNumber", out.offline_number),
                     field("erpName", out.erp_name), field("isReturn", out.is_return),
                     field("returnAgainst", out.return_against), field("customerName", out.customer_name),
                     field("postingDate", out.posting_date), field("postingTime", out.posting_time),
                     field("grandTotal", out.grand_total), field("currency", out.currency),
                     field("syncState", out.sync_state, read_view_sync_state), field("syncError", out.sync_error));
}

// Adds to an object the caller has already created instead of returning a new one. That lets
// invoice_summary_json use the keys alone and invoice_view_json place them at the same level as
// its own.
void put_summary(const InvoiceSummary& s, JsonValue& out) {
  out.set("shiftLocalId", json_or_null(s.shift_local_id));
  out.set("localId", s.local_id);
  out.set("offlineNumber", s.offline_number);
  out.set("erpName", json_or_null(s.erp_name));
  out.set("isReturn", s.is_return);
  out.set("returnAgainst", json_or_null(s.return_against));
  out.set("customerName", s.customer_name);
  out.set("postingDate", s.posting_date);
  out.set("postingTime", s.posting_time);
  out.set("grandTotal", s.grand_total);
  out.set("currency", s.currency);
  // Written as text, not as a number, through the same function that fills the table of
  // read_view_sync_state, so a written state reads back as itself.
  out.set("syncState", sync_state_text(s.sync_state));
  out.set("syncError", json_or_null(s.sync_error));
}

// Absent members are written as null, so an e-invoicing record with nothing filled in is still an
// object with three keys.
JsonValue fawtara_json(const FawtaraInfo& f) {
  JsonValue out = JsonValue::object();
  out.set("status", json_or_null(f.status));
  out.set("documentId", json_or_null(f.document_id));
  out.set("checkedAt", json_or_null(f.checked_at));
  return out;
}

// Writes the stored amounts without recalculating them. The tax breakdown and tax rows have their
// own writers, the counterparts of the readers used in read_invoice_totals.
JsonValue totals_json(const InvoiceTotals& t) {
  JsonValue out = JsonValue::object();
  out.set("totalQty", t.total_qty);
  out.set("netTotal", t.net_total);
  out.set("totalTaxes", t.total_taxes);
  out.set("grandTotal", t.grand_total);
  out.set("roundingAdjustment", t.rounding_adjustment);
  out.set("roundedTotal", t.rounded_total);
  out.set("taxBreakdown", tax_breakdown_json(t.tax_breakdown));
  out.set("taxRows", tax_row_totals_json(t.tax_rows));
  out.set("subtotal", t.subtotal);
  out.set("billDiscount", t.bill_discount);
  out.set("lineDiscount", t.line_discount);
  out.set("taxTemplate", json_or_null(t.tax_template));
  out.set("promotionDiscount", t.promotion_discount);
  return out;
}

JsonValue payment_json(const InvoicePayment& p) {
  JsonValue out = JsonValue::object();
  out.set("modeOfPayment", p.mode_of_payment);
  out.set("amount", p.amount);
  out.set("tendered", p.tendered);
  out.set("reference", json_or_null(p.reference));
  out.set("cardLast4", json_or_null(p.card_last4));
  return out;
}

// Both keys also occur in "totals"; these stay in an object of their own, so the two sets of
// figures can differ side by side.
JsonValue server_totals_json(const ServerTotals& t) {
  JsonValue out = JsonValue::object();
  out.set("grandTotal", t.grand_total);
  out.set("roundedTotal", t.rounded_total);
  return out;
}

}  // namespace

// Reads the view's own fields first and the header second, both from the same value. When both
// parts hold a mistake, the one in the view's own fields is therefore reported.
JsonResult<InvoiceView> read_invoice_view(const JsonValue& value) {
  // Records can also be given as arrays matched by position. Here both passes would start at the
  // first element and take the same values for different fields, so anything but an object is
  // refused before either pass runs.
  TRY(require_object(value, "struct InvoiceView"));
  InvoiceView out;
  // The header's keys are unknown to this pass and skipped.
  TRY(read_record(
      value, {.expecting = "struct InvoiceView"},
      field("fawtara", out.fawtara, [](const JsonValue& v) { return read_optional(v, read_fawtara_info); }),
      field("customerLocalId", out.customer_local_id), field("customerTaxId", out.customer_tax_id),
      field("cashier", out.cashier),
      field("lines", out.lines, [](const JsonValue& v) { return read_list(v, read_quoted_line); }),
      field("totals", out.totals, read_invoice_totals),
      field("payments", out.payments, [](const JsonValue& v) { return read_list(v, read_invoice_payment); }),
      field("changeAmount", out.change_amount), field("remarks", out.remarks), field("createdAt", out.created_at),
      field("serverTotals", out.server_totals, [](const JsonValue& v) { return read_optional(v, read_server_totals); }),
      field("zatcaQr", out.zatca_qr), defaulted("onAccount", out.on_account)));
  // Without this second pass the view would be returned with a default summary and no error,
  // because the first pass ignores the header's keys.
  TRY(read_invoice_summary(value, out.summary));
  return out;
}

// Gives the same header keys and values as the full view, so a list entry and the opened invoice
// agree for the same summary.
JsonValue invoice_summary_json(const InvoiceSummary& summary) {
  JsonValue out = JsonValue::object();
  put_summary(summary, out);
  return with_sorted_keys(std::move(out));
}

JsonValue invoice_view_json(const InvoiceView& view) {
  JsonValue lines = JsonValue::array();
  for (const QuotedLine& line : view.lines) lines.push_back(quoted_line_json(line));
  JsonValue payments = JsonValue::array();
  for (const InvoicePayment& payment : view.payments) payments.push_back(payment_json(payment));

  // The header's keys and the view's own share this object, so a new key must not repeat a name
  // from put_summary. "grandTotal" can occur again only because the others sit inside "totals" and
  // "serverTotals".
  JsonValue out = JsonValue::object();
  put_summary(view.summary, out);
  // No record at all is written as null, which differs from a present record whose members are all
  // null.
  out.set("fawtara", view.fawtara ? fawtara_json(*view.fawtara) : JsonValue(nullptr));
  out.set("customerLocalId", json_or_null(view.customer_local_id));
  out.set("customerTaxId", json_or_null(view.customer_tax_id));
  out.set("cashier", view.cashier);
  out.set("lines", std::move(lines));
  out.set("totals", totals_json(view.totals));
  out.set("payments", std::move(payments));
  out.set("changeAmount", view.change_amount);
  out.set("remarks", json_or_null(view.remarks));
  out.set("createdAt", view.created_at);
  out.set("serverTotals", view.server_totals ? server_totals_json(*view.server_totals) : JsonValue(nullptr));
  out.set("zatcaQr", json_or_null(view.zatca_qr));
  // Written even when false, although the reader accepts an invoice without it.
  out.set("onAccount", view.on_account);
  // Sorting comes last, after both groups of keys are in, so the order of the set calls above does
  // not show in the result.
  return with_sorted_keys(std::move(out));
}

}  // namespace pos
