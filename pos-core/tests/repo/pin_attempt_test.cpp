/*
 * Drives the counting of wrong PINs against a real database file with a clock moved by hand, so
 * locks of minutes and quiet spells of a day are checked to the millisecond without waiting. Till
 * ties the two together: a test counts wrong PINs through it, moves its clock, then asks how much
 * of a lock is left. The helpers that count or read a lock take the clock reading at the moment of
 * the call, so the order of counting and moving the clock is what each test is about. Reopening
 * swaps the database object but keeps the file and the clock, which shows what the file alone
 * carries over.
 */
#include "pos-core/src/repo/pin_attempt.hpp"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {

// Has to stand in pos itself, not in the unnamed namespace below: GoogleTest finds PrintTo by
// argument-dependent lookup in the namespace of WrongPinCount, which does not look into an unnamed
// namespace.
void PrintTo(const WrongPinCount& count, std::ostream* out) {
  *out << "{locked_out " << count.locked_out << ", seconds " << count.seconds << ", lockouts " << count.lockouts << "}";
}

namespace {

using namespace std::chrono;
using std::chrono::milliseconds;

const Instant kStart = sys_days{2026y / 12 / 21} + 9h;
// Far above zero, so that a boot clock reading taken soon after a restart is lower than the ones
// stored before it.
constexpr milliseconds kBootAtStart{5'000'000};
constexpr milliseconds kDay = 24h;
// Applies to the device guard alone; the user and caller counters lock at the fifth wrong PIN and
// are given no limit by these tests.
const DevicePinCap kLimit{.window = 900s, .max_wrong_pins = 20};

// A core database file and the device's clocks; the core can be opened again
// on the same file, as after a restart.
class Till {
 public:
  // Members are built in the order they are declared, so dir_ exists before the database file is
  // opened in it, and db_ is destroyed before dir_. With boot_clock false the clock has no boot
  // time, and elapsed time can come from the wall clock alone.
  explicit Till(bool boot_clock = true)
      : clock(kStart, boot_clock ? std::optional(kBootAtStart) : std::nullopt),
        db_(testing::open_core_database(dir_ / "core.sqlite3", kStart)) {}

  // The old database is closed first: emplace evaluates its argument before it destroys the old
  // value, so without the reset the file would be open twice for a moment. The clock is left as it
  // is; a restarted device needs clock.restart() as well.
  void reopen() {
    db_.reset();
    db_.emplace(testing::open_core_database(dir_ / "core.sqlite3", clock.now()));
  }

  ClockReading now() const { return boot_clock_ms(clock); }

  template <class Work>
  auto with(Work&& work) {
    return db_->run(std::forward<Work>(work));
  }

  WrongPinCount wrong(PinCounterTable table, const std::string& key) {
    return with([&](Connection& c) { return count_wrong_pin(c, table, key, now()); }).value();
  }
  WrongPinCount wrong_on_device() {
    return with([&](Connection& c) { return count_device_guard_wrong_pin(c, kLimit, now()); }).value();
  }
  // The Result around the answer is unwrapped here, so std::nullopt has one meaning for the tests:
  // no lock is running. Otherwise the value is the milliseconds left.
  std::optional<std::int64_t> lock(PinCounterTable table, const std::string& key) {
    return with([&](Connection& c) { return read_pin_lock(c, table, key, now()); }).value();
  }
  std::optional<std::int64_t> device_lock() {
    return with([&](Connection& c) { return read_device_guard_lock(c, now()); }).value();
  }
  std::optional<PinCounter> counter(PinCounterTable table, const std::string& key) {
    return with([&](Connection& c) { return read_pin_counter(c, table, key); }).value();
  }
  DeviceGuard guard() {
    return with([](Connection& c) { return read_device_guard(c); }).value();
  }

  testing::FakeClock clock;

