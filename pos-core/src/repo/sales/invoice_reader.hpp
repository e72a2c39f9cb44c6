#pragma once

// A stored sales invoice or return read back as it was written: its header,
// its lines, its payments and its tax rows. Reads only, on the caller's
// connection inside its database job; every failure (a stored value of the
// wrong type included) is "database error: {}".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// One `sales_invoice` row. Amounts are minor units at `currency_precision`.
struct StoredInvoice {
  std::string local_id{};
  std::string offline_number{};
  std::optional<std::string> erp_name{};
  bool is_return = false;
  std::optional<std::string> return_against{};  // the returned invoice's number as shown, else its back-office name
  std::optional<std::string> customer{};
  std::optional<std::string> customer_local_id{};
  std::string customer_name{};
  std::optional<std::string> customer_tax_id{};
  std::string posting_date{};
  std::string posting_time{};
  std::string currency{};
  std::uint32_t currency_precision = 0;  // as stored
  std::string total_qty{};
  std::int64_t net_total_minor = 0;
  std::int64_t total_taxes_minor = 0;
  std::int64_t grand_total_minor = 0;
  std::int64_t rounding_adjustment_minor = 0;
  std::int64_t rounded_total_minor = 0;
  std::int64_t change_amount_minor = 0;
  std::string tax_breakdown_json{};
  std::string cashier{};
  std::optional<std::string> remarks{};
  SyncState sync_state = SyncState::queued;  // an unknown text reads as queued
  std::optional<std::string> sync_error{};
  std::optional<std::int64_t> server_grand_total_minor{};
  std::optional<std::int64_t> server_rounded_total_minor{};
  std::string created_at{};
  std::optional<std::string> shift_local_id{};
  std::optional<std::string> taxes_and_charges{};
  std::int64_t bill_discount_minor = 0;
  std::int64_t loyalty_points = 0;
  std::int64_t loyalty_amount_minor = 0;
  std::int64_t promotion_discount_minor = 0;
  std::optional<std::string> fawtara_status{};
  std::optional<std::string> fawtara_document_id{};
  std::optional<std::string> fawtara_checked_at{};
  std::optional<std::string> tax_rows_json{};
  std::int64_t on_account_minor = 0;  // positive for a sale and for a return alike

  bool operator==(const StoredInvoice&) const = default;
};

// One `sales_invoice_item` row. Decimal texts that are no number read as 0;
// money is made from the minor units at the invoice's precision.
struct StoredInvoiceLine {
  std::int32_t line_no = 0;
  std::string item_code{};
  std::string item_name{};
  std::optional<std::string> item_name_ar{};
  Decimal qty{};  // negative on a return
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
  std::optional<std::int32_t> against_line_no{};
  Decimal bill_discount{};
  std::vector<std::string> pricing_rules{};  // empty when the stored list does not read
  bool is_free_item = false;
  std::optional<std::string> batch_no{};
  std::optional<std::string> batch_expiry{};
  std::optional<std::string> tax_code{};

  bool operator==(const StoredInvoiceLine&) const = default;
};

// One `sales_invoice_tax` row; a rate that is no number reads as 0.
struct InvoiceTaxRow {
  std::string account_head{};
  std::string description{};
  Decimal rate{};
  Decimal tax_amount{};

  bool operator==(const InvoiceTaxRow&) const = default;
};

// An invoice's header, lines and payments as they read back.
struct StoredSalesInvoice {
  StoredInvoice invoice{};
  std::vector<StoredInvoiceLine> lines{};
  std::vector<InvoicePayment> payments{};  // in row order, amounts at the invoice's precision
};

// None when the invoice does not exist.
Result<std::optional<StoredInvoice>> load_sales_invoice(Connection& connection, std::string_view local_id);

Result<bool> sales_invoice_exists(Connection& connection, std::string_view local_id);

// In line order; none for an invoice without lines.
Result<std::vector<StoredInvoiceLine>> load_invoice_lines(Connection& connection, std::string_view local_id,
                                                          std::uint32_t precision);

// In row order, amounts at `precision`.
Result<std::vector<InvoicePayment>> load_invoice_payments(Connection& connection, std::string_view local_id,
                                                          std::uint32_t precision);

// In row order.
Result<std::vector<InvoiceTaxRow>> load_invoice_tax_rows(Connection& connection, std::string_view local_id,
                                                         std::uint32_t precision);

}  // namespace pos
