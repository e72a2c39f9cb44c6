#pragma once

// Cashiers' shifts (`shift`, `shift_payment`), on the caller's connection. No
// function begins a transaction; the close writes under a savepoint of its own,
// so that a failed close leaves nothing behind.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// A cashier's shift as read from `shift`.
struct ShiftRow {
  std::string local_id;
  std::string shift_number;
  std::string pos_profile;
  std::string company;
  std::string cashier;
  bool closed = false;  // any status but exactly "open"
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::string currency;
  std::uint32_t precision = 0;  // the stored precision held to 0..6
  std::string cash_mode;
  Decimal opening_float;  // at `precision` places
  std::optional<std::string> notes;
  std::optional<std::string> erp_name;
  SyncState sync_state = SyncState::local;

  bool operator==(const ShiftRow&) const = default;
};

// One mode of payment as counted at the close.
struct ShiftPaymentCount {
  std::string mode_of_payment;
  Decimal expected;  // what the till's records say should be there
  Decimal counted;
};

// A shift being opened, its amounts in minor units at `precision`.
struct NewShift {
  std::string local_id;
  std::string shift_number;
  std::string pos_profile;
  std::string company;
  std::string cashier;
  std::string currency;
  std::uint32_t precision = 0;
  std::string cash_mode;
  std::int64_t opening_float_minor = 0;
};

// Stores the shift as open and local, opened and created at `now`. A second
// open shift is refused by the database's unique index (a database error).
Result<void> insert_shift_row(Connection& connection, const NewShift& shift, Instant now);

// A sales invoice or return of a shift, its amounts at its own precision.
struct ShiftInvoiceRow {
  std::string local_id;
  std::string offline_number;
  bool is_return = false;
  std::uint32_t precision = 0;  // the stored precision held to 0..6
  Decimal rounded_total;
  Decimal total_taxes;
  std::string tax_breakdown_json;
  std::optional<std::string> tax_rows_json;
  Decimal on_account;
};

// An amount in one mode of payment: an invoice's payment row, a paid-out or a
// payment received on account.
struct ShiftModeAmount {
  std::string mode_of_payment;
  Decimal amount;
  bool cancelled = false;  // paid-outs only
};

// The shift's invoices that the back office has not refused, oldest first
// (then by offline number).
Result<std::vector<ShiftInvoiceRow>> shift_invoices(Connection& connection, std::string_view shift_local_id);
// The payment rows of those invoices, in invoice order, then row order.
Result<std::vector<ShiftModeAmount>> shift_invoice_payments(Connection& connection, std::string_view shift_local_id);
// Every paid-out of the shift, cancelled ones included, oldest first.
Result<std::vector<ShiftModeAmount>> shift_paid_outs(Connection& connection, std::string_view shift_local_id);
// The payments received on account in the shift, oldest first.
Result<std::vector<ShiftModeAmount>> shift_account_receipts(Connection& connection, std::string_view shift_local_id);

// What was counted at the shift's close, in count order, at its precision.
Result<std::vector<ShiftPaymentCount>> shift_payment_counts(Connection& connection, const ShiftRow& shift);

// The latest shifts, newest first (by opening time, then number).
Result<std::vector<ShiftRow>> latest_shifts(Connection& connection, std::int64_t limit);

// The open shift; none when no shift is open.
Result<std::optional<ShiftRow>> current_open_shift(Connection& connection);

Result<std::optional<ShiftRow>> shift_by_local_id(Connection& connection, std::string_view local_id);

// The back office named the shift `erp_name`; it is synced.
Result<void> record_shift_synced(Connection& connection, std::string_view local_id, std::string_view erp_name,
                                 Instant now);

Result<void> set_shift_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                  std::optional<std::string_view> error, Instant now);

// Marks the open shift closed and stores its counts, numbered from 1, at the
// shift's precision. Writes nothing when it fails: "amount out of range" for
// an amount beyond minor units, "This shift is already closed", "Shift not
// found", or a database error. Runs inside the caller's transaction, which
// also holds the close's outbox and audit events.
Result<void> close_shift_with_counts(Connection& connection, const ShiftRow& shift, std::string_view closed_at,
                                     const std::optional<std::string>& notes, std::span<const ShiftPaymentCount> counts,
                                     Instant now);

}  // namespace pos
