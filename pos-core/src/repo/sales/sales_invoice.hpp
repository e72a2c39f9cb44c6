#pragma once

// Stored sales invoices and returns with their lines, taxes and payments, on
// the caller's connection and inside its transaction; apply_einvoice_statuses
// alone commits an immediate transaction of its own, so it runs outside one.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/records/sales/fawtara_status.hpp"
#include "pos-core/src/records/sync_state.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"

namespace pos {

// One stored line; a line sold from several batches comes as one per batch.
// Money fields are decimals in the document's currency.
struct NewInvoiceItem {
  std::int64_t line_no = 0;
  std::string item_code{};
  std::string item_name{};
  std::optional<std::string> item_name_ar{};
  Decimal qty{};
  std::string uom{};
  Decimal conversion_factor{};
  Decimal price_list_rate{};
  Decimal discount_percentage{};
  Decimal rate{};
  Decimal amount{};
  Decimal net_amount{};
  Decimal tax_amount{};
  Decimal tax_rate{};
  std::optional<std::string> item_tax_template{};
  std::optional<std::string> warehouse{};
  std::optional<std::int64_t> against_line_no{};  // a return line's line on the returned invoice
  std::optional<std::string> against_row_name{};
  Decimal bill_discount{};
  std::vector<std::string> pricing_rules{};
  bool is_free_item = false;
  std::optional<std::string> batch_no{};
  std::optional<std::string> batch_expiry{};
  std::optional<std::string> tax_code{};
  // Sent in the payload only, not stored.
  std::optional<std::string> notes{};
  std::optional<std::int64_t> parent_line_no{};  // the line this one belongs to
};

struct NewInvoiceTax {
  std::int64_t idx = 0;
  std::string charge_type{};
  std::string account_head{};
  std::string description{};
  Decimal rate{};
  bool included_in_print_rate = false;
  Decimal tax_amount{};
};

struct NewInvoicePayment {
  std::string mode_of_payment{};
  std::string payment_type{};
  Decimal amount{};
  Decimal tendered{};
  std::optional<std::string> reference{};
  std::optional<std::string> card_last4{};
  std::optional<std::string> terminal_payment_id{};
};

// Loyalty points a document was paid with, and what they were worth.
struct RedeemedLoyalty {
  std::int64_t points = 0;
  Decimal amount{};
};

// A sale or a return as the sales service hands it over, already priced: the
// document the sale and return operations build, store and send.
struct NewSalesInvoice {
  std::string local_id{};
  std::string offline_number{};
  bool is_return = false;
  std::optional<std::string> return_against_local_id{};
  std::optional<std::string> return_against_erp{};
  std::optional<std::string> return_against_display{};
  std::string pos_profile{};
  std::string company{};
  std::optional<std::string> customer{};
  std::optional<std::string> customer_local_id{};
  std::string customer_name{};
  std::optional<std::string> customer_tax_id{};
  std::string posting_date{};
  std::string posting_time{};
  std::string currency{};
  std::int32_t currency_precision = 0;  // of every amount of the document; 0..6
  std::optional<std::string> taxes_and_charges{};
  Decimal total_qty{};
  Decimal total{};
  Decimal net_total{};
  Decimal total_taxes{};
  Decimal grand_total{};
  Decimal rounding_adjustment{};
  Decimal rounded_total{};
  Decimal paid_amount{};
  Decimal change_amount{};
  std::vector<RateBreakdown> breakdown{};
  std::vector<TaxRowShare> tax_rows{};
  std::string cashier{};
  std::optional<std::string> remarks{};
  std::optional<std::string> shift_local_id{};
  Decimal bill_discount{};
  std::optional<RedeemedLoyalty> loyalty{};
  Decimal promotion_discount{};
  std::optional<std::string> return_against_branch_id{};
  Decimal on_account{};
  std::vector<NewInvoiceItem> items{};
  std::vector<NewInvoiceTax> taxes{};
  std::vector<NewInvoicePayment> payments{};
  // By app name, sent in the payload only.
  std::map<std::string, JsonValue, std::less<>> extensions{};
};

// What the back office answered for a pushed sale.
struct SaleSyncResult {
  std::string erp_name{};
  std::optional<std::int64_t> server_grand_total{};  // minor units
  std::optional<std::int64_t> server_rounded_total{};
  std::optional<std::string> server_modified{};
  std::optional<std::string> fawtara_status{};
};

// The document with its lines, taxes and payments, queued. It must run inside
// the caller's transaction, which also takes the sale's outbox event and is
// rolled back by the caller when anything fails; outside one it writes
// nothing. A precision outside 0..6 is refused before anything is written.
// `stored`, when given, receives the document as the invoice reader reads it
// back, made without a read: amounts from minor units, decimals as their
// texts without trailing zeros read back, queued and not yet known to the
// back office; it fails where that read would.
Result<void> insert_sales_invoice(Connection& connection, const NewSalesInvoice& invoice, Instant now,
                                  StoredSalesInvoice* stored = nullptr);

// Records the back office's name and totals; the hub's copy of the document,
// if any, follows. An unknown local id changes nothing.
Result<void> mark_sales_invoice_synced(Connection& connection, std::string_view local_id, const SaleSyncResult& result,
                                       Instant now);

// The document's new state and error; the first synced state stamps
// `synced_at`. The hub's copy of the document, if any, follows.
Result<void> set_sales_invoice_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                          std::optional<std::string_view> error, Instant now);

// The back office's name of a stored sale or return; none when the document
// is missing or has not been named yet.
Result<std::optional<std::string>> sales_invoice_erp_name(Connection& connection, std::string_view local_id);

Result<void> set_account_receipt_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                            std::optional<std::string_view> error, Instant now);

// The synced documents of the last 14 site days whose e-invoice status is not
// final and that were not checked since `checked_before`, never-checked and
// longest-unchecked first, at most 50; none unless the till issues e-invoices.
Result<std::vector<std::string>> invoices_due_for_einvoice_check(Connection& connection,
                                                                 std::string_view checked_before, Instant now);

// In its own immediate transaction: every asked document gets the check time,
// and the status and document id of its first answer where there is one.
Result<void> apply_einvoice_statuses(Connection& connection, std::span<const std::string> asked,
                                     std::span<const FawtaraStatusRecord> answers, Instant checked);

}  // namespace pos
