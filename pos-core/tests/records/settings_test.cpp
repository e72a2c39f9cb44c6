/*
 * Checks the settings record in two stages: reading it from JSON, and loading it from the
 * database. The reader is strict, refusing wrong types and repeated known keys but filling in
 * members that are left out. The load is forgiving, as a missing or unreadable stored value gives
 * the default record and only a database failure becomes an error. The load also works out the
 * scale barcode's decimals when the stored settings do not give them, using the precision in
 * profile_cache. The stored helper builds the JSON text for both stages.
 */
#include "pos-core/src/records/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

// The four required members, then whatever the case adds.
std::string stored(std::string_view more = "") {
  // The extra text follows a comma, so it must be one or more complete members without outer
  // braces. Naming a member that is already here gives a repeated key, which one refusal case
  // uses.
  std::string text = R"({"receiptWidth":58,"receiptLanguage":"ar","autoPrint":true,"syncIntervalSeconds":60)";
  if (!more.empty()) text.append(",").append(more);
  return text.append("}");
}

// Reading from text lets syntax faults, such as characters after the closing brace, arrive through
// the same result as bad values.
JsonResult<Settings> read(std::string_view text) { return read_json_text(text, read_settings); }

TEST(SettingsRecord, RequiredMembersAloneLeaveEveryOtherAtItsDefault) {
  const auto settings = read(stored());
  ASSERT_TRUE(settings) << settings.error().text();
  // Only the four required members are set, so the comparison also covers the default of each
  // remaining one.
  Settings expected;
  expected.receipt_width = 58;
  expected.receipt_language = ReceiptLanguage::ar;
  expected.auto_print = true;
  expected.sync_interval_seconds = 60;
  EXPECT_EQ(*settings, expected);
  // Some defaults are spelled out, because the comparison above would still pass if both sides
  // changed together.
  EXPECT_EQ(settings->scale_barcode.prefixes,
            (std::vector<std::string>{"20", "21", "22", "23", "24", "25", "26", "27", "28", "29"}));
  EXPECT_EQ(settings->cash_drawer, (CashDrawerSettings{false, DrawerConnection::printer, std::nullopt, std::nullopt,
                                                       9100, true}));
}

TEST(SettingsRecord, ReadsTheMembersGiven) {
  const struct {
    std::string_view more;
    std::function<bool(const Settings&)> holds;
  } cases[] = {
      {R"("receiptFooter":null)", [](const Settings& s) { return !s.receipt_footer; }},
      {R"("receiptFooter":" Thanks ")", [](const Settings& s) { return s.receipt_footer == " Thanks "; }},
      {R"("stockPolicy":"block","uiLanguage":"ar")",
       [](const Settings& s) { return s.stock_policy == StockPolicy::block && s.ui_language == UiLanguage::ar; }},
      {R"("cashDrawer":{"connection":"network","host":"10.0.0.9","port":70000})",
       [](const Settings& s) {
         // 70000 fits the u32 that port is read as, whereas receiptWidth is a u16 and refuses the
         // same number. open_on_cash was not given and keeps its default of true: a nested object
         // replaces only the members it names.
         return s.cash_drawer.connection == DrawerConnection::network && s.cash_drawer.host == "10.0.0.9" &&
                s.cash_drawer.port == 70000 && s.cash_drawer.open_on_cash;
       }},
      {R"("scaleBarcode":{"prefixes":[],"valueType":"price","valueDecimals":null})",
       [](const Settings& s) {
         // An empty prefix list is kept as given and does not fall back to the ten defaults.
         return s.scale_barcode.prefixes.empty() && s.scale_barcode.value_type == ScaleValueType::price &&
                !s.scale_barcode.value_decimals && s.scale_barcode.plu_length == 5;
       }},
      {R"("customerDisplay":{"enabled":true,"language":"en","colour":"red"})",
       [](const Settings& s) {
         // The unknown key "colour" is ignored, and fullscreen and show_promotions stay on by
         // default.
         return s.customer_display.enabled && s.customer_display.language == CustomerDisplayLanguage::en &&
                s.customer_display.fullscreen && s.customer_display.show_promotions;
       }},
      {R"("printing":{"silent":true,"a4Printer":"Office"},"printBatchOnReceipt":false,"nearExpiryDays":7)",
       [](const Settings& s) {
         return s.printing == PrintingSettings{true, std::nullopt, "Office"} && !s.print_batch_on_receipt &&
                s.near_expiry_days == 7;
       }},
      {R"("unknownMember":[1,2],"autoLockMinutes":15)", [](const Settings& s) { return s.auto_lock_minutes == 15; }},
  };
  for (const auto& c : cases) {
    const auto settings = read(stored(c.more));
    ASSERT_TRUE(settings) << c.more << ": " << settings.error().text();
    EXPECT_TRUE(c.holds(*settings)) << c.more;
  }
}

