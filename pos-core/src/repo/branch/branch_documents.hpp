#pragma once

// The hub's copies of the invoices and shifts its terminals send
// (`branch_invoice`, `branch_stock_line`, `branch_shift`). Each function runs
// on the caller's connection and opens no transaction; a copy already stored
// is never replaced.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A terminal's shift as the branch lists it.
struct ListedBranchShift {
  std::optional<std::string> device_short{};
  SyncState sync_state = SyncState::queued;  // an unknown text reads as queued
  std::optional<std::string> erp_name{};
  std::string payload_json{};
  std::string device_id{};
  // The terminal's registry name: a terminal not revoked first, then the
  // latest paired; none for a device never paired.
  std::optional<std::string> till_name{};

  bool operator==(const ListedBranchShift&) const = default;
};

// The terminals' shifts, latest opened first, at most `limit`.
Result<std::vector<ListedBranchShift>> latest_branch_shifts(Connection& connection, std::int64_t limit);

// One Sales Invoice event of a sale recorded on this till, for its copy on
// the branch.
struct OwnSaleRow {
  std::string local_id{};
  std::string customer_name{};
  std::string sync_state{};  // as stored
  std::optional<std::string> erp_name{};
  std::optional<std::string> fawtara_status{};
  std::string event_id{};
  std::string payload_json{};  // the outbox text as stored
  std::optional<std::string> synced_at{};

  bool operator==(const OwnSaleRow&) const = default;
};

// Reads local_id, customer_name, sync_state, erp_name, fawtara_status,
// event_id, payload_json, synced_at.
OwnSaleRow read_own_sale_row(const Row& row);

// This till's sales and returns without a branch copy, one row per Sales
// Invoice event, in outbox order.
Result<std::vector<OwnSaleRow>> own_sales_without_copy(Connection& connection);

// The sale's back-office name, e-invoice status and first sync moment on its
// branch copy.
Result<void> set_copied_sale_state(Connection& connection, const OwnSaleRow& sale);

}  // namespace pos
