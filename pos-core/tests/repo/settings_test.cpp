#include "pos-core/src/repo/settings.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

TEST(SettingsTable, PutInsertsOrReplacesTheValueAndItsTime) {
  Database db(testing::core_connection(kNow));
  const auto row = [&](std::string_view key) {
    return db
        .run([&](Connection& c) {
          return c.query_row<std::string, std::string>("SELECT value, updated_at FROM settings WHERE key = ?1", key);
        })
        .value();
  };
  EXPECT_EQ(db.run([](Connection& c) { return read_setting(c, "batch_entity_supported"); }).value(), std::nullopt);

  ASSERT_TRUE(db.run([](Connection& c) { return put_setting(c, "batch_entity_supported", "1", kNow); }));
  ASSERT_TRUE(db.run([](Connection& c) { return put_setting(c, "other", "x", kNow); }));
  EXPECT_EQ(row("batch_entity_supported"), std::make_tuple("1", "2026-12-21T09:00:00.000Z"));

  ASSERT_TRUE(db.run([](Connection& c) { return put_setting(c, "batch_entity_supported", "0", kNow + 1s); }));
  EXPECT_EQ(row("batch_entity_supported"), std::make_tuple("0", "2026-12-21T09:00:01.000Z"));
  EXPECT_EQ(db.run([](Connection& c) { return read_setting(c, "batch_entity_supported"); }).value(), "0");
  EXPECT_EQ(row("other"), std::make_tuple("x", "2026-12-21T09:00:00.000Z"));

  ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("DROP TABLE settings"); }));
  const auto expected = CoreError::database("database error: no such table: settings");
  EXPECT_EQ(db.run([](Connection& c) { return put_setting(c, "k", "v", kNow); }).error(), expected);
  EXPECT_EQ(db.run([](Connection& c) { return read_setting(c, "k"); }).error(), expected);
}

}  // namespace
}  // namespace pos
