/*
 * Writes a shift row straight into the table with SQL, without going through the shift service,
 * and reads single values back.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos::testing {

// One hour after the opening time that seed_shift writes.
inline const Instant kShiftDay = std::chrono::sys_days{std::chrono::year{2026} / 12 / 21} + std::chrono::hours(9);

// A shift row as the shift service would have opened it.
struct SeedShift {
  std::string local_id = "shift-1";
  std::string status = "open";
  std::int64_t precision = 2;
  // Counted in units of the precision: 15000 at 2 places is 150.00, at 3 it would be 15.000.
  std::int64_t opening_float_minor = 15000;
  std::string sync_state = "local";
};

inline void seed_shift(Connection& db, const SeedShift& s) {
  db.execute(
      "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, currency, "
      "currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) "
      "VALUES (?1, 'SH-' || ?1, 'Main', 'Tovira Ltd', 'amal', ?2, '2026-12-21T08:00:00.000Z', 'JOD', ?3, 'Cash', "
      "?4, ?5, '2026-12-21T08:00:00.000Z', '2026-12-21T08:00:00.000Z')",
      s.local_id, s.status, s.precision, s.opening_float_minor, s.sync_state);
}

template <class T>
T scalar(Connection& db, std::string_view sql, std::string_view arg) {
  // The query must return a row, since the result is dereferenced directly; COUNT(*) without GROUP
  // BY gives one even when nothing matches.
  return std::get<0>(*db.query_row<T>(sql, arg));
}

}  // namespace pos::testing
