/*
 * Runs the cached POS profile through its check, save, load, zone refresh and clearing, against a
 * database with the core tables. Tests build a bootstrap document as JSON text, read it into a
 * Bootstrap and save it together with that document, then look at the result through the loaders
 * or straight in the profile_cache and device_profile rows. The site zone lives in both rows, and
 * which one wins differs between a save, a load and a refresh. Odd cached states are planted with
 * plain SQL, which goes round the checks a save makes.
 */
#include "pos-core/src/repo/profile.hpp"

#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/records/bootstrap/read_both.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/folder_bytes.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

using testing::profile_text;

// Fixed so that stored times can be compared as text: this one is written as
// "2026-12-21T09:00:00.000Z".
const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

// A text that cannot be read fails the test but does not stop it; the caller goes on with an empty
// Bootstrap. The error is streamed only when the expectation fails, so error() is not touched on a
// good result.
Bootstrap read(std::string_view text) {
  auto read = read_bootstrap_text(text);
  EXPECT_TRUE(read) << read.error().text() << "\n" << text;
  return read ? std::move(*read) : Bootstrap{};
}

// The error of a call that must fail, as kind and message; one that succeeds
// shows as such.
template <class T>
std::pair<std::string_view, std::string> failure(const Result<T>& result) {
  // Handled first because a successful result has no error to take apart; the comparison then
  // fails with readable text.
  if (result) return {"none", "(no failure)"};
  return {kind_name(result.error().kind), result.error().message};
}

// Gives one bare JSON member, without a comma, for profile_text to place in its document.
std::string zone_member(std::string_view zone) { return fmt::format(R"("site_timezone":"{}")", zone); }

class ProfileCacheTest : public ::testing::Test {
 protected:
  // EXPECT and not ASSERT, since gtest's fatal assertions cannot be used in a constructor. The
  // device row has to exist before a test starts: the plain UPDATEs of device_profile below would
  // otherwise change nothing and still succeed.
  ProfileCacheTest() : db(testing::core_connection(kNow)) {
    EXPECT_TRUE(db.run([](Connection& c) { return ensure_device_profile(c, kNow); }));
  }

  // Passes the bootstrap's own document along, the normal pairing. The test of missing documents
  // calls the job directly to pair a good bootstrap with a bad document.
  Result<void> save(const Bootstrap& bootstrap, Instant at = kNow) {
    return save_profile_cache_job(db, bootstrap, bootstrap.document.value(), at);
  }
  Result<std::optional<Bootstrap>> load() {
    return db.run([](Connection& c) { return Bootstrap::load_cached(c); });
  }
  Result<void> refresh(std::optional<std::string_view> reported, Instant at = kNow) {
    return db.run([&](Connection& c) { return refresh_site_timezone(c, reported, at); });
  }
  void sql(std::string_view statements) {
    // A failed ASSERT leaves this helper only; the calling test is marked failed but carries on.
    ASSERT_TRUE(db.run([&](Connection& c) { c.execute_batch(statements); }));
  }
  // Binds the value as ?1; nullopt is stored as NULL, which is how the zone tables below express
  // "no zone".
  void sql(std::string_view statement, const Text& value) {
    ASSERT_TRUE(db.run([&](Connection& c) { c.execute(statement, value); }));
  }
  // A cached row as written by hand, the zone column NULL.
  void store_text(std::string_view bootstrap_json) {
    // Goes round the save so that texts it would refuse can be stored. The other columns are
    // filler. This is a plain INSERT with a fixed id, so the caller deletes the earlier row first.
    ASSERT_TRUE(db.run([&](Connection& c) {
      c.execute(
          "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, currency_precision, "
          "bootstrap_json, fetched_at) VALUES (1, 'P', 'C', 'W', 'L', 'JOD', 3, ?1, 't')",
          bootstrap_json);
    }));
  }
  // The device row's zone and the cached row's: "NULL" for none, "(no row)"
  // when nothing is cached.
  std::tuple<Text, Text> zones() {
    return db
        .run([](Connection& c) {
          // A SELECT without FROM gives exactly one row, so the dereference holds even with
          // nothing cached. IFNULL has to sit inside the subquery: a missing row also yields NULL,
          // and by then a NULL column has already become 'NULL', so COALESCE sees just the missing
          // row. The device zone gets no such treatment and arrives as nullopt when it is NULL.
          return *c.query_row<Text, Text>(
              "SELECT (SELECT site_timezone FROM device_profile WHERE id = 1), "
              "COALESCE((SELECT IFNULL(site_timezone, 'NULL') FROM profile_cache WHERE id = 1), '(no row)')");
        })
        .value();
  }

