/*
 * Checks that count_charge_gaps counts the rest_charge_check rows whose state is gap, and that a
 * failed query comes back as an internal error instead of a count of zero.
 */
#include "restaurant-core/src/bills/charges.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "restaurant-core/src/migrations.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::StartsWith;

pos::Connection restaurant_connection() {
  const std::vector<pos::MigrationModule> modules = {pos::hub_push_module(), pos::branch_module(), restaurant_module()};
  auto opened = pos::open_database(":memory:", "", {pos::core_migrations(), modules}, sys_days{2026y / 3 / 7} + 9h);
  // A throw is used because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns a connection.
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::move(*opened);
}

void add_check(pos::Connection& db, const std::string& invoice, const std::string& state) {
  // gap_json stays unset, so the count must rest on the state column alone.
  db.execute(
      "INSERT INTO rest_charge_check (invoice_local_id, order_local_id, copy_json, state, created_at) "
      "VALUES (?1, 'order-1', '[]', ?2, '2026-03-07T09:00:00.000Z')",
      invoice, state);
}

TEST(CountChargeGaps, NoChecksCountNothing) {
  auto db = restaurant_connection();
  EXPECT_EQ(count_charge_gaps(db), 0);
}

TEST(CountChargeGaps, CountsOnlyRowsInStateGap) {
  auto db = restaurant_connection();
  add_check(db, "inv-1", "gap");
  add_check(db, "inv-2", "open");
  add_check(db, "inv-3", "gap");
  add_check(db, "inv-4", "ok");
  add_check(db, "inv-5", "dismissed");
  add_check(db, "inv-6", "gap");
  EXPECT_EQ(count_charge_gaps(db), 3);
}

TEST(CountChargeGaps, ADatabaseFailureIsInternal) {
  // No migrations run on this connection, so the table is absent and the query itself fails.
  auto db = pos::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  const auto counted = count_charge_gaps(db);
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().code, ErrorCode::internal);
  EXPECT_EQ(counted.error().message, "database error: no such table: rest_charge_check");
}

}  // namespace
}  // namespace restaurant