TEST(SettingsRecord, PositionalFormNeedsTheFirstFiveMembers) {
  // The optional footer sits fourth, ahead of the sync interval, so the array has to hold its
  // place with null. Members after the fifth may be missing and take their defaults.
  const auto short_form = read(R"([80,"en",false,null,45])");
  ASSERT_TRUE(short_form) << short_form.error().text();
  EXPECT_EQ(short_form->sync_interval_seconds, 45u);
  EXPECT_EQ(short_form->stock_policy, StockPolicy::warn);

  // Fourteen values is the complete form. An empty object is enough for a nested record, as its
  // members have defaults.
  const auto full = read(R"([80,"en",false,"f",45,"block",{},5,{},"ar",{},30,false,{}])");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->ui_language, UiLanguage::ar);
  EXPECT_EQ(full->near_expiry_days, 30u);

  // Four values stop short of the required sync interval.
  EXPECT_EQ(read(R"([80,"en",false,null])").error().message,
            "invalid length 4, expected struct Settings with 14 elements");
  // A fifteenth value is refused, not ignored.
  EXPECT_EQ(read(R"([80,"en",false,"f",45,"block",{},5,{},"ar",{},30,false,{},1])").error().message,
            "invalid length 15, expected struct Settings with 14 elements");
}

TEST(SettingsRecord, RefusesBadValues) {
  // Values are checked as they are met, before missing members are looked for:
  // {"receiptWidth":70000} lacks three required members but is refused for its range, 65535 being
  // the largest u16.
  const struct {
    std::string text, error;
  } cases[] = {
      {"{}", "missing field `receiptWidth`"},
      {R"({"receiptWidth":80,"autoPrint":true,"syncIntervalSeconds":60})", "missing field `receiptLanguage`"},
      {stored(R"("receiptLanguage":"en")"), "duplicate field `receiptLanguage`"},
      {R"({"receiptWidth":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"receiptWidth":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"receiptWidth":80.5})", "invalid type: floating point `80.5`, expected u16"},
      {stored(R"("stockPolicy":"Block")"), "unknown variant `Block`, expected `warn` or `block`"},
      {stored(R"("autoLockMinutes":"5")"), "invalid type: string \"5\", expected u32"},
      {stored(R"("printing":null)"), "invalid type: null, expected struct PrintingSettings"},
      {stored(R"("customerDisplay":"on")"), "invalid type: string \"on\", expected struct CustomerDisplaySettings"},
      {stored(R"("customerDisplay":{"language":"fr"})"),
       "unknown variant `fr`, expected one of `en`, `ar`, `bilingual`"},
      {stored(R"("customerDisplay":{"monitor":2})"), "invalid type: integer `2`, expected a string"},
      {stored(R"("cashDrawer":{"port":-1})"), "invalid value: integer `-1`, expected u32"},
      {stored(R"("cashDrawer":{"enabled":1})"), "invalid type: integer `1`, expected a boolean"},
      {stored(R"("cashDrawer":{"host":"a","host":"b"})"), "duplicate field `host`"},
      {stored(R"("scaleBarcode":{"valueDecimals":2.5})"), "invalid type: floating point `2.5`, expected u32"},
      {stored(R"("scaleBarcode":{"prefixes":null})"), "invalid type: null, expected a sequence"},
      {stored(R"("scaleBarcode":{"prefixes":["20",21]})"), "invalid type: integer `21`, expected a string"},
      {stored(R"("scaleBarcode":{"valueType":"Weight"})"), "unknown variant `Weight`, expected `weight` or `price`"},
      {stored() + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    const auto settings = read(c.text);
    ASSERT_FALSE(settings) << c.text;
    // Only the start of the message is compared, so it may carry more detail after the expected
    // text.
    EXPECT_TRUE(settings.error().message.starts_with(c.error)) << c.text << ": " << settings.error().text();
  }
}

// Each test gets its own fixture, so a stored value or a dropped table does not carry over into
// the next test. The helpers write through the same database that load reads.
class SettingsLoad : public ::testing::Test {
 protected:
  SettingsLoad() : db(testing::core_connection(kNow)) {}

  void store(std::string_view value) {
    // ASSERT_TRUE needs a function that returns void, so this helper must stay one. A failure here
    // ends the helper, not the test that called it.
    ASSERT_TRUE(db.run([&](Connection& c) { return put_setting(c, "app_settings", value, kNow); }));
  }
  void cache_profile(std::int64_t precision) {
    // The precision is the one value that varies; the other columns are filler for these tests.
    // The row has a fixed id of 1, so the test clears the table before adding another.
    ASSERT_TRUE(db.run([&](Connection& c) {
      c.execute("INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, "
                "currency_precision, bootstrap_json, fetched_at) VALUES (1, 'Main', 'Co', 'WH', 'Std', 'JOD', ?1, "
                "'{}', 'now')",
                precision);
    }));
  }
  // value() is taken at once because these loads are expected to succeed, even over unreadable
  // settings. The test for database failures calls the job directly.
  Settings load() { return load_settings_job(db).value(); }

  Database db;
};

TEST_F(SettingsLoad, AbsentOrUnreadableValueGivesTheWholeDefaultRecord) {
  Settings defaults;
  // The load sets the decimals even on a default record: the default value type is weight, which
  // gets 3.
  defaults.scale_barcode.value_decimals = 3;
  EXPECT_EQ(load(), defaults);

  // One bad member discards the whole record: the first entry holds a valid receipt width of 58,
  // yet the load returns the default width with everything else.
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
  // A weight gets 3 decimals whatever is cached. A price follows the cached precision held to 0
  // through 6, so 9 becomes 6 and -1 becomes 0, and with nothing cached it stays none. Decimals
  // given in the settings win without that cap: 0 stays 0 and 8 stays 8.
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
    // Clears the previous case's precision, without which the cases that have none would pick up
    // an old one.
    ASSERT_TRUE(db.run([](Connection& conn) { conn.execute_batch("DELETE FROM profile_cache"); }));
    if (c.precision) cache_profile(*c.precision);
    store(stored(R"("scaleBarcode":)" + std::string(c.scale)));
    const auto settings = load();
    // -99 only marks a missing precision in the failure text.
    EXPECT_EQ(settings.scale_barcode.value_decimals, c.decimals) << c.scale << " " << c.precision.value_or(-99);
    // 58 comes from the stored text, a sign that the load used it and did not fall back to
    // defaults.
    EXPECT_EQ(settings.receipt_width, 58);
  }
}

TEST_F(SettingsLoad, OnlyDatabaseFailuresAreErrors) {
  // No settings are stored in this test, yet the load still needs this table, so its absence must
  // come back as an error and not as defaults.
  ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("DROP TABLE profile_cache"); }));
  EXPECT_EQ(load_settings_job(db).error(), CoreError::database("database error: no such table: profile_cache"));
}

}  // namespace
}  // namespace pos
