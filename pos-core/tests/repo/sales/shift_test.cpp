/*
 * Runs the shift store against a real core database: seeds shift rows, reads them back as ShiftRow
 * values and closes them with payment counts. A close works from a row read beforehand, so the
 * tests pass what shift() returns straight into close(). The result is then checked through plain
 * SQL, with row_text() for the shift and payments() for the counts, so that errors in the reading
 * code cannot hide errors in the writing code. The failure tests compare those same readings
 * before and after, to show that a refused or broken close leaves the tables as they were.
 */
#include "pos-core/src/repo/sales/shift.hpp"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/support/shift_fixture.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::dec;
using testing::kShiftDay;
using testing::SeedShift;

class ShiftStoreTest : public ::testing::Test {
 protected:
  void seed(const SeedShift& s) { testing::seed_shift(db, s); }
  void unchecked(const SeedShift& s) {
    db.execute_batch("PRAGMA ignore_check_constraints = ON");
    seed(s);
    db.execute_batch("PRAGMA ignore_check_constraints = OFF");
  }
  // The first value() opens the Result and the second the optional, so a database error or an
  // absent row throws and fails the test instead of giving an empty shift.
  ShiftRow shift(std::string_view local_id = "shift-1") { return shift_by_local_id(db, local_id).value().value(); }
  // The nullable columns go through quote(), which turns NULL into the text NULL. Without it a
  // single NULL would make the whole concatenation NULL. It also puts quote marks round real text,
  // so a missing note and a note reading NULL look different.
  std::string row_text(std::string_view local_id = "shift-1") {
    return testing::scalar<std::string>(
        db,
        "SELECT status || '|' || quote(closed_at) || '|' || quote(notes) || '|' || sync_state || '|' || updated_at "
        "FROM shift WHERE local_id = ?1",
        local_id);
  }
  std::vector<std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t>> payments() {
    return db.query<std::int64_t, std::string, std::int64_t, std::int64_t>(
        "SELECT idx, mode_of_payment, expected_minor, counted_minor FROM shift_payment ORDER BY idx");
  }
  std::int64_t outbox_rows() { return std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM sync_outbox")); }
  // The closing text says 17:30 while the clock passed as now is 18:00, so a test can tell
  // closed_at from updated_at.
  Result<void> close(const ShiftRow& row, std::vector<ShiftPaymentCount> counts,
                     std::optional<std::string> notes = std::nullopt) {
    return close_shift_with_counts(db, row, "2026-12-21T17:30:00.000Z", notes, counts, kShiftDay + 9h);
  }

  Connection db = testing::core_connection(kShiftDay);
};

TEST_F(ShiftStoreTest, ReadsEveryColumn) {
  db.execute(
      "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, closed_at, "
      "currency, currency_precision, cash_mode, opening_float_minor, notes, erp_name, sync_state, created_at, "
      "updated_at) VALUES ('s-9', 'SH-0009', 'Main', 'Tovira Ltd', 'amal', 'closed', '2026-12-20T08:00:00.000Z', "
      "'2026-12-20T17:00:00.000Z', 'JOD', 3, 'Cash', 150250, 'short by 1', 'POS-SHIFT-77', 'synced', "
      "'2026-12-20T08:00:00.000Z', '2026-12-20T17:00:00.000Z')");
  const ShiftRow expected{.local_id = "s-9",
                          .shift_number = "SH-0009",
                          .pos_profile = "Main",
                          .company = "Tovira Ltd",
                          .cashier = "amal",
                          .closed = true,
                          .opened_at = "2026-12-20T08:00:00.000Z",
                          .closed_at = "2026-12-20T17:00:00.000Z",
                          .currency = "JOD",
                          .precision = 3,
                          .cash_mode = "Cash",
                          .opening_float = dec("150.250"),
                          .notes = "short by 1",
                          .erp_name = "POS-SHIFT-77",
                          .sync_state = SyncState::synced};
  EXPECT_EQ(shift("s-9"), expected);
  // Checks the text apart from the value: the stored 150250 at precision 3 must keep three places
  // and not shrink to 150.25.
  EXPECT_EQ(shift("s-9").opening_float.to_string(), "150.250");
}

// Odd stored values are read and not refused. Only the exact text "open" counts as open, the
// precision is held to 0 through 6, and an unknown sync state reads as queued. The amount uses the
// held precision: 1234 stored with precision 8 is read at 6 places as 0.001234, and 7 with
// precision -1 becomes plain 7.
TEST_F(ShiftStoreTest, MapsStatusPrecisionAndSyncStateLeniently) {
  struct Case {
    const char* status;
    std::int64_t precision;
    std::int64_t float_minor;
    const char* sync_state;
    bool closed;
    std::uint32_t read_precision;
    const char* opening_float;
    SyncState read_state;
  };
  const Case cases[] = {
      {"open", 2, 1234, "local", false, 2, "12.34", SyncState::local},
      {"closed", 0, 1234, "at_hub", true, 0, "1234", SyncState::at_hub},
      {"Open", 3, -5, "queued", true, 3, "-0.005", SyncState::queued},
      {"OPEN", 8, 1234, "refused", true, 6, "0.001234", SyncState::refused},
      {"suspended", -1, 7, "Synced", true, 0, "7", SyncState::queued},
      {"closed", 2, 0, "pending", true, 2, "0.00", SyncState::queued},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "s-" + std::to_string(++n);
    unchecked({.local_id = id,
               .status = c.status,
               .precision = c.precision,
               .opening_float_minor = c.float_minor,
               .sync_state = c.sync_state});
    const ShiftRow row = shift(id);
    EXPECT_EQ(row.closed, c.closed) << c.status;
    EXPECT_EQ(row.precision, c.read_precision) << c.precision;
    EXPECT_EQ(row.opening_float.to_string(), c.opening_float) << c.precision;
    EXPECT_EQ(row.sync_state, c.read_state) << c.sync_state;
  }
}

TEST_F(ShiftStoreTest, FindsTheOpenShiftOrNone) {
  EXPECT_EQ(current_open_shift(db).value(), std::nullopt);
  EXPECT_EQ(shift_by_local_id(db, "shift-1").value(), std::nullopt);
  seed({.local_id = "old", .status = "closed"});
  // The search agrees with the mapping above: "Open" with a capital reads as closed, so it must
  // not be found as the open shift either.
  unchecked({.local_id = "odd", .status = "Open"});
  EXPECT_EQ(current_open_shift(db).value(), std::nullopt);

  seed({.local_id = "now"});
  EXPECT_EQ(current_open_shift(db).value(), shift("now"));
}

TEST_F(ShiftStoreTest, CloseMarksTheShiftAndStoresTheCountsInOrder) {
  seed({.precision = 3});
  // Counts are stored as whole minor units at the shift's own precision, here 3, and idx starts at
  // 1 in the order given. 12.3456 becomes 12345.6 and rounds to 12346, while 0.0005 is exactly
  // half a unit and goes to 0. Negative counts are kept, so -1.25 is stored as -1250.
  ASSERT_TRUE(close(
      shift(),
      {{"Cash", dec("210"), dec("200.5")}, {"Card", dec("0"), dec("-1.25")}, {"Wallet", dec("12.3456"), dec("0.0005")}},
      "short"));
  EXPECT_EQ(row_text(), "closed|'2026-12-21T17:30:00.000Z'|'short'|queued|2026-12-21T18:00:00.000Z");
  using Payment = std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t>;
  EXPECT_EQ(payments(),
            (std::vector<Payment>{{1, "Cash", 210000, 200500}, {2, "Card", 0, -1250}, {3, "Wallet", 12346, 0}}));
  const ShiftRow closed = shift();
  EXPECT_TRUE(closed.closed);
  EXPECT_EQ(closed.sync_state, SyncState::queued);
}

TEST_F(ShiftStoreTest, CloseWithoutCountsOnlyUpdatesTheShiftAndClearsTheSyncError) {
  seed({});
  // Both columns get a value first, so the NULLs found afterwards must come from the close.
  // Closing without notes overwrites the old ones and does not keep them.
  db.execute("UPDATE shift SET notes = 'old', sync_error = 'earlier failure'");
  ASSERT_TRUE(close(shift(), {}));
  EXPECT_EQ(row_text(), "closed|'2026-12-21T17:30:00.000Z'|NULL|queued|2026-12-21T18:00:00.000Z");
  EXPECT_EQ(testing::scalar<std::int64_t>(db, "SELECT sync_error IS NULL FROM shift WHERE local_id = ?1", "shift-1"),
            1);
  EXPECT_TRUE(payments().empty());
}

TEST_F(ShiftStoreTest, AFailedCloseWritesNothing) {
  struct Case {
    const char* name;
    SeedShift seed;
    std::vector<ShiftPaymentCount> counts;
    CoreError error;
  };
  // The amounts sit just past the 64-bit range: at two places 92233720368547758.08 is
  // 9223372036854775808 units, one above the largest value, and -92233720368547758.09 is one below
  // the smallest. In the second case a good Cash count comes first, so a partly written list would
  // show up.
  const Case cases[] = {
      {"already closed",
       {.status = "closed"},
       {{"Cash", dec("1"), dec("1")}},
       CoreError::validation("This shift is already closed")},
      {"counted out of range",
       {},
       {{"Cash", dec("1"), dec("1")}, {"Card", dec("0"), dec("92233720368547758.08")}},
       CoreError::validation("amount out of range")},
      {"expected out of range",
       {},
       {{"Cash", dec("-92233720368547758.09"), dec("0")}},
       CoreError::validation("amount out of range")},
  };
  for (const auto& c : cases) {
    // Each case starts with one shift and no payments, because the checks below read the whole
    // payment table.
    db.execute_batch("DELETE FROM shift_payment; DELETE FROM shift");
    seed(c.seed);
    const std::string before = row_text();
    EXPECT_EQ(close(shift(), c.counts), std::unexpected(c.error)) << c.name;
    EXPECT_EQ(row_text(), before) << c.name;
    EXPECT_TRUE(payments().empty()) << c.name;
  }

  // A copy of a real row with another id stands for a shift that is no longer in the table when
  // the close runs.
  ShiftRow missing = shift();
  missing.local_id = "gone";
  EXPECT_EQ(close(missing, {{"Cash", dec("1"), dec("1")}}), std::unexpected(CoreError::not_found("Shift not found")));
  EXPECT_TRUE(payments().empty());
}

TEST_F(ShiftStoreTest, AFailingRowUndoesTheCloseButLeavesTheCallersWork) {
  seed({});
  const std::string before = row_text();
  // The close runs inside a transaction that the caller has already begun. It has to undo its own
  // writes on failure without ending that transaction or losing the outbox event written before
  // it.
  Transaction transaction(db, TransactionKind::immediate);
  ASSERT_TRUE(insert_outbox_event(
      db, {"SH-1", std::nullopt, "Tovira POS Shift", "submit", "shift-1", JsonValue::object()}, kShiftDay));
  // The repeated mode "Cash" breaks the UNIQUE constraint, so this failure comes from the database
  // while writing and not from a check made beforehand.
  const auto failed = close(shift(), {{"Cash", dec("1"), dec("1")}, {"Cash", dec("2"), dec("2")}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(failed.error().message.starts_with("database error: UNIQUE constraint failed")) << failed.error().message;
  EXPECT_EQ(row_text(), before);
  EXPECT_TRUE(payments().empty());
  EXPECT_EQ(outbox_rows(), 1);

  // The same shift can still be closed in the same transaction. This would fail if the earlier
  // attempt had left its first Cash row or the closed status behind.
  ASSERT_TRUE(close(shift(), {{"Cash", dec("1"), dec("1")}}));
  transaction.commit();
  EXPECT_EQ(outbox_rows(), 1);
  EXPECT_EQ(payments().size(), 1u);
  EXPECT_TRUE(shift().closed);
}

}  // namespace
}  // namespace pos