  Database db;
};

TEST(CheckPosProfile, RefusesWhatCannotSellOffline) {
  // The fields go in right after the currency, so they must bring their own leading comma.
  const auto profile = [](std::string_view fields) {
    return fmt::format(R"({{"name":"P","company":"C","currency":"JOD"{}}})", fields);
  };
  const std::string cash = R"("payment_methods":[{"mode_of_payment":"Cash"}])";
  // Includes a payment method, so that a refusal can come from the tax rows alone.
  const auto taxes = [&](std::string_view rows) { return fmt::format(R"({},"taxes":[{}])", cash, rows); };
  // Several rows break more than one rule to pin the order of the checks: name and company come
  // before currency, currency before precision, precision before the smallest fraction, and taxes
  // before payment methods. Precision 0 and 6 pass while -1 and 7 fail. A no-break space counts as
  // blank. The charge type must match exactly, so "On Net Total " with its trailing space is
  // refused, and the message names the first offending row, "Service", not the later "Delivery".
  const struct {
    std::string profile;
    std::string more;
    std::string_view refusal;  // empty: passes
  } cases[] = {
      {profile(R"(,"currency_precision":6,"smallest_currency_fraction_value":0)"), cash, ""},
      {profile(R"(,"currency_precision":0)"), taxes(R"({"charge_type":"On Net Total","account_head":"A"})"), ""},
      {R"({"name":" ","company":"C","currency":"JOD"})", cash, "POS Profile is missing its name or company"},
      {R"({"name":"P","company":"\u00a0","currency":"JOD"})", cash, "POS Profile is missing its name or company"},
      {R"({"name":"","company":"C","currency":"","currency_precision":9})", "",
       "POS Profile is missing its name or company"},
      {R"({"name":"P","company":"C","currency":"  ","currency_precision":9})", cash, "POS Profile has no currency"},
      {profile(R"(,"currency_precision":7)"), cash, "Unsupported currency precision"},
      {profile(R"(,"currency_precision":-1)"), cash, "Unsupported currency precision"},
      {profile(R"(,"currency_precision":7,"smallest_currency_fraction_value":-1)"), cash,
       "Unsupported currency precision"},
      {profile(R"(,"smallest_currency_fraction_value":"-0.005")"), cash, "Invalid smallest currency fraction"},
      {profile(""),
       taxes(R"({"charge_type":"On Net Total","account_head":"A","description":"VAT"},)"
             R"({"charge_type":"On Net Total ","account_head":"B","description":"Service"},)"
             R"({"charge_type":"Actual","account_head":"C","description":"Delivery"})"),
       R"(Tax row "Service" uses "On Net Total "; only "On Net Total" is supported offline)"},
      {profile(""), taxes(R"({"charge_type":"on net total","account_head":"A","description":"VAT"})"),
       R"(Tax row "VAT" uses "on net total"; only "On Net Total" is supported offline)"},
      {profile(""), R"("taxes":[{"charge_type":"Actual","account_head":"A"}])",
       R"(Tax row "" uses "Actual"; only "On Net Total" is supported offline)"},
      {profile(""), R"("payment_methods":[])", "POS Profile has no payment methods"},
      {profile(""), "", "POS Profile has no payment methods"},
  };
  for (const auto& c : cases) {
    // The comma is added only when more members follow; an empty one would otherwise leave a
    // trailing comma and the text would not be JSON.
    const std::string text = fmt::format(R"({{"device":{{}},"profile":{},"company":{{"name":"C"}}{}{}}})", c.profile,
                                         c.more.empty() ? "" : ",", c.more);
    const Bootstrap bootstrap = read(text);
    const auto checked = check_pos_profile(bootstrap);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error().message << "\n" << text;
    } else {
      EXPECT_EQ(failure(checked), std::make_pair(std::string_view("validation"), std::string(c.refusal))) << text;
    }
  }
}

