/*
 * Takes one database through three states, no profile row, a stored row and a dropped table, and
 * checks what the profile job makes of each.
 */
#include "restaurant-core/src/service/setup/device_jobs.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const pos::Instant kAt = sys_days{2026y / 12 / 21} + 9h;

TEST(DeviceJobs, LoadsTheProfileAndConvertsFailures) {
  pos::Database db(pos::testing::core_connection(kAt));
  EXPECT_EQ(load_device_profile_job(db).value(), std::nullopt);

  const auto made = db.run([](pos::Connection& c) { return pos::ensure_device_profile(c, kAt); });
  ASSERT_TRUE(made);
  EXPECT_EQ(load_device_profile_job(db).value(), *made);

  // With the table gone the same read fails inside SQLite, and the job must report an internal
  // error carrying the database's text, not an empty profile as in the first step.
  ASSERT_TRUE(db.run([](pos::Connection& c) { c.execute_batch("DROP TABLE device_profile"); }));
  EXPECT_EQ(load_device_profile_job(db).error(),
            RestaurantError(ErrorCode::internal, "database error: no such table: device_profile"));
}

}  // namespace
}  // namespace restaurant
