/*
 * Adds, changes and cancels the expenses of a shift, and refuses all of it once the shift is
 * closed. An expense is reached through its stored row, whose shift is checked before anything
 * else is done with it. New and changed amounts pass the same validation, at the precision the row
 * was first stored with. Cancelling sets a flag and keeps the row. Checks and writes are separate
 * statements, so the caller's transaction is what holds them together.
 */
#include "pos-core/src/repo/sales/shift_paid_out.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

// The precision stays raw because its users treat it differently: load_paid_out holds it to the
// supported range, while update_paid_out refuses one it cannot write at.
struct StoredPaidOut {
  std::int64_t precision = 0;  // as stored
  bool cancelled = false;
};

// Fails when the expense is missing or its shift is missing or closed. A cancelled expense is not
// an error here: an update refuses it, a second cancel accepts it and load_paid_out reports it.
Result<StoredPaidOut> load_stored(Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(const auto row, sqlite_guarded([&] {
               return connection.query_row<std::string, std::int64_t, bool>(
                   "SELECT shift_local_id, currency_precision, cancelled != 0 FROM shift_paid_out\n"
                   "WHERE local_id = ?1",
                   local_id);
             }));
  if (!row) return std::unexpected(CoreError::not_found("Expense not found"));
  const auto& [shift_local_id, precision, cancelled] = *row;
  TRY(open_shift_for_paid_out(connection, shift_local_id));
  return StoredPaidOut{precision, cancelled};
}

}  // namespace

// Reads the shift anew on each call, so a close made since the caller last looked is noticed.
Result<ShiftRow> open_shift_for_paid_out(Connection& connection, std::string_view shift_local_id) {
  TRY_ASSIGN(auto shift, shift_by_local_id(connection, shift_local_id));
  if (!shift) return std::unexpected(CoreError::not_found("Shift not found"));
  if (shift->closed) return std::unexpected(CoreError::validation("This expense's day is closed"));
  return std::move(*shift);
}

// Validates before converting, and the first failed check decides the message. An amount too large
// for minor units fails in the conversion at the end.
Result<std::int64_t> paid_out_amount_minor(std::string_view mode_of_payment, const Decimal& amount,
                                           std::uint32_t precision) {
  TRY(writable_currency_precision(precision));
  if (trim(mode_of_payment).empty()) {
    return std::unexpected(CoreError::validation("Choose how the expense was paid"));
  }
  if (amount.is_zero() || amount.is_negative()) {
    return std::unexpected(CoreError::validation("The amount must be more than zero"));
  }
  // Trailing zeros do not count as decimals. At two places 12.500 normalizes to 12.5 and is stored
  // as 1250, while 12.505 keeps three decimals and is refused rather than rounded.
  if (amount.normalized().scale() > precision) {
    return std::unexpected(CoreError::validation(fmt::format("The amount has more than {} decimals", precision)));
  }
  return to_minor_units(amount, precision);
}

// The shift and the amount are checked before the duplicate test, so repeating a recorded expense
// after the close reports the closed day.
Result<void> insert_paid_out(Connection& connection, const NewPaidOut& paid_out, Instant now) {
  TRY(open_shift_for_paid_out(connection, paid_out.shift_local_id));
  TRY_ASSIGN(const std::int64_t amount_minor,
             paid_out_amount_minor(paid_out.mode_of_payment, paid_out.amount, paid_out.currency_precision));
  return sqlite_guarded([&]() -> Result<void> {
    // Matches on the id alone, so a cancelled expense still blocks its id from being used again.
    if (connection.query_row<std::int64_t>("SELECT 1 FROM shift_paid_out WHERE local_id = ?1", paid_out.local_id)) {
      return std::unexpected(CoreError::validation("This expense is already recorded"));
    }
    // The mode is stored trimmed, so " Cash " and "Cash" are listed as the same mode.
    connection.execute(
        "INSERT INTO shift_paid_out (local_id, shift_local_id, mode_of_payment, amount_minor, currency_precision, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        paid_out.local_id, paid_out.shift_local_id, trim(paid_out.mode_of_payment), amount_minor,
        paid_out.currency_precision, format_utc_millis(now));
    return {};
  });
}

// Though it only reads, it fails for an expense of a closed shift, because load_stored checks the
// shift.
Result<PaidOutState> load_paid_out(Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(const StoredPaidOut stored, load_stored(connection, local_id));
  return PaidOutState{held_currency_precision(stored.precision), stored.cancelled};
}

// Replaces the mode and the amount together. created_at is untouched, so the expense keeps its
// place in shift_paid_outs.
Result<void> update_paid_out(Connection& connection, std::string_view local_id, std::string_view mode_of_payment,
                             const Decimal& amount, Instant now) {
  TRY_ASSIGN(const StoredPaidOut stored, load_stored(connection, local_id));
  if (stored.cancelled) return std::unexpected(CoreError::validation("This expense was deleted"));
  // The row keeps its precision, so the new amount is written at it; one that
  // cannot be written is refused rather than rescaled.
  TRY_ASSIGN(const std::uint32_t precision, writable_currency_precision(stored.precision));
  TRY_ASSIGN(const std::int64_t amount_minor, paid_out_amount_minor(mode_of_payment, amount, precision));
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE shift_paid_out SET mode_of_payment = ?1, amount_minor = ?2, updated_at = ?3\n"
        "WHERE local_id = ?4",
        trim(mode_of_payment), amount_minor, format_utc_millis(now), local_id);
  });
}

// Cancelling twice succeeds, and the second call writes nothing, so updated_at keeps the time of
// the first. After the shift is closed even that repeat fails, since load_stored runs first.
Result<void> cancel_paid_out(Connection& connection, std::string_view local_id, Instant now) {
  TRY_ASSIGN(const StoredPaidOut stored, load_stored(connection, local_id));
  if (stored.cancelled) return {};
  return sqlite_guarded([&] {
    connection.execute("UPDATE shift_paid_out SET cancelled = 1, updated_at = ?1 WHERE local_id = ?2",
                       format_utc_millis(now), local_id);
  });
}

}  // namespace pos