TEST_F(ProfileCacheTest, NothingCachedIsNoError) {
  EXPECT_EQ(load().value(), std::nullopt);
  EXPECT_EQ(load_bootstrap_json_job(db).value(), std::nullopt);
  EXPECT_TRUE(db.run([](Connection& c) { return clear_profile_cache(c); }));

  // With no cached row to update, the refresh still succeeds and writes the device row, stamping
  // it with the time passed in: 09:00 plus one minute.
  ASSERT_TRUE(refresh("Asia/Riyadh", kNow + 1min));
  EXPECT_EQ(zones(), std::make_tuple(Text("Asia/Riyadh"), Text("(no row)")));
  const auto updated = db.run([](Connection& c) {
    return std::get<0>(*c.query_row<std::string>("SELECT updated_at FROM device_profile WHERE id = 1"));
  });
  EXPECT_EQ(updated.value(), "2026-12-21T09:01:00.000Z");
}

TEST_F(ProfileCacheTest, SavedProfileLoadsBackWholeAndWithoutItsTokens) {
  const std::string full = testing::fixture("full.json");
  const Bootstrap downloaded = read(full);
  ASSERT_TRUE(save(downloaded));

  // The columns repeat parts of the document for use in SQL. The server time keeps its text down
  // to the microseconds, while fetched_at comes from the clock value given to the save.
  const auto columns = db.run([](Connection& c) {
    return *c.query_row<std::string, std::string, std::string, std::string, std::string, std::int64_t, Text,
                        std::string, Text>(
        "SELECT pos_profile, company, warehouse, price_list, currency, currency_precision, server_time, fetched_at, "
        "site_timezone FROM profile_cache WHERE id = 1");
  });
  EXPECT_EQ(columns.value(),
            std::make_tuple("Main Street POS", "Tovira Foods", "Main Street Stores - TF", "Standard Selling", "JOD",
                            std::int64_t{3}, Text("2025-03-07 09:05:03.040512"), "2026-12-21T09:00:00.000Z",
                            Text("Asia/Amman")));

  // Only the token member leaves the document; its stored flag stays.
  std::string without_token = full;
  // The trailing comma and space belong to the match, so that erasing it leaves valid JSON. The
  // assertion below also guards the erase, which throws when given npos.
  const std::string token_member = R"("security_token": "a4c9-77e2", )";
  ASSERT_NE(without_token.find(token_member), std::string::npos);
  without_token.erase(without_token.find(token_member), token_member.size());
  const Bootstrap stripped = read(without_token);
  // The first value() unwraps the Result, the second the optional that is empty when nothing is
  // cached.
  const std::string stored = load_bootstrap_json_job(db).value().value();
  // Compared with the writer's output and not with the fixture's own bytes, because the stored
  // text is written anew and loses the fixture's spacing.
  EXPECT_EQ(stored, write_json(stripped.document.value()));
  EXPECT_EQ(stored.find("a4c9-77e2"), std::string::npos);
  EXPECT_NE(stored.find(R"("security_token_stored":false)"), std::string::npos);

  const auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_TRUE(loaded->has_value());
  EXPECT_TRUE(**loaded == stripped);
  EXPECT_EQ(*(*loaded)->extension("restaurant"), *downloaded.extension("restaurant"));

  // A later save replaces the row whole.
  ASSERT_TRUE(save(read(profile_text()), kNow + 1h));
  const auto replaced = db.run([](Connection& c) {
    return *c.query_row<std::string, Text, std::string>(
        "SELECT warehouse, server_time, fetched_at FROM profile_cache WHERE id = 1");
  });
  EXPECT_EQ(replaced.value(), std::make_tuple("Stores - TF", Text(), "2026-12-21T10:00:00.000Z"));
  EXPECT_EQ((*load())->payment_terminals.size(), 0u);
}

// Loads between downloads read the same text; one changed under the till, by
// another process say, is read as it is now, and so is the earlier one again.
TEST_F(ProfileCacheTest, EachLoadReadsTheStoredTextAsItIsNow) {
  ASSERT_TRUE(save(read(profile_text())));
  ASSERT_EQ((*load())->profile.warehouse, "Stores - TF");
  ASSERT_EQ((*load())->profile.warehouse, "Stores - TF");
  const std::string before = load_bootstrap_json_job(db).value().value();

  // Changes the JSON alone. The warehouse column still says "Stores - TF", so the "Back - TF"
  // loaded next can only come from the document.
  sql("UPDATE profile_cache SET bootstrap_json = replace(bootstrap_json, '\"Stores - TF\"', '\"Back - TF\"')");
  EXPECT_EQ((*load())->profile.warehouse, "Back - TF");
  sql("UPDATE profile_cache SET bootstrap_json = ?1", Text(before));
  EXPECT_EQ((*load())->profile.warehouse, "Stores - TF");
}

