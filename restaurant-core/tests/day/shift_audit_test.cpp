/*
 * Checks that closing a day and recording a general shift event each add a row to audit_event, and
 * that a database failure comes back as an internal RestaurantError instead of escaping. The rows
 * are read back in id order, and the table is then dropped to force the failure.
 */
#include "restaurant-core/src/day/shift_audit.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const pos::Instant kAt = sys_days{2026y / 12 / 21} + 23h;

TEST(ShiftAudit, WritesShiftRowsAndConvertsFailures) {
  pos::Database db(pos::testing::core_connection(kAt));
  auto detail = pos::JsonValue::object();
  detail.set("counted", "12.50");
  ASSERT_TRUE(record_day_closed(db, "SH-1", detail, "manager", kAt));
  ASSERT_TRUE(record_shift_audit(db, "day_continued_unclosed", "SH-2", pos::JsonValue(nullptr), std::nullopt, kAt));
  const auto rows = db.run([](pos::Connection& c) {
    return c.query<std::string, std::string, std::string, std::string>(
        "SELECT event_type, entity_type, entity_id, detail_json FROM audit_event ORDER BY id");
  });
  using Row = std::tuple<std::string, std::string, std::string, std::string>;
  EXPECT_EQ(*rows, (std::vector<Row>{{"day_closed", "Tovira POS Shift", "SH-1", R"({"counted":"12.50"})"},
                                     {"day_continued_unclosed", "Tovira POS Shift", "SH-2", "null"}}));

  // With the table gone the next insert must fail, so the expected text is SQLite's own message
  // after the "database error: " prefix.
  ASSERT_TRUE(db.run([](pos::Connection& c) { c.execute_batch("DROP TABLE audit_event"); }));
  const auto failed = record_day_closed(db, "SH-3", detail, "manager", kAt);
  EXPECT_EQ(failed.error(), RestaurantError(ErrorCode::internal, "database error: no such table: audit_event"));
}

}  // namespace
}  // namespace restaurant