 private:
  testing::TempDir dir_;
  std::optional<Database> db_;
};

TEST(PinAttemptTest, ElapsedTimeCountsOnTheBootClockWhereBothSidesHaveIt) {
  struct Case {
    const char* name;
    ClockReading earlier;
    ClockReading now;
    std::int64_t elapsed;
  };
  // With a boot time on both sides the wall clock is ignored: 4'000 - 1'000 gives 3'000 although
  // the wall went back an hour. A boot time below the earlier one means a restart, so the 200 ms
  // since then are what is known to have passed. If one side lacks it the wall clocks are
  // compared, and a negative difference counts as 0.
  const std::vector<Case> cases{
      {"boot clock, wall moved back", {1'000, kStart}, {4'000, kStart - 1h}, 3'000},
      {"restart counts from zero", {5'000'000, kStart}, {200, kStart + 1h}, 200},
      {"one side without boot", {std::nullopt, kStart}, {4'000, kStart + 90s}, 90'000},
      {"wall moved back", {std::nullopt, kStart}, {std::nullopt, kStart - 1s}, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(elapsed_ms_since(test.earlier, test.now), test.elapsed);
  }
}

TEST(PinAttemptTest, LockoutsInARowGrowToTheCapAndEndOnTime) {
  for (const PinCounterTable table : {PinCounterTable::user, PinCounterTable::caller}) {
    SCOPED_TRACE(table == PinCounterTable::user ? "user" : "caller");
    Till till;
    // The length doubles from 60 s and is capped: the fifth lockout would be 960 s and is held to
    // 900. The whole run takes 45 minutes, well short of the day without a wrong PIN that would
    // start the row of lockouts again.
    const std::vector<std::int64_t> lengths{60, 120, 240, 480, 900, 900};
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      const std::int64_t seconds = lengths[k];
      SCOPED_TRACE(seconds);
      for (int i = 0; i < 4; ++i) EXPECT_FALSE(till.wrong(table, "cashier@outlet").locked_out);
      EXPECT_EQ(till.lock(table, "cashier@outlet"), std::nullopt);
      EXPECT_EQ(till.wrong(table, "cashier@outlet"), (WrongPinCount{true, seconds, static_cast<std::uint32_t>(k + 1)}));

      till.clock.advance(1ms);
      // Seconds are rounded up for the message: 1 ms into a 60 s lock 59'999 ms are left, which
      // still reads as 60 s.
      const std::optional<std::int64_t> left = till.lock(table, "cashier@outlet");
      ASSERT_EQ(left, seconds * 1000 - 1);
      EXPECT_EQ(pin_lockout_error(seconds_left(*left)),
                CoreError::validation(fmt::format("Too many attempts, try again in {} s", seconds)));
      // Together with the 1 ms above this stops 1 ms before the end, where rounding up gives 1 and
      // not 0. The next millisecond ends the lock exactly on time.
      till.clock.advance(milliseconds(seconds * 1000 - 2));
      EXPECT_EQ(seconds_left(*till.lock(table, "cashier@outlet")), 1);
      till.clock.advance(1ms);
      EXPECT_EQ(till.lock(table, "cashier@outlet"), std::nullopt);

      // An ended lock leaves no trace but the number of lockouts, which has to stay because it
      // makes the next lockout longer.
      const PinCounter after = *till.counter(table, "cashier@outlet");
      EXPECT_EQ(after.failures, 0u);
      EXPECT_EQ(after.lockouts, k + 1);
      EXPECT_EQ(after.locked_until, std::nullopt);
      EXPECT_EQ(after.lockout_secs, 0);
      EXPECT_EQ(after.lock_left_ms, std::nullopt);
    }
  }
}

TEST(PinAttemptTest, ADayWithoutAWrongPinStartsAgain) {
  struct Case {
    const char* name;
    bool boot_clock;
    std::function<void(testing::FakeClock&)> quiet;
    std::uint32_t failures;
    std::uint32_t lockouts;
  };
  // Before the quiet spell each case has one failure and one lockout. A wrong PIN after less than
  // a day adds to them, giving 2 and 1; after a full day both start again, giving 1 and 0. Moving
  // the wall clock counts as a day only where there is no boot clock to contradict it.
  const std::vector<Case> cases{
      {"a moment short of a day", true, [](auto& c) { c.advance(kDay - 1ms); }, 2, 1},
      {"a day", true, [](auto& c) { c.advance(kDay); }, 1, 0},
      {"the date set a day on", true, [](auto& c) { c.move_wall(kDay); }, 2, 1},
      {"a day on the wall clock alone", false, [](auto& c) { c.move_wall(kDay); }, 1, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Till till(test.boot_clock);
    for (int i = 0; i < 5; ++i) till.wrong(PinCounterTable::user, "ali");
    // Waits out the first lockout, so the next wrong PIN is counted as a failure of its own with
    // no lock running.
    till.clock.advance(60s);
    ASSERT_EQ(till.lock(PinCounterTable::user, "ali"), std::nullopt);
    till.wrong(PinCounterTable::user, "ali");

    test.quiet(till.clock);
    EXPECT_EQ(till.wrong(PinCounterTable::user, "ali"), (WrongPinCount{false, 0, test.lockouts}));
    EXPECT_EQ(till.counter(PinCounterTable::user, "ali")->failures, test.failures);
  }
}

TEST(PinAttemptTest, ALockSurvivesRestartsAndWallClockChanges) {
  struct Case {
    const char* name;
    bool boot_clock;
    std::function<void(Till&)> change;
    std::optional<std::int64_t> left;  // none: the lock is over
  };
  // Each case starts with 40 s left of a 60 s lock. Where the date goes back an hour, measuring up
  // to the stored end time would give 3'640 s; the lock must keep its 40. Without a boot clock a
  // date set forward can't be told from time passing, so there the lock ends.
  const std::vector<Case> cases{
      {"a new core on the same file", true, [](Till& t) { t.reopen(); }, 40'000},
      {"a restarted device", true, [](Till& t) { t.reopen(), t.clock.restart(); }, 40'000},
      {"the date set a day on", true, [](Till& t) { t.clock.move_wall(kDay); }, 40'000},
      {"the date set an hour back", true, [](Till& t) { t.clock.move_wall(-1h); }, 40'000},
      {"no boot clock, the date set an hour back", false, [](Till& t) { t.clock.move_wall(-1h); }, 40'000},
      {"no boot clock, the date set a day on", false, [](Till& t) { t.clock.move_wall(kDay); }, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Till till(test.boot_clock);
    for (int i = 0; i < 5; ++i) till.wrong(PinCounterTable::user, "ali");
    till.clock.advance(20s);
    ASSERT_EQ(till.lock(PinCounterTable::user, "ali"), 40'000);

    test.change(till);
    EXPECT_EQ(till.lock(PinCounterTable::user, "ali"), test.left);
    if (!test.left) continue;
    // The lock must go on running down after the change: 30 s leave 10'000 ms and 10 s more end
    // it, so the jump neither froze nor restarted it.
    till.clock.advance(30s);
    EXPECT_EQ(till.lock(PinCounterTable::user, "ali"), 10'000);
    till.clock.advance(10s);
    EXPECT_EQ(till.lock(PinCounterTable::user, "ali"), std::nullopt);
  }
}

TEST(PinAttemptTest, TheDeviceGuardLocksAfterTwentyWrongPinsInItsWindow) {
  struct Case {
    const char* name;
    milliseconds twentieth_at;  // after the first; the others 47 s apart
    bool locked;
    std::uint32_t failures_after;
  };
  const std::vector<Case> cases{
      {"twenty within the window", 900s - 1ms, true, 0},
      {"the twentieth as the window ends", 900s, false, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Till till;
    for (int i = 0; i < 19; ++i) {
      EXPECT_FALSE(till.wrong_on_device().locked_out);
      // Eighteen steps of 47 s bring the clock to 846 s, and the last step makes up the rest:
      // 53.999 s for the first case, 54 s for the second. The twentieth wrong PIN thus falls
      // exactly at twentieth_at.
      till.clock.advance(i < 18 ? 47s : test.twentieth_at - 18 * 47s);
    }
    EXPECT_EQ(till.wrong_on_device(), (WrongPinCount{test.locked, test.locked ? 60 : 0, test.locked ? 1u : 0u}));
    const DeviceGuard guard = till.guard();
    EXPECT_EQ(guard.counter.failures, test.failures_after);
    // The window's end is exclusive: at 900 s the wrong PIN opens a new window as its first
    // failure. A lockout sets the failures to 0 and leaves no window open.
    EXPECT_EQ(guard.window_at.has_value(), !test.locked);
    EXPECT_EQ(till.device_lock(), test.locked ? std::optional<std::int64_t>(60'000) : std::nullopt);
  }
}

TEST(PinAttemptTest, APinAtThisDeviceWaitsForTheLongerOfTheUsersAndTheDevicesLock) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> user_ms;    // the user's lock, none for none
    std::optional<std::int64_t> device_ms;  // the device's lock
    bool guarded;
    std::optional<std::int64_t> left;
  };
  const std::vector<Case> cases{
      {"neither", std::nullopt, std::nullopt, true, std::nullopt},
      {"the user alone", 60'000, std::nullopt, true, 60'000},
      {"the device alone", std::nullopt, 60'000, true, 60'000},
      {"the user's longer", 120'000, 60'000, true, 120'000},
      {"the device's longer", 60'000, 120'000, true, 120'000},
      {"no device guard", 60'000, 120'000, false, 60'000},
  };
  // Builds a lock that began at kStart on both clocks. Till's clock isn't moved in this test, so
  // exactly ms are left when it is read; 60'000 gives a lockout of 60 s ending at kStart + 60 s.
  const auto lock_of = [](std::int64_t ms) {
    return PinCounter{.failures = 0,
                      .lockouts = 1,
                      .locked_until = kStart + milliseconds(ms),
                      .lockout_secs = ms / 1000,
                      .last_failure_at = kStart,
                      .lock_left_ms = ms,
                      .boot_anchor_ms = kBootAtStart.count(),
                      .failure_boot_ms = kBootAtStart.count()};
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Till till;
    // The return type is spelled out so that TRY can hand a failed write back as the lambda's
    // result. With neither lock set nothing is written, and reading must cope with no stored rows.
    ASSERT_TRUE(till.with([&](Connection& c) -> Result<void> {
      if (test.user_ms) TRY(write_pin_counter(c, PinCounterTable::user, "ali", lock_of(*test.user_ms)));
      if (test.device_ms)
        TRY(write_device_guard(
            c, DeviceGuard{
                   .counter = lock_of(*test.device_ms), .window_at = std::nullopt, .window_boot_ms = std::nullopt}));
      return {};
    }));
    EXPECT_EQ(till.with([&](Connection& c) { return read_local_pin_lock(c, "ali", test.guarded, till.now()); }).value(),
              test.left);
  }
}

TEST(PinAttemptTest, ARepeatedDeviceLockoutIsLongerAndSurvivesARestart) {
  Till till;
  for (int i = 0; i < 20; ++i) till.wrong_on_device();
  till.clock.advance(60s);
  ASSERT_EQ(till.device_lock(), std::nullopt);
  // The clock stands still here, so these nineteen and the next one share a window. The ended
  // lockout still counts, which makes this one 120 s.
  for (int i = 0; i < 19; ++i) till.wrong_on_device();
  EXPECT_EQ(till.wrong_on_device(), (WrongPinCount{true, 120, 2}));

  till.reopen();
  till.clock.restart();
  till.clock.move_wall(kDay);
  EXPECT_EQ(till.device_lock(), 120'000);
}

TEST(PinAttemptTest, AGivenBackDeviceFailureNeedsTheSameWindow) {
  struct Case {
    const char* name;
    int wrong_pins;
    bool same_window;
    std::uint32_t failures;
  };
  const std::vector<Case> cases{
      {"same window", 3, true, 2},
      {"another window", 3, false, 3},
      {"no failures left", 0, true, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Till till;
    for (int i = 0; i < test.wrong_pins; ++i) till.wrong_on_device();
    // The clock doesn't move, so the window opened at kStart. The failure is taken back only if
    // the given start matches; a second off leaves all 3. A mismatch or an empty counter is still
    // a success, and the count stays at 0 instead of wrapping below it.
    const std::string window = format_utc_millis(test.same_window ? kStart : kStart - 1s);
    ASSERT_TRUE(till.with([&](Connection& c) { return decrement_device_guard(c, window); }));
    EXPECT_EQ(till.guard().counter.failures, test.failures);
  }
}

TEST(PinAttemptTest, APairedCallerHasItsOwnCounter) {
  Till till;
  for (int i = 0; i < 4; ++i) till.wrong(PinCounterTable::caller, "terminal:T-02");
  EXPECT_EQ(till.wrong(PinCounterTable::caller, "terminal:T-02"), (WrongPinCount{true, 60, 1}));
  EXPECT_EQ(caller_lockout_error(seconds_left(*till.lock(PinCounterTable::caller, "terminal:T-02"))),
            CoreError::validation("Too many wrong PINs from this device, try again in 60 s"));
  // The manager it sent PINs for still signs in at this till.
  EXPECT_EQ(till.lock(PinCounterTable::user, "manager"), std::nullopt);
  EXPECT_EQ(till.device_lock(), std::nullopt);

  // A right PIN from the caller starts its failures again, its lockout stays.
  till.wrong(PinCounterTable::caller, "terminal:T-02");
  ASSERT_TRUE(till.with([](Connection& c) { return reset_caller_failures(c, "terminal:T-02"); }));
  const PinCounter caller = *till.counter(PinCounterTable::caller, "terminal:T-02");
  EXPECT_EQ(caller.failures, 0u);
  EXPECT_EQ(caller.lockouts, 1u);
  EXPECT_EQ(till.lock(PinCounterTable::caller, "terminal:T-02"), 60'000);

  // A right PIN at the till removes the user's row.
  till.wrong(PinCounterTable::user, "manager");
  ASSERT_TRUE(till.with([](Connection& c) { return clear_pin_attempts(c, "manager"); }));
  EXPECT_EQ(till.counter(PinCounterTable::user, "manager"), std::nullopt);
}

TEST(PinAttemptTest, WrongPinsAreWrittenInTheCallersTransaction) {
  Till till;
  ASSERT_TRUE(till.with([&](Connection& c) -> Result<void> {
    // Both counts must join this open transaction without committing it. The lambda returns
    // success, yet the destructor rolls back, so neither counter may keep anything.
    const Transaction transaction(c, TransactionKind::immediate);
    TRY(count_wrong_pin(c, PinCounterTable::user, "ali", till.now()));
    TRY(count_device_guard_wrong_pin(c, kLimit, till.now()));
    return {};  // rolled back: never committed
  }));
  EXPECT_EQ(till.counter(PinCounterTable::user, "ali"), std::nullopt);
  EXPECT_EQ(till.guard(), DeviceGuard{});
}

TEST(PinAttemptTest, AnOddRowReadsSafelyAndCountsAgain) {
  Till till;
  ASSERT_TRUE(till.with([](Connection& c) {
    c.execute(
        "INSERT INTO pin_attempt (user, failures, lockouts, lockout_secs, last_failure_at) "
        "VALUES ('ali', -3, 99999999999, -5, 'yesterday')");
  }));
  // Negative numbers read as 0, a count too large for 32 bits as the largest that fits, and an
  // unreadable time as none. With no last failure to measure from, the next wrong PIN starts
  // afresh, so the huge lockouts value drops to 0.
  const PinCounter odd = *till.counter(PinCounterTable::user, "ali");
  EXPECT_EQ(odd.failures, 0u);
  EXPECT_EQ(odd.lockouts, 4'294'967'295u);
  EXPECT_EQ(odd.lockout_secs, 0);
  EXPECT_EQ(odd.last_failure_at, std::nullopt);
  EXPECT_EQ(till.lock(PinCounterTable::user, "ali"), std::nullopt);
  EXPECT_EQ(till.wrong(PinCounterTable::user, "ali"), (WrongPinCount{false, 0, 0}));

  // A damaged lock is held to the longest lockout, never made endless.
  ASSERT_TRUE(till.with([](Connection& c) {
    c.execute(
        "INSERT INTO pin_attempt (user, failures, lockouts, lockout_secs, last_failure_at, lock_left_ms, "
        "boot_anchor_ms) VALUES ('bea', 0, 1, 99999999999, '2026-12-27T10:00:00.000Z', 9223372036854775807, 0)");
  }));
  const PinCounter damaged = *till.counter(PinCounterTable::user, "bea");
  EXPECT_EQ(damaged.lockout_secs, 900);
  EXPECT_EQ(damaged.lock_left_ms, 900'000);

  // A time written with a space or an offset is still the time it says.
  ASSERT_TRUE(till.with([](Connection& c) {
    c.execute(
        "INSERT INTO pin_attempt (user, failures, lockouts, lockout_secs, last_failure_at, locked_until) "
        "VALUES ('cai', 2, 0, 0, '2026-12-27 10:00:00Z', '2026-12-27T12:00:00+02:00')");
  }));
  // 12:00 at +02:00 is 10:00 UTC, so both columns must come out as the same instant.
  const PinCounter spaced = *till.counter(PinCounterTable::user, "cai");
  EXPECT_EQ(spaced.last_failure_at, parse_utc_millis("2026-12-27T10:00:00.000Z"));
  EXPECT_EQ(spaced.locked_until, spaced.last_failure_at);
}

}  // namespace
}  // namespace pos
