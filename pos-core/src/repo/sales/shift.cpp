/*
 * Opens, reads, syncs and closes cashiers' shifts in the database, and lists the money that passed
 * through each one. Whole-shift reads share one column list and one row reader, and the three
 * lists of amounts by mode of payment share one query helper. Amounts are stored as whole minor
 * units and turned into decimals at the precision stored with their row or, for payment rows and
 * closing counts, with their invoice or shift. A close takes a ShiftRow read earlier, uses its id
 * and precision, and lets the database decide whether the shift is still open.
 */
#include "pos-core/src/repo/sales/shift.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

// read_shift reads these columns by position, 0 to 14, so the order here and the indexes there
// must change together. A column added in the middle moves all the later ones.
constexpr std::string_view kShiftColumns =
    "local_id, shift_number, pos_profile, company, cashier, status, opened_at, closed_at, currency, "
    "currency_precision, cash_mode, opening_float_minor, notes, erp_name, sync_state";

// Expects a row selected with kShiftColumns. With a stored precision of 3, an opening_float_minor
// of 12500 becomes 12.500.
ShiftRow read_shift(const Row& row) {
  using Text = std::optional<std::string>;
  // The precision first: the opening float is read at it.
  const auto precision = held_currency_precision(row.get<std::int64_t>(9));
  // The `closed` test uses the same text as the WHERE of current_open_shift, so a shift found
  // there has `closed` false. The fields must stay in the order ShiftRow declares them, as
  // designated initializers require.
  return ShiftRow{
      .local_id = row.get<std::string>(0),
      .shift_number = row.get<std::string>(1),
      .pos_profile = row.get<std::string>(2),
      .company = row.get<std::string>(3),
      .cashier = row.get<std::string>(4),
      .closed = row.get<std::string>(5) != "open",
      .opened_at = row.get<std::string>(6),
      .closed_at = row.get<Text>(7),
      .currency = row.get<std::string>(8),
      .precision = precision,
      .cash_mode = row.get<std::string>(10),
      // At most six places: cannot fail.
      .opening_float = *Decimal::from_minor_units(row.get<std::int64_t>(11), precision),
      .notes = row.get<Text>(12),
      .erp_name = row.get<Text>(13),
      .sync_state = sync_state_from_stored(row.get<std::string>(14)),
  };
}

// Reads at most one shift: no row gives an empty optional, not an error, and rows after the first
// are never looked at. `sql` must select kShiftColumns, and `args` fill its parameters in order.
template <class... Args>
Result<std::optional<ShiftRow>> query_shift(Connection& connection, std::string_view sql, const Args&... args) {
  // The return type is spelled out because the two returns, nullopt and a ShiftRow, would not
  // deduce to one type.
  return sqlite_guarded([&]() -> std::optional<ShiftRow> {
    auto statement = connection.prepare(sql);
    statement.bind(args...);
    if (!statement.step()) return std::nullopt;
    return read_shift(statement.row());
  });
}

// At most six places: cannot fail.
Decimal minor_at(std::int64_t minor, std::int64_t stored_precision) {
  // The precision has to come from the same record as the amount: 1250 is 12.50 at two places but
  // 1.250 at three.
  return *Decimal::from_minor_units(minor, held_currency_precision(stored_precision));
}

// `sql` must take the shift's id as ?1 and yield four columns in this order: mode, minor units,
// precision, cancelled flag. A source that has no cancelled flag selects a literal 0 for it. Rows
// are passed on one for one, so a mode used twice appears twice and summing is left to the caller.
Result<std::vector<ShiftModeAmount>> mode_amounts(Connection& connection, std::string_view sql,
                                                  std::string_view shift_local_id) {
  return sqlite_guarded([&] {
    std::vector<ShiftModeAmount> out;
    for (const auto& [mode, minor, precision, cancelled] :
         connection.query<std::string, std::int64_t, std::int64_t, std::int64_t>(sql, shift_local_id)) {
      out.push_back({.mode_of_payment = mode, .amount = minor_at(minor, precision), .cancelled = cancelled != 0});
    }
    return out;
  });
}

// One count converted to minor units, kept so that all conversions are done before the close
// writes its first row.
struct CountMinor {
  std::int64_t expected = 0;
  std::int64_t counted = 0;
};

}  // namespace

// LIMIT 1 needs no ORDER BY, since the unique index allows one open shift at a time. The SQL text
// is built on the first call and reused.
Result<std::optional<ShiftRow>> current_open_shift(Connection& connection) {
  static const std::string sql = fmt::format("SELECT {} FROM shift WHERE status = 'open' LIMIT 1", kShiftColumns);
  return query_shift(connection, sql);
}

