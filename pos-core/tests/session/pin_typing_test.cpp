/*
 * Drives the typing-run functions over a core database and a fake clock. A run is made from the
 * PIN typed so far, written as JSON in one settings row per user, read back while it is under
 * fifteen minutes old, taken out, and matched against a later PIN. Reading gives none for a stale
 * or malformed row but leaves it in place, while taking deletes it in either case. Age goes by the
 * boot clock when there is one and by the wall clock otherwise, which is why many tests build the
 * clock both ways. Looped cases open a fresh connection each, so no row carries over.
 */
#include "pos-core/src/session/pin_typing.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/fake_clock.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::FakeClock;
// `Run` alone would name the test fixture's own member inside a test body.
using TypingRun = ::pos::Run;

const Instant kStart = sys_days{2026y / 12 / 21} + 9h;
// Well above the 900,000 ms a run lives, so a start fifteen minutes earlier (4,100,000) is still a
// plain positive reading.
constexpr milliseconds kBootAtStart{5'000'000};
constexpr std::int64_t kStartMs = 1'797'843'600'000;  // kStart since the epoch
constexpr std::string_view kUser = "maria";
constexpr std::string_view kKey = "restaurant.pin_typing.maria";
// Having a key at hand makes new runs "hmac"; a test that wants "pbkdf2" passes no key instead.
const std::vector<unsigned char> kTypingKey(32, 0x5a);
const std::string kSalt(32, 'a');
const std::string kSeal(64, 'b');

// Wrapped in an optional because "no key" is a case of its own. The span only points into
// kTypingKey, which outlives every test.
std::optional<std::span<const unsigned char>> typing_key() { return std::span<const unsigned char>(kTypingKey); }

std::optional<std::string> stored(Connection& connection) { return read_setting(connection, kKey).value(); }

// The array form goes by position: len, salt, kind, seal, began_ms, began_boot_ms, window. The
// last two may be null but not left out, so six items read as none. Types are strict too: a boot
// reading given as text spoils the whole row.
TEST(TypingRunRecord, ObjectAndArrayFormsReadAlikeAndBadValuesReadAsNone) {
  const TypingRun full{4, kSalt, "hmac", kSeal, kStartMs, 5'000'000, "2026-12-21T08:58:00.000Z"};
  const TypingRun bare{5, kSalt, "pbkdf2", kSeal, kStartMs, std::nullopt, std::nullopt};
  const std::string head = R"("len":4,"salt":")" + kSalt + R"(","kind":"hmac","seal":")" + kSeal + "\"";
  const std::string items = "\"" + kSalt + "\",\"pbkdf2\",\"" + kSeal + "\"";
  struct Case {
    std::string name;
    std::string text;
    std::optional<TypingRun> expected;
  };
  const std::vector<Case> cases{
      {"object",
       "{" + head + R"(,"began_ms":1797843600000,"began_boot_ms":5000000,)" + R"("window":"2026-12-21T08:58:00.000Z"})",
       full},
      {"object with nulls",
       R"({"len":5,"salt":")" + kSalt + R"(","kind":"pbkdf2","seal":")" + kSeal +
           R"(","began_ms":1797843600000,"began_boot_ms":null,"window":null})",
       bare},
      {"array", "[4,\"" + kSalt + "\",\"hmac\",\"" + kSeal + R"(",1797843600000,5000000,"2026-12-21T08:58:00.000Z"])",
       full},
      {"array with nulls", "[5," + items + ",1797843600000,null,null]", bare},
      {"not JSON", "len=4", std::nullopt},
      {"array of six", "[5," + items + ",1797843600000,null]", std::nullopt},
      {"negative len", "[-1," + items + ",1797843600000,null,null]", std::nullopt},
      {"boot reading as text", "[5," + items + R"(,1797843600000,"5000000",null])", std::nullopt},
      {"no seal", R"({"len":5,"salt":")" + kSalt + R"(","kind":"pbkdf2","began_ms":1797843600000})", std::nullopt},
  };
  // The clock stands exactly where the runs began, so their age is zero and a none can come only
  // from the text.
  FakeClock clock(kStart, kBootAtStart);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = testing::core_connection(kStart);
    ASSERT_TRUE(put_setting(connection, kKey, c.text, kStart));
    EXPECT_EQ(read_typing_run(connection, kUser, boot_clock_ms(clock)).value(), c.expected);
    EXPECT_EQ(stored(connection), c.text);  // reading never removes the row
  }
}

TEST(TypingRunRecord, StoredAsTheSevenKeyObjectAndReadBack) {
  auto connection = testing::core_connection(kStart);
  FakeClock clock(kStart, kBootAtStart);
  const TypingRun run = new_typing_run(typing_key(), kUser, "1234", boot_clock_ms(clock), std::nullopt, "w");
  // The padded name must land in the same row as "maria": the user is trimmed before the settings
  // key is built, and both reads below use the plain name.
  ASSERT_TRUE(store_typing_run(connection, "  maria ", run, kStart));
  const auto value = parse_json(*stored(connection)).value();
  ASSERT_TRUE(value.is_object());
  std::vector<std::string> keys;
  for (const auto& member : value.members()) keys.push_back(member.first);
  // The order counts here as well as the names, since members() is compared as a list.
  EXPECT_EQ(keys, (std::vector<std::string>{"len", "salt", "kind", "seal", "began_ms", "began_boot_ms", "window"}));
  EXPECT_EQ(read_typing_run(connection, kUser, boot_clock_ms(clock)).value(), run);
}

