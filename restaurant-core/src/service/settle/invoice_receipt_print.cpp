/*
 * Rebuilds the receipt of a recorded invoice from stored rows and prints it, and lists an order's
 * invoices for a reprint. print_invoice_receipt reads the core's document, then the notes kept
 * with the invoice, then the order those notes name, and last the outlet's print data, whose table
 * label depends on that order. build_receipt_layout makes slips of these for the bill printer. The
 * load functions and order_receipts work on a connection the caller holds, while the functions
 * ending in _task and print_invoice_receipt start database jobs themselves.
 */
#include "restaurant-core/src/service/settle/invoice_receipt_print.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"
#include "pos-core/src/service/invoice_receipt.hpp"
#include "pos-core/src/session/session.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/records/credit/credit_print.hpp"
#include "restaurant-core/src/service/settle/bill_printer.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// Reads one entry of the stored lines_json. The field names are the keys in rows already kept, so
// a changed name here would no longer match them.
pos::JsonResult<InvoiceLineNote> read_line_note(const pos::JsonValue& value) {
  InvoiceLineNote out;
  TRY(pos::read_record(value, {.expecting = "struct InvoiceLineNote"}, pos::field("line_no", out.line_no),
                       pos::field("notes", out.notes), pos::field("parent_line_no", out.parent_line_no),
                       pos::field("service_percent", out.service_percent)));
  return out;
}

pos::JsonResult<std::vector<InvoiceLineNote>> read_line_notes(const pos::JsonValue& value) {
  return pos::read_list(value, read_line_note);
}

// Gives null for a value that is not an object as well, so settings of an unexpected shape read as
// not set instead of failing the receipt.
const pos::JsonValue* member(const pos::JsonValue& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

void read_restaurant_settings(const pos::JsonValue& settings, ReceiptSettings& out) {
  if (const pos::JsonValue* charge = member(settings, "service_charge")) {
    auto item = json_text(member(*charge, "item"));
    auto percent = json_text(member(*charge, "percent"));
    // Both or neither: a charge with an item but no percent, or a percent but no item, leaves the
    // service charge unset.
    if (item && percent) out.service_charge = ServiceChargeSetting{.item = *item, .percent = *percent};
  }
  if (const pos::JsonValue* tips = member(settings, "tips")) out.tip_item = json_text(member(*tips, "item"));
  const pos::JsonValue* party_lines = member(settings, "receipt_party_lines");
  // Only a JSON true switches the party lines on; a missing member, the text "true" or the number
  // 1 leaves them off.
  out.party_lines = party_lines != nullptr && party_lines->is_bool() && party_lines->as_bool();
}

// Whether the default tax template has tax rows, and whether one of them is
// included in the printed rate.
void read_default_taxes(const std::vector<pos::BootstrapTaxTemplate>& templates, ReceiptSettings& out) {
  // The first template marked as default counts. Without one, both flags keep the values
  // ReceiptSettings starts with.
  const auto fallback = std::ranges::find_if(templates, &pos::BootstrapTaxTemplate::is_default);
  if (fallback == templates.end()) return;
  out.has_taxes = !fallback->taxes.empty();
  // One included row is enough: a template with one included and one added tax gives true, and a
  // template without rows gives false.
  out.prices_include_tax = std::ranges::any_of(fallback->taxes, &pos::BootstrapTemplateTax::included_in_print_rate);
}

Result<std::optional<std::string>> cashier_full_name(pos::Connection& connection, std::string_view user) {
  if (pos::is_blank(user)) return std::nullopt;
  TRY_ASSIGN(const auto cashier, from_core(pos::cashier_by_user(connection, user)));
  if (!cashier || pos::is_blank(cashier->full_name)) return std::nullopt;
  return cashier->full_name;
}

}  // namespace

Result<std::optional<InvoiceReceiptNotes>> load_invoice_receipt_notes(pos::Connection& connection,
                                                                      std::string_view invoice_local_id) {
  // store_guarded answers a Result, so a database failure leaves as an error and stays apart from
  // a missing row, which is a normal answer of none.
  TRY_ASSIGN(auto row, store_guarded([&] {
               return connection.query_row<std::string, std::string, std::optional<std::string>>(
                   "SELECT order_local_id, lines_json, credit_json FROM rest_invoice_lines "
                   "WHERE invoice_local_id = ?1",
                   invoice_local_id);
             }));
  if (!row) return std::nullopt;
  // Bound by reference, so the order id can be moved out of the row instead of copied.
  auto& [order_local_id, lines_json, credit_json] = *row;
  InvoiceReceiptNotes notes{.order_local_id = std::move(order_local_id), .lines = {}, .credit = std::nullopt};
  auto lines = pos::read_json_text(lines_json, read_line_notes);
  // Notes that cannot be read fail the load, as an empty list would pass for an invoice that had
  // no notes.
  if (!lines) return std::unexpected(serialization_error(lines.error().text()));
  notes.lines = std::move(*lines);
  // A NULL column leaves the credit lines as none, while a text that is there but unreadable is an
  // error like the one above.
  if (credit_json) {
    auto credit = pos::read_json_text(*credit_json, read_credit_print);
    if (!credit) return std::unexpected(serialization_error(credit.error().text()));
    notes.credit = std::move(*credit);
  }
  return notes;
}