// Finds closed shifts as well; a caller that needs an open one must test `closed`, as
// open_shift_for_paid_out does.
Result<std::optional<ShiftRow>> shift_by_local_id(Connection& connection, std::string_view local_id) {
  static const std::string sql = fmt::format("SELECT {} FROM shift WHERE local_id = ?1", kShiftColumns);
  return query_shift(connection, sql, local_id);
}

// ?6 is bound once and fills opened_at, created_at and updated_at, so the three are equal on a new
// shift. The opening float is stored as given: the caller must have converted it at the same
// precision it passes, or it reads back as another amount.
Result<void> insert_shift_row(Connection& connection, const NewShift& shift, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, currency, "
        "currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'open', ?6, ?7, ?8, ?9, ?10, 'local', ?6, ?6)",
        shift.local_id, shift.shift_number, shift.pos_profile, shift.company, shift.cashier, at, shift.currency,
        static_cast<std::int64_t>(shift.precision), shift.cash_mode, shift.opening_float_minor);
  });
}

// Each row carries its own precision, so two invoices of one shift may hold amounts at different
// scales. The condition on refused invoices must stay the same as in shift_invoice_payments, or
// payments would be listed for invoices that are not.
Result<std::vector<ShiftInvoiceRow>> shift_invoices(Connection& connection, std::string_view shift_local_id) {
  return sqlite_guarded([&] {
    std::vector<ShiftInvoiceRow> out;
    auto statement = connection.prepare(
        "SELECT local_id, offline_number, is_return, rounded_total_minor, total_taxes_minor, currency_precision, "
        "tax_breakdown_json, tax_rows_json, on_account_minor FROM sales_invoice "
        "WHERE shift_local_id = ?1 AND sync_state <> 'refused' ORDER BY created_at, offline_number");
    statement.bind(shift_local_id);
    while (statement.step()) {
      const Row& row = statement.row();
      const std::int64_t precision = row.get<std::int64_t>(5);
      out.push_back({.local_id = row.get<std::string>(0),
                     .offline_number = row.get<std::string>(1),
                     .is_return = row.get<std::int64_t>(2) != 0,
                     .precision = held_currency_precision(precision),
                     .rounded_total = minor_at(row.get<std::int64_t>(3), precision),
                     .total_taxes = minor_at(row.get<std::int64_t>(4), precision),
                     .tax_breakdown_json = row.get<std::string>(6),
                     .tax_rows_json = row.get<std::optional<std::string>>(7),
                     .on_account = minor_at(row.get<std::int64_t>(8), precision)});
    }
    return out;
  });
}

// Payment rows are read at the precision of the invoice they join to. The sort starts with the
// keys of shift_invoices, so both lists run in the same invoice order.
Result<std::vector<ShiftModeAmount>> shift_invoice_payments(Connection& connection, std::string_view shift_local_id) {
  return mode_amounts(connection,
                      "SELECT p.mode_of_payment, p.amount_minor, i.currency_precision, 0 FROM sales_invoice_payment p "
                      "JOIN sales_invoice i ON i.local_id = p.invoice_local_id "
                      "WHERE i.shift_local_id = ?1 AND i.sync_state <> 'refused' "
                      "ORDER BY i.created_at, i.offline_number, p.idx",
                      shift_local_id);
}

// Cancelled rows come with their full amount, so a caller that adds these up must test `cancelled`
// first.
Result<std::vector<ShiftModeAmount>> shift_paid_outs(Connection& connection, std::string_view shift_local_id) {
  return mode_amounts(connection,
                      "SELECT mode_of_payment, amount_minor, currency_precision, cancelled FROM shift_paid_out "
                      "WHERE shift_local_id = ?1 ORDER BY created_at, local_id",
                      shift_local_id);
}

// Lists receipts whatever their sync state, unlike the invoice queries, which leave out refused
// documents.
Result<std::vector<ShiftModeAmount>> shift_account_receipts(Connection& connection, std::string_view shift_local_id) {
  return mode_amounts(connection,
                      "SELECT mode_of_payment, amount_minor, currency_precision, 0 FROM account_receipt "
                      "WHERE shift_local_id = ?1 ORDER BY created_at, local_id",
                      shift_local_id);
}

