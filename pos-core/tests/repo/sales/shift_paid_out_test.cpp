/*
 * Checks how an expense paid out of a shift is validated, stored, loaded and edited. The fixture
 * seeds one open and one closed shift, and its helpers turn text amounts into decimals and run the
 * calls at fixed times. Amounts must fit the precision exactly, with no rounding, and are kept in
 * minor units next to that precision, which later edits reuse. Refusals are checked twice over: by
 * the exact error, which fixes the order of the checks, and by comparing the row before and after.
 */
#include "pos-core/src/repo/sales/shift_paid_out.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "pos-core/tests/support/shift_fixture.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::dec;
using testing::kShiftDay;

class ShiftPaidOutTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so db is already open here although it is
  // declared at the end of the class.
  ShiftPaidOutTest() {
    testing::seed_shift(db, {.local_id = "open"});
    testing::seed_shift(db, {.local_id = "closed", .status = "closed"});
  }

  Result<void> insert(std::string local_id, std::string shift, std::string mode, std::string_view amount,
                      std::uint32_t precision) {
    return insert_paid_out(db, {std::move(local_id), std::move(shift), std::move(mode), dec(amount), precision},
                           kShiftDay);
  }
  Result<void> update(std::string_view local_id, std::string_view mode, std::string_view amount) {
    // Two hours after the insert time, so an edit shows up as 11:00 against a creation time of
    // 09:00.
    return update_paid_out(db, local_id, mode, dec(amount), kShiftDay + 2h);
  }
  // The stored row as one text, to tell whether it moved.
  std::string row(std::string_view local_id) {
    // updated_at is part of the text, so a refused edit that touched nothing but the time would
    // still be noticed.
    const auto found = db.query_row<std::string>(
        "SELECT shift_local_id || '|' || mode_of_payment || '|' || amount_minor || '|' || currency_precision || "
        "'|' || cancelled || '|' || created_at || '|' || updated_at FROM shift_paid_out WHERE local_id = ?1",
        local_id);
    return found ? std::get<0>(*found) : "(no row)";
  }

  Connection db = testing::core_connection(kShiftDay);
};

TEST_F(ShiftPaidOutTest, AmountChecksInOrder) {
  struct Case {
    const char* mode;
    const char* amount;
    std::uint32_t precision;
    Result<std::int64_t> expected;
  };
  const auto refused = [](const char* message) { return std::unexpected(CoreError::validation(message)); };
  // Trailing zeros do not count as decimals: 12.5000 passes at three places, 12.5004 does not. The
  // largest amount at three places is 9223372036854775.807, exactly the 64-bit maximum in minor
  // units, and one unit more is refused. Rows with two faults show that the payment mode is
  // checked before the sign and the decimals.
  const Case cases[] = {
      {"Cash", "12.5", 3, 12500},
      {"Cash", "12.5000", 3, 12500},
      {"Cash", "12.5004", 3, refused("The amount has more than 3 decimals")},
      {"Cash", "7", 0, 7},
      {"Cash", "7.10", 0, refused("The amount has more than 0 decimals")},
      {"Cash", "0.000001", 6, 1},
      {"Cash", "0", 2, refused("The amount must be more than zero")},
      {"Cash", "0.00", 2, refused("The amount must be more than zero")},
      {"Cash", "-5", 2, refused("The amount must be more than zero")},
      {"   ", "-5", 2, refused("Choose how the expense was paid")},
      {"", "12.5004", 3, refused("Choose how the expense was paid")},
      {"Cash", "9223372036854775.808", 3, refused("amount out of range")},
      {"Cash", "9223372036854775.807", 3, 9223372036854775807},
      {"Cash", "12.5", 7, refused("Unsupported currency precision")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paid_out_amount_minor(c.mode, dec(c.amount), c.precision), c.expected)
        << "'" << c.mode << "' " << c.amount << " at " << c.precision;
  }
}

TEST_F(ShiftPaidOutTest, InsertStoresTheTrimmedModeAndTheGivenPrecision) {
  ASSERT_TRUE(insert("exp-1", "open", "  Cash ", "12.5", 3));
  EXPECT_EQ(row("exp-1"), "open|Cash|12500|3|0|2026-12-21T09:00:00.000Z|2026-12-21T09:00:00.000Z");
  // Loading returns the precision the amount was written with and whether the expense is
  // cancelled.
  EXPECT_EQ(load_paid_out(db, "exp-1"), (PaidOutState{3, false}));
}