TEST_F(ProfileCacheTest, AProfileThatFailsItsCheckLeavesTheCacheAlone) {
  ASSERT_TRUE(save(read(profile_text())));
  const std::string before = load_bootstrap_json_job(db).value().value();

  // An otherwise good profile with one unsupported tax row; the check has to refuse it before
  // anything is written.
  const auto refused = save(read(profile_text(R"("taxes":[{"charge_type":"Actual","account_head":"A"}])")));
  EXPECT_EQ(refused.error().kind, CoreErrorKind::validation);
  EXPECT_EQ(load_bootstrap_json_job(db).value(), before);
}

TEST_F(ProfileCacheTest, AProfileWithoutItsDocumentIsRefusedAndNothingWritten) {
  ASSERT_TRUE(save(read(profile_text())));
  const std::string before = load_bootstrap_json_job(db).value().value();

  Bootstrap built = read(profile_text());
  // The bootstrap itself would pass its check, so the refusal rests on the document argument
  // alone. JsonValue("{}") is refused as well, although its text looks like an empty object.
  for (const JsonValue& document : {JsonValue(), JsonValue::array(), JsonValue("{}")}) {
    const auto refused = save_profile_cache_job(db, built, document, kNow);
    ASSERT_FALSE(refused) << write_json(document);
    EXPECT_EQ(refused.error(), CoreError::validation("The downloaded POS Profile document is missing"));
  }
  // The same through the usual pairing: a default BootstrapDocument has no usable value either.
  built.document = BootstrapDocument();
  EXPECT_FALSE(save(built));
  EXPECT_EQ(load_bootstrap_json_job(db).value(), before);
  EXPECT_TRUE(load().value().has_value());
}