TEST(TypingRunRecord, BeganCenturiesAgoIsStaleOnTheWallClock) {
  auto connection = testing::core_connection(kStart);
  FakeClock clock(kStart, std::nullopt);
  // This start lies about 285 years before 1970. With no boot clock the age comes from the two
  // dates, and it must come out as stale rather than fail on so distant a date.
  ASSERT_TRUE(put_setting(connection, kKey, "[4,\"" + kSalt + "\",\"hmac\",\"" + kSeal + "\",-9000000000000,null,null]",
                          kStart));
  EXPECT_EQ(read_typing_run(connection, kUser, boot_clock_ms(clock)).value(), std::nullopt);
}

// The largest 64-bit count of milliseconds is no usable date, so began_ms falls back to 0. With a
// boot clock the run still lives, because its boot reading of 5,000,000 equals the clock's and its
// age is zero. On the wall clock alone its age is counted from 1970, far past fifteen minutes.
TEST(TypingRunRecord, BeganOutsideTheDateRangeReadsAsTheEpoch) {
  const std::string text = "[4,\"" + kSalt + "\",\"hmac\",\"" + kSeal + "\",9223372036854775807,5000000,null]";
  for (const bool boot_clock : {true, false}) {
    SCOPED_TRACE(boot_clock ? "boot clock" : "wall clock only");
    auto connection = testing::core_connection(kStart);
    FakeClock clock(kStart, boot_clock ? std::optional(kBootAtStart) : std::nullopt);
    ASSERT_TRUE(put_setting(connection, kKey, text, kStart));
    const auto run = read_typing_run(connection, kUser, boot_clock_ms(clock)).value();
    if (boot_clock) {
      ASSERT_TRUE(run);
      EXPECT_EQ(run->began_ms, 0);
    } else {
      EXPECT_FALSE(run);  // decades since the epoch on the wall clock
    }
  }
}