Result<BillPrintData> load_bill_print_data(pos::Connection& connection, const pos::Clock& clock,
                                           const std::optional<std::string>& table, std::string_view cashier_user) {
  TRY_ASSIGN(const OutletEnv env, load_outlet_env(connection, std::nullopt, clock));
  BillPrintData context;
  ReceiptSettings& settings = context.settings;
  read_restaurant_settings(env.settings, settings);
  read_default_taxes(env.profile.profile.tax_templates, settings);
  if (table) {
    // An id the outlet has no label for leaves the table label unset rather than failing the
    // print.
    if (const auto label = env.tables->labels.find(*table); label != env.tables->labels.end()) {
      settings.table_label = pos::trimmed_or_none(label->second);
    }
  }
  TRY_ASSIGN(settings.providers, load_service_providers(connection));
  TRY_ASSIGN(const PrintOptions options, PrintOptions::load(connection));
  settings.receipt_copies = options.receiptCopies;
  TRY_ASSIGN(settings.cashier_name, cashier_full_name(connection, cashier_user));
  TRY_ASSIGN(context.bill_printer, find_receipt_printer(connection, env.printers));
  return context;
}

Result<BillPrintData> bill_print_data_task(const RestaurantService& service, const std::optional<std::string>& table,
                                           std::string_view cashier_user) {
  const pos::Clock& clock = service.app().clock();
  // The job's result is taken in this same statement, so what the lambda captures by reference is
  // still alive while it runs.
  return job_result(service.app().db_task(
      [&](pos::Connection& connection) { return load_bill_print_data(connection, clock, table, cashier_user); }));
}

Result<PrintOutcome> print_invoice_receipt(const RestaurantService& service, std::string_view invoice_local_id,
                                           bool reprint, bool open_drawer) {
  // The cast gives null both for a missing session and for one of another type, and either ends
  // the call before anything is read.
  const auto session = std::dynamic_pointer_cast<pos::Session>(service.app().config().session);
  if (!session) return std::unexpected(RestaurantError(ErrorCode::internal, "The till has no cashier session"));
  TRY_ASSIGN(const pos::PrintableInvoice document,
             from_core(pos::invoice_receipt(service.app(), *session, invoice_local_id, reprint)));
  TRY_ASSIGN(const std::optional<InvoiceReceiptNotes> notes,
             job_result(service.app().db_task([&](pos::Connection& connection) {
               return load_invoice_receipt_notes(connection, invoice_local_id);
             })));
  std::optional<OrderState> order;
  if (notes) {
    // A failed load also takes the table away: the next step then passes none, and the receipt
    // carries no table label.
    if (auto loaded = service.load_order(notes->order_local_id)) order = std::move(*loaded);
  }
  // The cashier comes from the invoice document, not from the session that asks for the print, so
  // a reprint by someone else keeps the document's name.
  TRY_ASSIGN(const BillPrintData context,
             bill_print_data_task(service, order ? order->table : std::nullopt, document.view.cashier));
  const std::vector<pos::PrintLayout> slips =
      build_receipt_layout({.document = document, .notes = notes, .order = order, .settings = context.settings});
  return print_on_bill_printer(service, slips, context.bill_printer, open_drawer);
}

pos::JsonValue order_receipt_json(const OrderReceipt& receipt) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("invoiceLocalId", receipt.invoice_local_id);
  out.set("receiptNo", receipt.receipt_no);
  out.set("total", receipt.total);
  out.set("postedAt", receipt.posted_at);
  return out;
}

Result<std::vector<OrderReceipt>> order_receipts(pos::Connection& connection, std::string_view order_local_id) {
  // The invoice id breaks ties between rows with the same created_at, so the list keeps one order
  // from call to call.
  TRY_ASSIGN(const auto ids, store_guarded([&] {
               return connection.query<std::string>(
                   "SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = ?1 "
                   "ORDER BY created_at, invoice_local_id",
                   order_local_id);
             }));
  std::vector<OrderReceipt> receipts;
  for (const auto& [id] : ids) {
    TRY_ASSIGN(const auto invoice, from_core(pos::load_sales_invoice(connection, id)));
    // A row whose invoice is gone is passed over, while a failed read has already ended the call
    // on the line above.
    if (!invoice || invoice->is_return) continue;
    // The stored total is a whole number of minor units: 12500 at precision 2 is shown as 125.00.
    receipts.push_back({.invoice_local_id = invoice->local_id,
                        .receipt_no = invoice->offline_number,
                        .total = pos::format_minor(invoice->rounded_total_minor, invoice->currency_precision),
                        .posted_at = fmt::format("{} {}", invoice->posting_date, invoice->posting_time)});
  }
  return receipts;
}

Result<std::vector<OrderReceipt>> order_receipts_task(const RestaurantService& service,
                                                      std::string_view order_local_id) {
  return job_result(
      service.app().db_task([&](pos::Connection& connection) { return order_receipts(connection, order_local_id); }));
}

}  // namespace restaurant
