#pragma once

// Receipts on account (`account_receipt`): payments into a customer's House
// Account and the plan of the bills each settles. Each function runs on the
// caller's connection and opens no transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// What a receipt puts on one bill.
struct PlannedRow {
  std::string key;  // the bill's ERPNext name, or "local:" and its local id
  std::int64_t allocated_minor = 0;
  std::int64_t left_minor = 0;  // what the bill still owes afterwards

  bool operator==(const PlannedRow&) const = default;
};

// How a receipt on account is spread over the customer's bills, as planned
// when it was confirmed.
struct PlannedAllocation {
  std::vector<PlannedRow> rows;  // in the order paid
  std::int64_t advance_minor = 0;
  std::vector<std::string> skipped;  // named keys that were no open bill

  bool operator==(const PlannedAllocation&) const = default;
};

// Compact, keys in the order rows, advanceMinor, skipped.
std::string planned_allocation_json(const PlannedAllocation& plan);

// The object or positional array form; each key exactly once.
JsonResult<PlannedAllocation> read_planned_allocation(const JsonValue& value);

// A payment a customer made into their account at this till.
struct AccountReceipt {
  std::string local_id;
  std::string shift_local_id;
  std::string customer_key;  // the customer's ERPNext name, else its local id
  std::string customer_name;
  std::string mode_of_payment;
  std::int64_t amount_minor = 0;
  std::uint32_t currency_precision = 0;
  std::optional<std::string> reference;
  std::optional<std::string> note;
  std::string created_at;
  SyncState sync_state = SyncState::queued;
  std::optional<std::string> sync_error;  // read only
  std::optional<std::string> erp_name;    // read only
  std::optional<std::int64_t> previous_balance_minor;
  bool cash = false;
  std::optional<std::string> client_ref;  // the screen's request id
  std::vector<std::string> invoices;      // the ticked bills, in order
  std::optional<PlannedAllocation> planned;
  std::optional<JsonValue> allocation;  // read only: what the server booked

  bool operator==(const AccountReceipt&) const = default;
};

// Writes the receipt without its read-only fields, inside the caller's
// transaction. A precision beyond 6 is refused with
// "Unsupported currency precision"; a repeated local id or client_ref, or an
// amount not above zero, fails as a database error.
Result<void> insert_account_receipt(Connection& connection, const AccountReceipt& receipt, Instant now);

// None when there is no such receipt. Stored JSON that does not read gives
// an empty list or none, never an error.
Result<std::optional<AccountReceipt>> load_account_receipt(Connection& connection, std::string_view local_id);

// The local id of the receipt made for the screen's request id; none when
// there is none.
Result<std::optional<std::string>> receipt_id_by_client_ref(Connection& connection, std::string_view client_ref);

// The stored `invoices` text as a list; none when absent or unreadable.
std::optional<std::vector<std::string>> parse_receipt_invoices(const std::optional<std::string>& stored);

// The back office booked the receipt under `erp_name`: synced, its error
// cleared, `synced_at` kept once set. `allocation`, when given, replaces what
// the server said it settled.
Result<void> record_receipt_synced(Connection& connection, std::string_view local_id, std::string_view erp_name,
                                   const std::optional<std::string>& allocation, Instant now);

// The customer's cash receipts the server's balance as of `since` may not
// count yet: those never handed on for a push, and with `since`, those first
// handed on after it. The customer is matched by its local id or ERPNext name.
Result<std::int64_t> unsent_cash_receipts_total(Connection& connection, std::string_view customer_local_id,
                                                const std::optional<std::string>& erp_name,
                                                const std::optional<std::string>& since);

}  // namespace pos
