#pragma once

// Money paid out of the drawer for an expense, keyed by the expense's local id.
// None of the functions below opens a transaction: the expense engine runs
// them inside its own.

#include <cstdint>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sales/shift.hpp"

namespace pos {

struct NewPaidOut {
  std::string local_id;
  std::string shift_local_id;
  std::string mode_of_payment;
  Decimal amount;  // currency units
  std::uint32_t currency_precision = 0;
};

struct PaidOutState {
  std::uint32_t precision = 0;  // the stored precision held to 0..6
  bool cancelled = false;

  bool operator==(const PaidOutState&) const = default;
};

// The shift, when it exists and is open: "Shift not found",
// "This expense's day is closed".
Result<ShiftRow> open_shift_for_paid_out(Connection& connection, std::string_view shift_local_id);

// The amount in minor units: "Unsupported currency precision" beyond 6,
// "Choose how the expense was paid", "The amount must be more than zero",
// "The amount has more than {} decimals", "amount out of range".
Result<std::int64_t> paid_out_amount_minor(std::string_view mode_of_payment, const Decimal& amount,
                                           std::uint32_t precision);

// Also "This expense is already recorded"; nothing is written on a failure.
Result<void> insert_paid_out(Connection& connection, const NewPaidOut& paid_out, Instant now);

// "Expense not found", then the shift's errors.
Result<PaidOutState> load_paid_out(Connection& connection, std::string_view local_id);

// A new mode and amount at the precision the row was stored with; the shift,
// the precision and the creation time stay. Also "This expense was deleted".
Result<void> update_paid_out(Connection& connection, std::string_view local_id, std::string_view mode_of_payment,
                             const Decimal& amount, Instant now);

// Marks the paid-out cancelled; one cancelled already stays as it is.
// "Expense not found", then the shift's errors.
Result<void> cancel_paid_out(Connection& connection, std::string_view local_id, Instant now);

}  // namespace pos
