/*
 * Reads shift rows, records how their sync went and closes a shift together with its payment
 * counts. Both lookups share one column list and one row reader, so they return identically built
 * records. Closing converts the amounts first and then writes the shift and its counts under one
 * savepoint, leaving the shift queued for sync.
 */
#include "pos-core/src/repo/shift.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/money.hpp"

namespace pos {

namespace {

// read_shift takes these columns by number, so the order here is fixed: local_id is 0 and
// sync_state is 14. A new column belongs at the end.
constexpr std::string_view kShiftColumns =
    "local_id, shift_number, pos_profile, company, cashier, status, opened_at, closed_at, currency, "
    "currency_precision, cash_mode, opening_float_minor, notes, erp_name, sync_state";

ShiftRow read_shift(const Row& row) {
  using Text = std::optional<std::string>;
  // The precision first: the opening float is read at it.
  const auto precision = held_currency_precision(row.get<std::int64_t>(9));
  // Any status other than "open" reads as closed. The float is kept in minor units: 5000 at
  // precision 2 becomes 50.00.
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

// Runs a query for at most one shift; rows after the first are not read. The row is turned into an
// owning ShiftRow inside the lambda, while the statement it belongs to is still alive.
template <class... Args>
Result<std::optional<ShiftRow>> query_shift(Connection& connection, std::string_view sql, const Args&... args) {
  return sqlite_guarded([&]() -> std::optional<ShiftRow> {
    auto statement = connection.prepare(sql);
    statement.bind(args...);
    if (!statement.step()) return std::nullopt;
    return read_shift(statement.row());
  });
}

// One payment count in minor units, at the same index as the ShiftPaymentCount it was made from.
struct CountMinor {
  std::int64_t expected = 0;
  std::int64_t counted = 0;
};

}  // namespace

Result<std::optional<ShiftRow>> current_open_shift(Connection& connection) {
  static const std::string sql = fmt::format("SELECT {} FROM shift WHERE status = 'open' LIMIT 1", kShiftColumns);
  return query_shift(connection, sql);
}

Result<std::optional<ShiftRow>> shift_by_local_id(Connection& connection, std::string_view local_id) {
  static const std::string sql = fmt::format("SELECT {} FROM shift WHERE local_id = ?1", kShiftColumns);
  return query_shift(connection, sql, local_id);
}

// Clears any earlier sync error along with the state. The number of changed rows is not looked at,
// so an id without a row is no failure.
Result<void> record_shift_synced(Connection& connection, std::string_view local_id, std::string_view erp_name,
                                 Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE shift SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, updated_at = ?2 WHERE local_id = ?3",
        erp_name, at, local_id);
  });
}

// The error is written as given, so passing none clears the stored one.
Result<void> set_shift_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                  std::optional<std::string_view> error, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute("UPDATE shift SET sync_state = ?1, sync_error = ?2, updated_at = ?3 WHERE local_id = ?4",
                       sync_state_text(state), error, at, local_id);
  });
}

Result<void> close_shift_with_counts(Connection& connection, const ShiftRow& shift, std::string_view closed_at,
                                     const std::optional<std::string>& notes, std::span<const ShiftPaymentCount> counts,
                                     Instant now) {
  // All amounts are converted before anything is written, so one that does not convert returns its
  // error with the shift still open. At precision 2, an expected 150.25 becomes 15025.
  std::vector<CountMinor> minor;
  minor.reserve(counts.size());
  for (const ShiftPaymentCount& count : counts) {
    TRY_ASSIGN(const std::int64_t expected, to_minor_units(count.expected, shift.precision));
    TRY_ASSIGN(const std::int64_t counted, to_minor_units(count.counted, shift.precision));
    minor.push_back({expected, counted});
  }
  return sqlite_guarded([&]() -> Result<void> {
    // Holds the status change and the count rows together; release is reached only after the last
    // insert.
    Savepoint savepoint(connection);
    // The status test in the WHERE clause lets only one close succeed; a repeated one changes no
    // row and is sorted out below.
    const std::int64_t changed = connection.execute(
        "UPDATE shift SET status = 'closed', closed_at = ?1, notes = ?2, sync_state = 'queued', sync_error = NULL, "
        "updated_at = ?3 WHERE local_id = ?4 AND status = 'open'",
        closed_at, notes, format_utc_millis(now), shift.local_id);
    // Counts added to a closed shift would change what its close recorded.
    if (changed == 0) {
      // Zero changed rows can mean a closed shift or no shift at all, and this lookup decides
      // which error is returned.
      const bool exists =
          connection.query_row<std::int64_t>("SELECT 1 FROM shift WHERE local_id = ?1", shift.local_id).has_value();
      return std::unexpected(exists ? CoreError::validation("This shift is already closed")
                                    : CoreError::not_found("Shift not found"));
    }
    // Stored positions start at 1, so counts[0] is saved with idx 1. An empty list closes the
    // shift with no count rows.
    for (std::size_t i = 0; i < counts.size(); ++i) {
      connection.execute(
          "INSERT INTO shift_payment (shift_local_id, idx, mode_of_payment, expected_minor, counted_minor) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          shift.local_id, static_cast<std::int64_t>(i + 1), counts[i].mode_of_payment, minor[i].expected,
          minor[i].counted);
    }
    savepoint.release();
    return {};
  });
}

}  // namespace pos
