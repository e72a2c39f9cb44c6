#pragma once

// The hub's copies of the invoices and shifts its terminals send
// (`branch_invoice`, `branch_stock_line`, `branch_shift`). Each function runs
// on the caller's connection and opens no transaction; a copy already stored
// is never replaced.

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

struct BranchInvoiceRow {
  std::string local_id;
  std::string device_id;
  std::optional<std::string> device_short;
  std::optional<std::string> event_id;
  std::string offline_number;
  bool is_return = false;
  std::optional<std::string> return_against_local_id;
  std::optional<std::string> return_against_erp;
  std::optional<std::string> customer;
  std::optional<std::string> customer_local_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> cashier;
  std::optional<std::string> shift_local_id;
  std::string currency;
  std::string grand_total;  // decimal text
  std::string rounded_total;
  std::string posting_date;
  std::string posting_time;
  SyncState sync_state = SyncState::at_hub;
  std::string payload_json;
};

// True when the row was stored, false when one of that local id was there.
Result<bool> insert_branch_invoice(Connection& connection, const BranchInvoiceRow& invoice, Instant now);

struct BranchStockLine {
  std::string invoice_local_id;
  std::int64_t line_no = 0;
  std::string item_code;
  std::string stock_qty;  // decimal text
  std::optional<std::string> batch_no;
};

// A line already stored under that invoice and number is kept.
Result<void> insert_branch_stock_line(Connection& connection, const BranchStockLine& line);

struct BranchShiftRow {
  std::string local_id;
  std::string device_id;
  std::optional<std::string> device_short;
  std::optional<std::string> shift_number;
  std::optional<std::string> cashier;
  std::optional<std::string> opened_at;
  std::optional<std::string> closed_at;
  SyncState sync_state = SyncState::at_hub;
  std::string payload_json;
};

Result<void> insert_branch_shift(Connection& connection, const BranchShiftRow& shift, Instant now);

}  // namespace pos
