/*
 * Checks the key and value settings table and the loading of the application settings record built
 * on it. The lower functions put, read and delete one key on a connection, while load_settings_job
 * reads the app_settings value and fills in the scale decimals, using the cached profile where
 * needed. A missing or unreadable value gives defaults, and only a failing database is an error.
 * Statements go through Database::run, which hands back database failures as results.
 */
#include "pos-core/src/repo/settings.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

// A stored settings value: the four required members, then whatever the case adds.
std::string stored(std::string_view more = "") {
  // The closing brace is left off so that a case can add members after a comma. With nothing
  // added, the text closes as a valid record.
  std::string text = R"({"receiptWidth":58,"receiptLanguage":"ar","autoPrint":true,"syncIntervalSeconds":60)";
  if (!more.empty()) text.append(",").append(more);
  return text.append("}");
}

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

  // A put on an existing key replaces both the value and its time. The row for "other" is checked
  // afterwards to show that the replacement touches one key.
  ASSERT_TRUE(db.run([](Connection& c) { return put_setting(c, "batch_entity_supported", "0", kNow + 1s); }));
  EXPECT_EQ(row("batch_entity_supported"), std::make_tuple("0", "2026-12-21T09:00:01.000Z"));
  EXPECT_EQ(db.run([](Connection& c) { return read_setting(c, "batch_entity_supported"); }).value(), "0");
  EXPECT_EQ(row("other"), std::make_tuple("x", "2026-12-21T09:00:00.000Z"));

  // With the table gone, a read must report the failure. Returning no value would look the same as
  // a key that was never set.
  ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("DROP TABLE settings"); }));
  const auto expected = CoreError::database("database error: no such table: settings");
  EXPECT_EQ(db.run([](Connection& c) { return put_setting(c, "k", "v", kNow); }).error(), expected);
  EXPECT_EQ(db.run([](Connection& c) { return read_setting(c, "k"); }).error(), expected);
}

class SettingsLoad : public ::testing::Test {
 protected:
  SettingsLoad() : db(testing::core_connection(kNow)) {}

  void store(std::string_view value) {
    ASSERT_TRUE(db.run([&](Connection& c) { return put_setting(c, "app_settings", value, kNow); }));
  }
  void cache_profile(std::int64_t precision) {
    ASSERT_TRUE(db.run([&](Connection& c) {
      c.execute(
          "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, "
          "currency_precision, bootstrap_json, fetched_at) VALUES (1, 'Main', 'Co', 'WH', 'Std', 'JOD', ?1, "
          "'{}', 'now')",
          precision);
    }));
  }
  // The value() call throws on a database error, so the one test that expects an error calls the
  // job directly.
  Settings load() { return load_settings_job(db).value(); }

  Database db;
};

TEST_F(SettingsLoad, AbsentOrUnreadableValueGivesTheWholeDefaultRecord) {
  Settings defaults;
  // The loaded defaults differ from a plain Settings in this one field: with no value type given,
  // the decimals are filled in as 3.
  defaults.scale_barcode.value_decimals = 3;
  EXPECT_EQ(load(), defaults);

  // One bad member spoils the whole record, so the valid width and language beside it are dropped
  // too. "{}" is valid JSON but lacks the four required members.
  const std::vector<std::string> unreadable = {stored(R"("nearExpiryDays":true)"), "{}", "not json",
                                               stored(R"("printing":null)")};
  for (const auto& bad : unreadable) {
    store(bad);
    EXPECT_EQ(load(), defaults) << bad;
    // The unreadable value stays where it was.
    EXPECT_EQ(db.run([](Connection& c) { return read_setting(c, "app_settings"); }).value(), bad);
  }
}

TEST_F(SettingsLoad, ScaleDecimalsFollowTheValueTypeAndTheCachedPrecision) {
  // Decimals written in the value win as they are, even 0 or 8. Otherwise a price takes the cached
  // profile's precision held to 0 through 6, so 9 gives 6 and -1 gives 0, and without a profile it
  // stays unset. Without a value type the result is 3 whatever the profile says.
  const struct {
    std::string_view scale;
    std::optional<std::int64_t> precision;
    std::optional<std::uint32_t> decimals;
  } cases[] = {
      {"{}", 3, 3},
      {"{}", std::nullopt, 3},
      {R"({"valueType":"price"})", 2, 2},
      {R"({"valueType":"price"})", 9, 6},
      {R"({"valueType":"price"})", -1, 0},
      {R"({"valueType":"price"})", std::nullopt, std::nullopt},
      {R"({"valueType":"price","valueDecimals":0})", 3, 0},
      {R"({"valueDecimals":8})", 2, 8},
  };
  for (const auto& c : cases) {
    // The cached profile has to go before each case, because the cases without a precision test
    // what happens when there is none.
    ASSERT_TRUE(db.run([](Connection& conn) { conn.execute_batch("DELETE FROM profile_cache"); }));
    if (c.precision) cache_profile(*c.precision);
    store(stored(R"("scaleBarcode":)" + std::string(c.scale)));
    const auto settings = load();
    EXPECT_EQ(settings.scale_barcode.value_decimals, c.decimals) << c.scale << " " << c.precision.value_or(-99);
    EXPECT_EQ(settings.receipt_width, 58);
  }
}

TEST_F(SettingsLoad, OnlyDatabaseFailuresAreErrors) {
  // No settings value is stored here, yet the load still fails, so the profile table is read even
  // when the defaults apply.
  ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("DROP TABLE profile_cache"); }));
  EXPECT_EQ(load_settings_job(db).error(), CoreError::database("database error: no such table: profile_cache"));
}

TEST(SettingsTable, DeleteRemovesOnlyItsKey) {
  Database db(testing::core_connection(kNow));
  ASSERT_TRUE(db.run([](Connection& c) { return put_setting(c, "setup_workspace", "{}", kNow); }));
  ASSERT_TRUE(db.run([](Connection& c) { return put_setting(c, "app_settings", "{}", kNow); }));

  ASSERT_TRUE(db.run([](Connection& c) { return delete_setting(c, "setup_workspace"); }));
  // Deleting a key that is already gone succeeds, so a caller may repeat the call.
  ASSERT_TRUE(db.run([](Connection& c) { return delete_setting(c, "setup_workspace"); }));
  EXPECT_EQ(db.run([](Connection& c) { return read_setting(c, "setup_workspace"); }).value(), std::nullopt);
  EXPECT_EQ(db.run([](Connection& c) { return read_setting(c, "app_settings"); }).value(), "{}");
}

}  // namespace
}  // namespace pos
