#pragma once

// The complete view of one recorded sales invoice or return: its header, its
// priced lines, totals, payments, the back office's totals and its
// e-invoicing state, with its JSON form in both directions.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/taxes.hpp"
#include "pos-core/src/records/sales/quoted_line.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// The invoice's state at the national e-invoicing service.
struct FawtaraInfo {
  std::optional<std::string> status{};
  std::optional<std::string> document_id{};
  std::optional<std::string> checked_at{};

  bool operator==(const FawtaraInfo&) const = default;
};

// Amounts below are decimal texts, taken as they stand when read.

struct InvoiceTotals {
  std::string total_qty{};
  std::string net_total{};
  std::string total_taxes{};
  std::string grand_total{};
  std::string rounding_adjustment{};
  std::string rounded_total{};
  std::vector<TaxBreakdownRow> tax_breakdown{};
  std::vector<TaxRowTotal> tax_rows{};  // empty when the key is absent
  std::string subtotal{};
  std::string bill_discount{};
  std::string line_discount{};
  std::optional<std::string> tax_template{};
  std::string promotion_discount{};

  bool operator==(const InvoiceTotals&) const = default;
};

struct InvoicePayment {
  std::string mode_of_payment{};
  std::string amount{};
  std::string tendered{};  // what was handed over
  std::optional<std::string> reference{};
  std::optional<std::string> card_last4{};

  bool operator==(const InvoicePayment&) const = default;
};

// The totals the back office computed for the invoice.
struct ServerTotals {
  std::string grand_total{};
  std::string rounded_total{};

  bool operator==(const ServerTotals&) const = default;
};

// The header of an invoice, also sent alone as a row of the hub's lists.
struct InvoiceSummary {
  std::optional<std::string> shift_local_id{};
  std::string local_id{};
  std::string offline_number{};
  std::optional<std::string> erp_name{};
  bool is_return = false;
  std::optional<std::string> return_against{};  // the returned invoice's number, else its back-office name
  std::string customer_name{};
  std::string posting_date{};  // "YYYY-MM-DD"
  std::string posting_time{};
  std::string grand_total{};
  std::string currency{};
  SyncState sync_state = SyncState::local;
  std::optional<std::string> sync_error{};

  bool operator==(const InvoiceSummary&) const = default;
};

struct InvoiceView {
  InvoiceSummary summary{};
  std::optional<FawtaraInfo> fawtara{};
  std::optional<std::string> customer_local_id{};
  std::optional<std::string> customer_tax_id{};
  std::string cashier{};
  std::vector<QuotedLine> lines{};
  InvoiceTotals totals{};
  std::vector<InvoicePayment> payments{};
  std::string change_amount{};
  std::optional<std::string> remarks{};
  std::string created_at{};
  std::optional<ServerTotals> server_totals{};
  std::optional<std::string> zatca_qr{};  // the receipt's e-invoicing QR content
  std::string on_account{};               // empty when the key is absent

  bool operator==(const InvoiceView&) const = default;
};

// An object only. The view's own keys are read first, in the object's order,
// and checked for missing ones before the header's keys are read: a view
// without "cashier" and "localId" is refused for `cashier`. Nested records
// also read from an array holding every field in order.
JsonResult<InvoiceView> read_invoice_view(const JsonValue& value);

// Objects with every key, in ascending byte order; an absent value is null.
JsonValue invoice_summary_json(const InvoiceSummary& summary);
JsonValue invoice_view_json(const InvoiceView& view);

}  // namespace pos