TEST_F(ProfileCacheTest, SaveTakesTheProfilesZoneElseTheReportedElseThePrevious) {
  // Names are trimmed and matched by case, so " Asia/Amman " is taken but "asia/amman" is not.
  // Only an unknown zone in the document is logged; unknown reported and previous zones are passed
  // over silently. In the "Mars/Base" row with "Etc/UTC", document and reported zone both fail, so
  // the previous one is kept, with a single warning.
  const struct {
    std::string_view document_zone;  // empty: the member is absent
    Text reported;
    Text previous;  // the zone column of an earlier cache; none: nothing cached
    Text saved;
    bool warned;
  } cases[] = {
      {" Asia/Amman ", "Asia/Riyadh", "Etc/UTC", "Asia/Amman", false},
      {"Asia/Calcutta", std::nullopt, std::nullopt, "Asia/Calcutta", false},
      {"", "Asia/Riyadh", "Etc/UTC", "Asia/Riyadh", false},
      {"asia/amman", " Asia/Riyadh ", std::nullopt, "Asia/Riyadh", true},
      {"Mars/Base", "Mars/Base", "Etc/UTC", "Etc/UTC", true},
      {"", std::nullopt, "Etc/UTC", "Etc/UTC", false},
      {"", "Mars/Base", "Mars/Base", "NULL", false},
      {"", std::nullopt, std::nullopt, "NULL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("document zone '{}'", c.document_zone));
    // Without this the zone left by the last case would count as the previous one.
    sql("DELETE FROM profile_cache");
    if (c.previous) {
      // Creates the row whose zone is then overwritten, which also allows an unknown name to be
      // planted there.
      ASSERT_TRUE(save(read(profile_text())));
      sql("UPDATE profile_cache SET site_timezone = ?1", c.previous);
    }
    sql("UPDATE device_profile SET site_timezone = ?1", c.reported);

    // Starts after the preparing save, so that the log holds the lines of the save under test
    // alone.
    const testing::LogCapture log;
    ASSERT_TRUE(save(read(profile_text(c.document_zone.empty() ? "" : zone_member(c.document_zone)))));
    EXPECT_EQ(std::get<1>(zones()), c.saved);
    const std::vector<std::string> expected_log{
        fmt::format("warning bootstrap site_timezone is not a known time zone zone={}", c.document_zone)};
    EXPECT_EQ(log.lines(), c.warned ? expected_log : std::vector<std::string>{});
  }
}

TEST_F(ProfileCacheTest, LoadTakesTheCachedZoneElseTheReportedElseTheDocuments) {
  // The document's zone is the last resort and is returned as it stands, even when unknown: the
  // row with "asia/riyadh" reported loads "Mars/Base".
  const struct {
    Text cached;
    Text reported;
    std::string_view document_zone;
    Text loaded;
  } cases[] = {
      {std::nullopt, " Asia/Riyadh ", "Asia/Amman", "Asia/Riyadh"},
      {"Etc/UTC", "Asia/Riyadh", "Asia/Amman", "Etc/UTC"},
      // A cached zone that is not known does not fall through to the reported one.
      {"Mars/Base", "Asia/Riyadh", "Asia/Amman", "Asia/Amman"},
      {"Mars/Base", "Asia/Riyadh", "", std::nullopt},
      {std::nullopt, "asia/riyadh", "Mars/Base", "Mars/Base"},
      {std::nullopt, std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("cached {} reported {}", c.cached.value_or("NULL"), c.reported.value_or("NULL")));
    // No delete is needed here, as a save replaces the row; both zone columns are then set by
    // hand, after the save has written its own choice.
    ASSERT_TRUE(save(read(profile_text(c.document_zone.empty() ? "" : zone_member(c.document_zone)))));
    sql("UPDATE profile_cache SET site_timezone = ?1", c.cached);
    sql("UPDATE device_profile SET site_timezone = ?1", c.reported);
    EXPECT_EQ(load().value().value().site_timezone, c.loaded);
  }
}

TEST_F(ProfileCacheTest, RefreshKeepsTheReportedZoneUnderTheDocumentsOwn) {
  // An unknown or empty reported zone changes neither row and is logged, the empty one as a pair
  // of quotes. No reported zone at all changes nothing and logs nothing.
  const struct {
    std::optional<std::string_view> reported;
    std::string_view document_zone;
    std::tuple<Text, Text> after;  // device zone, cached zone; both "Etc/UTC" before
    std::optional<std::string_view> warned_zone;
  } cases[] = {
      {"Asia/Riyadh", "Asia/Amman", {"Asia/Riyadh", "Asia/Amman"}, std::nullopt},
      {" Asia/Riyadh\n", "", {"Asia/Riyadh", "Asia/Riyadh"}, std::nullopt},
      {"Asia/Riyadh", "Mars/Base", {"Asia/Riyadh", "Asia/Riyadh"}, std::nullopt},
      {"Mars/Base", "", {"Etc/UTC", "Etc/UTC"}, "Mars/Base"},
      {"", "", {"Etc/UTC", "Etc/UTC"}, R"("")"},
      {std::nullopt, "", {"Etc/UTC", "Etc/UTC"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("reported '{}'", c.reported.value_or("(none)")));
    // Must come before the save, which takes its zone from here when the document has none or an
    // unknown one.
    sql("UPDATE device_profile SET site_timezone = 'Etc/UTC'");
    ASSERT_TRUE(save(read(profile_text(c.document_zone.empty() ? "" : zone_member(c.document_zone)))));
    if (c.document_zone.empty()) {
      ASSERT_EQ(std::get<1>(zones()), "Etc/UTC");
    }

    // Begins after the save, whose own warning about a document zone of "Mars/Base" would
    // otherwise be counted.
    const testing::LogCapture log;
    ASSERT_TRUE(refresh(c.reported));
    EXPECT_EQ(zones(), c.after);
    std::vector<std::string> expected_log;
    if (c.warned_zone) {
      expected_log.push_back(
          fmt::format("warning server site_timezone is not a known time zone zone={}", *c.warned_zone));
    }
    EXPECT_EQ(log.lines(), expected_log);
  }
}

TEST_F(ProfileCacheTest, UnreadableCachedTextsNameTheFault) {
  // Positions count characters from 1. The text without a profile is 36 long, and the missing
  // field is reported at its closing brace; a payment method without its mode is reported at the
  // end of that entry, column 151. Columns 336 and 360 depend on the length of what profile_text
  // writes, so a change to that helper moves them. With both device and profile absent, device is
  // the one named.
  const struct {
    std::string text;
    std::string_view message;
  } cases[] = {
      {profile_text(R"("taxes":{"charge_type":"On Net Total"})"),
       "cached POS Profile is unreadable: invalid type: map, expected a sequence at line 1 column 336"},
      {profile_text(R"("payment_methods":[{"mode_of_payment":"Cash"},{"type":"Cash"}])"),
       "cached POS Profile is unreadable: duplicate field `payment_methods` at line 1 column 360"},
      {R"({"device":{},"company":{"name":"C"}})",
       "cached POS Profile is unreadable: missing field `profile` at line 1 column 36"},
      {R"({"company":{"name":"C"}})", "cached POS Profile is unreadable: missing field `device` at line 1 column 24"},
      {R"({"device":{},"profile":{"name":"P","company":"C","currency":"JOD"},"company":{"name":"C"},)"
       R"("payment_methods":[{"mode_of_payment":"Cash"},{"type":"Cash"}]})",
       "cached POS Profile is unreadable: missing field `mode_of_payment` at line 1 column 151"},
      {R"({"device":{}} x)", "cached POS Profile is unreadable: trailing characters at line 1 column 15"},
      {"not json", "cached POS Profile is unreadable: expected value at line 1 column 2"},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM profile_cache");
    store_text(c.text);
    EXPECT_EQ(failure(load()), std::make_pair(std::string_view("database"), std::string(c.message))) << c.text;
  }
}

TEST_F(ProfileCacheTest, ClearingRemovesTheRowOnly) {
  // Set before the save so that both rows hold the zone, and clearing can be seen to take just one
  // of them.
  sql("UPDATE device_profile SET site_timezone = 'Asia/Riyadh'");
  ASSERT_TRUE(save(read(profile_text())));
  ASSERT_TRUE(db.run([](Connection& c) { return clear_profile_cache(c); }));
  EXPECT_EQ(load().value(), std::nullopt);
  EXPECT_EQ(zones(), std::make_tuple(Text("Asia/Riyadh"), Text("(no row)")));
}

TEST_F(ProfileCacheTest, AFailedStatementIsADatabaseError) {
  sql("DROP TABLE profile_cache");
  const auto no_table =
      std::make_pair(std::string_view("database"), std::string("database error: no such table: profile_cache"));
  // The profile passes its check, so the failure comes from the missing table and has the kind
  // database, not validation.
  EXPECT_EQ(failure(save(read(profile_text()))), no_table);
  EXPECT_EQ(failure(load()), no_table);
  EXPECT_EQ(failure(load_bootstrap_json_job(db)), no_table);
  EXPECT_EQ(failure(db.run([](Connection& c) { return clear_profile_cache(c); })), no_table);
  // The device row keeps the zone written before the failure.
  EXPECT_EQ(failure(refresh("Asia/Riyadh")), no_table);
  // Shows the order inside the refresh: the device row is written first, and the later failure on
  // the cached row does not undo it.
  EXPECT_EQ(std::get<0>(*db.run([](Connection& c) {
              return *c.query_row<Text>("SELECT site_timezone FROM device_profile WHERE id = 1");
            })),
            "Asia/Riyadh");
}

TEST(ProfileCacheFile, TerminalTokensNeverReachTheDatabaseFile) {
  // Declared outside the block below, so the folder is still there after the database has been
  // closed.
  const testing::TempDir dir;
  const std::string token = "a4c9-77e2";
  const std::string full = testing::fixture("full.json");
  // Without the token in the input, not finding it later would prove nothing.
  ASSERT_NE(full.find(token), std::string::npos);
  {
    auto connection = open_database(dir / "tovira.db", dir / "backups", {core_migrations(), {}}, kNow);
    ASSERT_TRUE(connection) << connection.error().message;
    Database db(std::move(*connection));
    // The temporary Bootstrap that owns the document lives until the call has returned, so the
    // value taken from it stays valid throughout.
    ASSERT_TRUE(save_profile_cache_job(db, read(full), read(full).document.value(), kNow));
    const auto loaded = db.run([](Connection& c) { return Bootstrap::load_cached(c); });
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ((*loaded)->payment_terminals[0].config.find("security_token"), nullptr);
    // Moves the pages from the write-ahead log into the main file and cuts the log to zero length,
    // so the search below meets the data in its final place.
    ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); }));

    // Every file of the database while it is open, then after it is closed.
    const std::string bytes = testing::folder_bytes(dir.path());
    EXPECT_NE(bytes.find("Counter Card"), std::string::npos);  // the profile itself is there
    EXPECT_EQ(bytes.find(token), std::string::npos);
  }
  // Read again because closing the database may still rewrite or remove files.
  const std::string bytes = testing::folder_bytes(dir.path());
  EXPECT_NE(bytes.find("Counter Card"), std::string::npos);
  EXPECT_EQ(bytes.find(token), std::string::npos);
}

}  // namespace
}  // namespace pos