// Each case stores a run at kStart, moves the clock and reads. The limit itself is already stale:
// 899,999 ms is valid, 900,000 ms is not. With a boot clock, changes of date neither end a run nor
// prolong it. Without one, a date set back leaves the run valid and a date set a day forward ends
// it.
TEST(TypingRunStore, ValidForFifteenMinutesOnTheBootClockElseTheWallClock) {
  struct Case {
    const char* name;
    bool boot_clock;
    std::function<void(FakeClock&)> move;
    bool valid;
  };
  const std::vector<Case> cases{
      {"boot: just under", true, [](FakeClock& c) { c.advance(899'999ms); }, true},
      {"boot: fifteen minutes", true, [](FakeClock& c) { c.advance(900'000ms); }, false},
      {"boot: date a day forward", true, [](FakeClock& c) { c.move_wall(24h); }, true},
      {"boot: date an hour back, time passed", true,
       [](FakeClock& c) {
         c.move_wall(-1h);
         c.advance(900'000ms);
       },
       false},
      {"boot: restarted, counts from zero", true,
       [](FakeClock& c) {
         // After the restart the boot reading is lower than the run's 5,000,000, so the age is
         // counted from the restart. The 600,000 ms before it are forgotten: the run is still
         // valid after 1,499,999 ms in all.
         c.advance(600'000ms);
         c.restart();
         c.advance(899'999ms);
       },
       true},
      {"boot: restarted, then fifteen minutes", true,
       [](FakeClock& c) {
         c.restart();
         c.advance(900'000ms);
       },
       false},
      {"wall: just under", false, [](FakeClock& c) { c.advance(899'999ms); }, true},
      {"wall: fifteen minutes", false, [](FakeClock& c) { c.advance(900'000ms); }, false},
      {"wall: date an hour back", false, [](FakeClock& c) { c.move_wall(-1h); }, true},
      {"wall: date a day forward", false, [](FakeClock& c) { c.move_wall(24h); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = testing::core_connection(kStart);
    FakeClock clock(kStart, c.boot_clock ? std::optional(kBootAtStart) : std::nullopt);
    const TypingRun run = new_typing_run(typing_key(), kUser, "1234", boot_clock_ms(clock), std::nullopt, std::nullopt);
    ASSERT_TRUE(store_typing_run(connection, kUser, run, kStart));
    c.move(clock);
    const auto read = read_typing_run(connection, kUser, boot_clock_ms(clock)).value();
    EXPECT_EQ(read.has_value(), c.valid);
    EXPECT_TRUE(stored(connection));  // a stale run stays until replaced
  }
}

TEST(TypingRunStore, TakeDeletesTheRowWhateverItHeld) {
  FakeClock clock(kStart, kBootAtStart);
  const TypingRun run = new_typing_run(typing_key(), kUser, "1234", boot_clock_ms(clock), std::nullopt, std::nullopt);
  TypingRun stale = run;
  // Gives 4,100,000, exactly 900,000 ms before the clock's reading, which is the first age that
  // counts as stale.
  stale.began_boot_ms = 5'000'000 - 900'000;
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases{
      {"valid", write_json(run_json(run)), true},
      {"stale", write_json(run_json(stale)), false},
      {"unreadable", "{\"len\":", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = testing::core_connection(kStart);
    ASSERT_TRUE(put_setting(connection, kKey, c.text, kStart));
    // A second user's row with the same text shows that taking removes one user's run and not
    // every typing row.
    ASSERT_TRUE(put_setting(connection, "restaurant.pin_typing.omar", c.text, kStart));
    // The tab and the space must both be trimmed, or the row of "maria" would be missed and stay.
    const auto taken = take_typing_run(connection, " maria\t", boot_clock_ms(clock)).value();
    EXPECT_EQ(taken.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*taken, run);
    }
    EXPECT_FALSE(stored(connection));
    EXPECT_TRUE(read_setting(connection, "restaurant.pin_typing.omar").value());
  }
  auto connection = testing::core_connection(kStart);
  ASSERT_TRUE(store_typing_run(connection, kUser, run, kStart));
  ASSERT_TRUE(delete_typing_run(connection, kUser));
  EXPECT_FALSE(stored(connection));
}

TEST(TypingRunStore, StepsKeepTheFirstStepAndSealEachPin) {
  FakeClock clock(kStart, kBootAtStart);
  const TypingRun first = new_typing_run(typing_key(), kUser, "1234", boot_clock_ms(clock), std::nullopt, "w1");
  EXPECT_EQ(first, (TypingRun{4, first.salt, "hmac", first.seal, kStartMs, 5'000'000, "w1"}));
  clock.advance(2s);
  // Handing in the earlier run carries over its start and its window: although 2 s have passed and
  // "w2" is given, the start readings and "w1" stay. The fifteen minutes therefore run from the
  // first step, and further typing does not extend them. Salt and seal are made anew for each
  // step.
  const TypingRun next = new_typing_run(typing_key(), kUser, "12345", boot_clock_ms(clock), first, "w2");
  EXPECT_EQ(next, (TypingRun{5, next.salt, "hmac", next.seal, kStartMs, 5'000'000, "w1"}));
  EXPECT_NE(next.salt, first.salt);
  EXPECT_EQ(next.salt.size(), 32u);
  EXPECT_EQ(next.salt.find_first_not_of("0123456789abcdef"), std::string::npos);
  const auto matches = [](const TypingRun& run, std::optional<std::span<const unsigned char>> key,
                          std::string_view pin) {
    // Only len, salt, kind and seal take part in a match. Age is not looked at, so a caller has to
    // get the run through a read or a take that checks it.
    return typing_run_matches({run.len, run.salt, run.kind, run.seal}, key, kUser, pin);
  };
  // The first run has len 4, so only the leading "1234" of "12345" is compared with its seal. The
  // second has len 5, so a different last digit is enough to fail.
  EXPECT_TRUE(matches(first, typing_key(), "12345"));
  EXPECT_TRUE(matches(next, typing_key(), "12345"));
  EXPECT_FALSE(matches(next, typing_key(), "12346"));

  FakeClock no_boot(kStart, std::nullopt);
  const TypingRun unkeyed =
      new_typing_run(std::nullopt, kUser, "1234", boot_clock_ms(no_boot), std::nullopt, std::nullopt);
  EXPECT_EQ(unkeyed.kind, "pbkdf2");
  EXPECT_EQ(unkeyed.began_boot_ms, std::nullopt);
  EXPECT_TRUE(matches(unkeyed, std::nullopt, "1234"));
  // The kind has to fit the key at hand: a run sealed without a key does not match once a key is
  // passed, even for the same PIN.
  EXPECT_FALSE(matches(unkeyed, typing_key(), "1234"));
}

TEST(TypingRunAudit, WrongTypedPinRowSaysOnlyWhenItWasCounted) {
  auto connection = testing::core_connection(kStart);
  ASSERT_TRUE(record_wrong_typed_pin(connection, kUser, kStart + 1500ms));
  using Row = std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>, std::string>;
  const auto rows =
      connection.query<std::string, std::string, std::string, std::string, std::optional<std::string>, std::string>(
          "SELECT event_type, entity_type, entity_id, detail_json, actor, created_at FROM audit_event");
  // The detail carries neither the PIN nor its length. The 1500 ms added to the start show up as
  // 01.500, so the time is kept to the millisecond.
  EXPECT_EQ(rows, (std::vector<Row>{{"pin_typing_wrong", "Cashier", "maria", R"({"counted":"when the typing began"})",
                                     "maria", "2026-12-21T09:00:01.500Z"}}));
}

}  // namespace
}  // namespace pos