// The counts are read at shift.precision, the one close_shift_with_counts wrote them at: 45250
// reads as 45.250 at three places. The conversions are dereferenced unchecked, so `shift` must
// hold a precision of 0..6, as read_shift leaves it. A shift without counts gives an empty list.
Result<std::vector<ShiftPaymentCount>> shift_payment_counts(Connection& connection, const ShiftRow& shift) {
  return sqlite_guarded([&] {
    std::vector<ShiftPaymentCount> out;
    for (const auto& [mode, expected, counted] : connection.query<std::string, std::int64_t, std::int64_t>(
             "SELECT mode_of_payment, expected_minor, counted_minor FROM shift_payment WHERE shift_local_id = ?1 "
             "ORDER BY idx",
             shift.local_id)) {
      out.push_back({.mode_of_payment = mode,
                     .expected = *Decimal::from_minor_units(expected, shift.precision),
                     .counted = *Decimal::from_minor_units(counted, shift.precision)});
    }
    return out;
  });
}

// The limit goes to SQLite as it is: 0 gives no shifts, and a negative number means no limit.
Result<std::vector<ShiftRow>> latest_shifts(Connection& connection, std::int64_t limit) {
  static const std::string sql =
      fmt::format("SELECT {} FROM shift ORDER BY opened_at DESC, shift_number DESC LIMIT ?1", kShiftColumns);
  return sqlite_guarded([&] {
    std::vector<ShiftRow> out;
    auto statement = connection.prepare(sql);
    statement.bind(limit);
    while (statement.step()) out.push_back(read_shift(statement.row()));
    return out;
  });
}

// Clears the error of an earlier failed attempt along with setting the name. The number of changed
// rows is not looked at, so an unknown id still succeeds.
Result<void> record_shift_synced(Connection& connection, std::string_view local_id, std::string_view erp_name,
                                 Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE shift SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, updated_at = ?2 WHERE local_id = ?3",
        erp_name, at, local_id);
  });
}

// Replaces the stored error on each call and leaves erp_name as it was. An unknown id changes
// nothing and is no error.
Result<void> set_shift_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                  std::optional<std::string_view> error, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute("UPDATE shift SET sync_state = ?1, sync_error = ?2, updated_at = ?3 WHERE local_id = ?4",
                       sync_state_text(state), error, at, local_id);
  });
}

// Converts the counts, closes the shift, then stores the counts, in that order. `shift` supplies
// only the id and the precision; its `closed` field is not consulted, as it may be out of date.
Result<void> close_shift_with_counts(Connection& connection, const ShiftRow& shift, std::string_view closed_at,
                                     const std::optional<std::string>& notes, std::span<const ShiftPaymentCount> counts,
                                     Instant now) {
  // Converted ahead of the savepoint, so an amount out of range returns before anything is
  // written. At three places a count of 45.250 becomes 45250.
  std::vector<CountMinor> minor;
  minor.reserve(counts.size());
  for (const ShiftPaymentCount& count : counts) {
    TRY_ASSIGN(const std::int64_t expected, to_minor_units(count.expected, shift.precision));
    TRY_ASSIGN(const std::int64_t counted, to_minor_units(count.counted, shift.precision));
    minor.push_back({expected, counted});
  }
  return sqlite_guarded([&]() -> Result<void> {
    // Leaving the lambda before release(), by an error return or an exception, undoes the update
    // and any counts already inserted.
    Savepoint savepoint(connection);
    // The status condition makes the check and the change one statement: of two closes of the same
    // shift, the second changes no row. The same update queues the shift for sync and drops its
    // old error.
    const std::int64_t changed = connection.execute(
        "UPDATE shift SET status = 'closed', closed_at = ?1, notes = ?2, sync_state = 'queued', sync_error = NULL, "
        "updated_at = ?3 WHERE local_id = ?4 AND status = 'open'",
        closed_at, notes, format_utc_millis(now), shift.local_id);
    // Counts added to a closed shift would change what its close recorded.
    if (changed == 0) {
      // No changed row has two possible causes, and this read tells them apart to choose the
      // message.
      const bool exists =
          connection.query_row<std::int64_t>("SELECT 1 FROM shift WHERE local_id = ?1", shift.local_id).has_value();
      return std::unexpected(exists ? CoreError::validation("This shift is already closed")
                                    : CoreError::not_found("Shift not found"));
    }
    // `minor` was filled in the order of `counts`, so index i is the same count in both. The
    // stored idx is i + 1, and shift_payment_counts sorts by it to give back the caller's order.
    for (std::size_t i = 0; i < counts.size(); ++i) {
      connection.execute(
          "INSERT INTO shift_payment (shift_local_id, idx, mode_of_payment, expected_minor, counted_minor) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          shift.local_id, static_cast<std::int64_t>(i + 1), counts[i].mode_of_payment, minor[i].expected,
          minor[i].counted);
    }
    // Has to follow the last insert, as it is what keeps the close.
    savepoint.release();
    return {};
  });
}

}  // namespace pos