TEST_F(ShiftPaidOutTest, InsertRefusalsWriteNothing) {
  // This row has to exist first: the last case below reuses its id with an amount of 8, and must
  // neither overwrite the 5 nor add a second row.
  ASSERT_TRUE(insert("exp-1", "open", "Cash", "5", 2));
  const std::string first = row("exp-1");
  struct Case {
    const char* local_id;
    const char* shift;
    const char* amount;
    std::uint32_t precision;
    CoreError error;
  };
  const Case cases[] = {
      // The shift is checked before the amount.
      {"exp-2", "closed", "-1", 2, CoreError::validation("This expense's day is closed")},
      {"exp-2", "nowhere", "-1", 2, CoreError::not_found("Shift not found")},
      {"exp-2", "open", "1.005", 2, CoreError::validation("The amount has more than 2 decimals")},
      {"exp-2", "open", "1", 9, CoreError::validation("Unsupported currency precision")},
      {"exp-1", "open", "8", 2, CoreError::validation("This expense is already recorded")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(insert(c.local_id, c.shift, "Cash", c.amount, c.precision), std::unexpected(c.error)) << c.shift;
  }
  // The four cases for exp-2 share one id, so this single look shows that none of them wrote
  // anything.
  EXPECT_EQ(row("exp-2"), "(no row)");
  EXPECT_EQ(row("exp-1"), first);
}

TEST_F(ShiftPaidOutTest, EditKeepsShiftPrecisionAndCreationTime) {
  ASSERT_TRUE(insert("exp-1", "open", "Cash", "5", 3));
  // The edit passes no precision. The row's own 3 applies, so 7.25 becomes 7250, and the fourth
  // decimal of 7.2501 is refused further down.
  ASSERT_TRUE(update("exp-1", " Card ", "7.25"));
  EXPECT_EQ(row("exp-1"), "open|Card|7250|3|0|2026-12-21T09:00:00.000Z|2026-12-21T11:00:00.000Z");
  EXPECT_EQ(update("exp-1", "Card", "7.2501"),
            std::unexpected(CoreError::validation("The amount has more than 3 decimals")));
}

TEST_F(ShiftPaidOutTest, LoadHoldsThePrecisionAndChecksTheShift) {
  // Written with plain SQL because insert_paid_out would refuse a precision of 9. The times are
  // mere letters, so loading must not depend on them.
  db.execute_batch(
      "INSERT INTO shift_paid_out (local_id, shift_local_id, mode_of_payment, amount_minor, currency_precision, "
      "cancelled, created_at, updated_at) VALUES "
      "('p9', 'open', 'Cash', 5, 9, 0, 'c', 'u'), ('neg', 'open', 'Cash', 5, -1, 2, 'c', 'u'), "
      "('ok', 'open', 'Cash', 5, 2, 1, 'c', 'u'), ('shut', 'closed', 'Cash', 5, 2, 0, 'c', 'u')");
  struct Case {
    const char* local_id;
    Result<PaidOutState> expected;
  };
  // Loading pulls a precision outside 0 to 6 to the nearer end, so 9 gives 6 and -1 gives 0. A
  // cancelled value of 2 counts as true. A cancelled expense still loads, but one in a closed
  // shift does not.
  const Case cases[] = {
      {"p9", PaidOutState{6, false}},
      {"neg", PaidOutState{0, true}},
      {"ok", PaidOutState{2, true}},
      {"shut", std::unexpected(CoreError::validation("This expense's day is closed"))},
      {"none", std::unexpected(CoreError::not_found("Expense not found"))},
  };
  for (const auto& c : cases) EXPECT_EQ(load_paid_out(db, c.local_id), c.expected) << c.local_id;
}

TEST_F(ShiftPaidOutTest, EditRefusalsLeaveTheRow) {
  // The p9 row holds 5000000000 at nine places, which is 5. Loading would report its precision as
  // 6, but an edit has to look at the stored 9 and refuse.
  db.execute_batch(
      "INSERT INTO shift_paid_out (local_id, shift_local_id, mode_of_payment, amount_minor, currency_precision, "
      "cancelled, created_at, updated_at) VALUES "
      "('gone', 'open', 'Cash', 5, 2, 1, 'c', 'u'), ('gone-shut', 'closed', 'Cash', 5, 2, 1, 'c', 'u'), "
      "('shut', 'closed', 'Cash', 5, 2, 0, 'c', 'u'), ('p9', 'open', 'Cash', 5000000000, 9, 0, 'c', 'u'), "
      "('pneg', 'open', 'Cash', 5, -1, 0, 'c', 'u'), ('live', 'open', 'Cash', 500, 2, 0, 'c', 'u')");
  struct Case {
    const char* local_id;
    const char* mode;
    const char* amount;
    CoreError error;
  };
  // gone-shut is both deleted and in a closed shift, and the closed shift is reported first.
  const Case cases[] = {
      {"none", "Cash", "1", CoreError::not_found("Expense not found")},
      {"gone", "Cash", "1", CoreError::validation("This expense was deleted")},
      {"gone-shut", "Cash", "1", CoreError::validation("This expense's day is closed")},
      {"shut", "Cash", "1", CoreError::validation("This expense's day is closed")},
      // Written at six places under a precision of nine it would read a thousand times smaller.
      {"p9", "Cash", "5", CoreError::validation("Unsupported currency precision")},
      {"pneg", "Cash", "5", CoreError::validation("Unsupported currency precision")},
      {"live", " ", "1", CoreError::validation("Choose how the expense was paid")},
      {"live", "Cash", "0", CoreError::validation("The amount must be more than zero")},
  };
  for (const auto& c : cases) {
    // For the unknown id both readings are "(no row)", which also shows that an edit never creates
    // the expense it failed to find.
    const std::string before = row(c.local_id);
    EXPECT_EQ(update(c.local_id, c.mode, c.amount), std::unexpected(c.error)) << c.local_id;
    EXPECT_EQ(row(c.local_id), before) << c.local_id;
  }
}

}  // namespace
}  // namespace pos
