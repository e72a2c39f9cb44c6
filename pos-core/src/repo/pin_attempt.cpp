/*
 * Counts wrong PINs per user, per remote caller and for the whole device, and turns too many of
 * them into lockouts that grow longer. A row is read into a `PinCounter`, changed in memory and
 * written back; reading and writing are separate statements, so they form one step only inside a
 * transaction of the caller. A lock is stored both as a wall-clock end and as time left from a
 * boot-clock reading, and the boot clock is preferred where both readings exist. Looking at a
 * running lock also rewrites it, so the functions that report a lock need a writable connection.
 */
#include "pos-core/src/repo/pin_attempt.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/core.h>

#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {
namespace {

using namespace std::chrono;

// Exactly this much time without a wrong PIN already counts as quiet.
constexpr std::int64_t kQuietDayMs = 86'400'000;
// The longest lockout; a stored value beyond it is damaged, not a longer lock.
constexpr std::int64_t kLongestLockoutSecs = 900;

// Brings a stored length into 0 to 900: -5 becomes 0 and 5000 becomes 900.
std::int64_t lockout_secs_from(std::int64_t stored) { return std::clamp<std::int64_t>(stored, 0, kLongestLockoutSecs); }

// None stays none and is not turned into 0, because the two differ: 0 is a lock that has run out,
// while none sends `time_left` to the wall-clock end. The upper limit is 900,000 ms.
std::optional<std::int64_t> lock_left_from(std::optional<std::int64_t> stored) {
  if (!stored) return std::nullopt;
  return std::clamp<std::int64_t>(*stored, 0, kLongestLockoutSecs * 1000);
}
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();

// The statements of one counter table; the table and key names are fixed here,
// never taken from input.
struct CounterSql {
  // Its column order is relied on by position in `query_counter_row` and `counter_from`.
  std::string_view read;
  // The key is ?1 and the counter's columns are ?2 to ?9, in the order `write_pin_counter` binds
  // them.
  std::string_view write;
  std::string_view write_lock;
};

// The statements are function-local statics, so the returned reference stays valid for later
// calls. Any value other than `user` selects the caller table.
const CounterSql& counter_sql(PinCounterTable table) {
  static const CounterSql user{
      "SELECT failures, lockouts, locked_until, lockout_secs, last_failure_at, lock_left_ms, boot_anchor_ms, "
      "failure_boot_ms FROM pin_attempt WHERE user = ?1",
      "INSERT INTO pin_attempt (user, failures, lockouts, locked_until, lockout_secs, last_failure_at, lock_left_ms, "
      "boot_anchor_ms, failure_boot_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
      "ON CONFLICT(user) DO UPDATE SET failures = excluded.failures, lockouts = excluded.lockouts, "
      "locked_until = excluded.locked_until, lockout_secs = excluded.lockout_secs, "
      "last_failure_at = excluded.last_failure_at, lock_left_ms = excluded.lock_left_ms, "
      "boot_anchor_ms = excluded.boot_anchor_ms, failure_boot_ms = excluded.failure_boot_ms",
      "UPDATE pin_attempt SET locked_until = ?2, lockout_secs = ?3, lock_left_ms = ?4, boot_anchor_ms = ?5 "
      "WHERE user = ?1"};
  static const CounterSql caller{
      "SELECT failures, lockouts, locked_until, lockout_secs, last_failure_at, lock_left_ms, boot_anchor_ms, "
      "failure_boot_ms FROM pin_remote_attempt WHERE caller = ?1",
      "INSERT INTO pin_remote_attempt (caller, failures, lockouts, locked_until, lockout_secs, last_failure_at, "
      "lock_left_ms, boot_anchor_ms, failure_boot_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
      "ON CONFLICT(caller) DO UPDATE SET failures = excluded.failures, lockouts = excluded.lockouts, "
      "locked_until = excluded.locked_until, lockout_secs = excluded.lockout_secs, "
      "last_failure_at = excluded.last_failure_at, lock_left_ms = excluded.lock_left_ms, "
      "boot_anchor_ms = excluded.boot_anchor_ms, failure_boot_ms = excluded.failure_boot_ms",
      "UPDATE pin_remote_attempt SET locked_until = ?2, lockout_secs = ?3, lock_left_ms = ?4, boot_anchor_ms = ?5 "
      "WHERE caller = ?1"};
  return table == PinCounterTable::user ? user : caller;
}

// A stored count outside the 32-bit range goes to the nearer end, so -3 reads as 0 instead of
// wrapping to a huge count.
std::uint32_t count_from(std::int64_t stored) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(stored, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Stops at the largest value; wrapping to 0 would make a long history look like a fresh start.
std::uint32_t plus_one(std::uint32_t count) {
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

std::optional<Instant> time_from(const std::optional<std::string>& text) { return parse_rfc3339_time(text); }

std::optional<std::string> time_text(const std::optional<Instant>& instant) {
  return instant ? std::optional<std::string>(format_utc_millis(*instant)) : std::nullopt;
}

// A boot reading smaller than the earlier one means the device restarted in
// between: the time since then counts from zero.
std::int64_t boot_elapsed_ms(std::int64_t earlier, std::int64_t now) {
  // With an earlier reading of 500,000 and a current one of 20,000, the result is 20,000, the time
  // since the restart. Time spent before it or switched off is not counted, so a lock can last
  // longer but not end early.
  if (now < earlier) return std::max<std::int64_t>(now, 0);
  std::int64_t elapsed = 0;
  // Only a negative earlier reading can overflow here; the result is then the largest value.
  return __builtin_sub_overflow(now, earlier, &elapsed) ? kMaxInt64 : elapsed;
}

// In milliseconds on each side first: the nanosecond difference of two far
// apart instants would overflow.
std::int64_t wall_ms(Instant from, Instant to) {
  // Negative when `to` lies before `from`. `time_left` passes that on as a lock that has ended,
  // while `elapsed_ms_since` raises it to 0.
  return duration_cast<milliseconds>(to.time_since_epoch()).count() -
         duration_cast<milliseconds>(from.time_since_epoch()).count();
}

bool has_lock(const PinCounter& counter) {
  return counter.lock_left_ms || counter.boot_anchor_ms || counter.locked_until || counter.lockout_secs != 0;
}

// Leaves `failures`, `lockouts` and the last failure alone, so the next lockout is still longer
// than the one that just ended.
void clear_lock(PinCounter& counter) {
  counter.locked_until.reset();
  counter.lockout_secs = 0;
  counter.lock_left_ms.reset();
  counter.boot_anchor_ms.reset();
}

// The time left of a lock at `now`, where it can be told. On the boot clock
// when the lock was anchored on it and `now` has a reading; else the wall end,
// never more than the lock's own length, so a wall clock set back cannot
// lengthen it.
std::optional<std::int64_t> time_left(const PinCounter& counter, const ClockReading& now) {
  // A lock with 60,000 ms left at boot reading 100,000 has 30,000 left at 130,000. After a
  // restart, at reading 5,000, it has 55,000 left.
  if (counter.lock_left_ms && counter.boot_anchor_ms && now.boot_ms) {
    const std::int64_t elapsed = boot_elapsed_ms(*counter.boot_anchor_ms, *now.boot_ms);
    return *counter.lock_left_ms <= elapsed ? 0 : *counter.lock_left_ms - elapsed;
  }
  if (!counter.locked_until) return std::nullopt;
  // The cap is the time left at the last look, or the full length when that is not stored. The
  // length is limited before it is multiplied, so the product cannot overflow. If the wall clock
  // is set back ten hours with 60,000 ms left, the answer is 60,000 and not ten hours more.
  const std::int64_t cap = counter.lock_left_ms
                               ? *counter.lock_left_ms
                               : std::min(std::max<std::int64_t>(counter.lockout_secs, 1), kMaxInt64 / 1000) * 1000;
  return std::min(wall_ms(now.now, *counter.locked_until), cap);
}

// Looks at the counter's lock at `now`, changing its lock columns as they are
// to be written back; the milliseconds left when locked. `write` tells whether
// anything changed.
std::optional<std::int64_t> look_at_lock(PinCounter& counter, const ClockReading& now, bool& write) {
  write = false;
  if (!has_lock(counter)) return std::nullopt;
  const std::optional<std::int64_t> left = time_left(counter, now);
  if (!left) return std::nullopt;
  write = true;
  // Covers the negative result of a wall-clock end that has already passed.
  if (*left <= 0) {
    clear_lock(counter);
    return std::nullopt;
  }
  // The time left and its anchor must move together. A lock of 60,000 anchored at 100,000 and
  // looked at when the reading is 130,000 is stored as 30,000 anchored at 130,000, so at 140,000
  // it has 20,000 left. With the old anchor the first 30,000 would be subtracted twice and the
  // lock would end early.
  counter.locked_until = now.now + milliseconds(*left);
  counter.lock_left_ms = *left;
  // Without a boot reading the anchor is emptied, and the next look goes by the wall-clock end set
  // above.
  counter.boot_anchor_ms = now.boot_ms;
  return left;
}

// Changes only the counter in memory, so the caller has to write it. `failures` returns to 0 to
// give a full set of tries after the lock, and `lockouts` is raised first because the length
// depends on it.
WrongPinCount begin_lockout(PinCounter& counter, const ClockReading& now) {
  counter.failures = 0;
  counter.lockouts = plus_one(counter.lockouts);
  const std::int64_t seconds = lockout_seconds(counter.lockouts);
  counter.lockout_secs = seconds;
  counter.locked_until = now.now + std::chrono::seconds(seconds);
  counter.lock_left_ms = seconds * 1000;
  counter.boot_anchor_ms = now.boot_ms;
  return {true, seconds, counter.lockouts};
}

// A counter without a recorded failure counts as quiet. When both boot readings exist, a restart
// makes the day count from that restart.
bool quiet_day_since(const PinCounter& counter, const ClockReading& now) {
  return !counter.last_failure_at ||
         elapsed_ms_since(ClockReading{.boot_ms = counter.failure_boot_ms, .now = *counter.last_failure_at}, now) >=
             kQuietDayMs;
}

// Reads a counter row whose first columns are the counter's, in the order of
// `CounterSql::read`; any `Extra` columns follow them.
template <class... Extra, class... Args>
auto query_counter_row(Connection& connection, std::string_view sql, const Args&... args) {
  // The eight types follow the selected columns one by one; `Extra` columns start at index 8,
  // where `read_device_guard` picks them up.
  return connection
      .query_row<std::int64_t, std::int64_t, std::optional<std::string>, std::int64_t, std::optional<std::string>,
                 std::optional<std::int64_t>, std::optional<std::int64_t>, std::optional<std::int64_t>, Extra...>(
          sql, args...);
}

template <class Row>
PinCounter counter_from(const Row& row) {
  // The counts and lock lengths are brought into range here, so the arithmetic on a counter can
  // rely on that even for a damaged row.
  return PinCounter{count_from(std::get<0>(row)),
                    count_from(std::get<1>(row)),
                    time_from(std::get<2>(row)),
                    lockout_secs_from(std::get<3>(row)),
                    time_from(std::get<4>(row)),
                    lock_left_from(std::get<5>(row)),
                    std::get<6>(row),
                    std::get<7>(row)};
}

// Looks at a counter's lock at `now` and writes its lock columns back when
// they changed. `update` sets locked_until, lockout_secs, lock_left_ms and
// boot_anchor_ms from ?2 to ?5 on the row keyed ?1. Only the lock columns are
// written: a row whose other columns do not read cleanly keeps them as stored.
template <class Key>
Result<std::optional<std::int64_t>> settle_lock(Connection& connection, std::string_view update, const Key& key,
                                                PinCounter& counter, const ClockReading& now) {
  bool write = false;
  const std::optional<std::int64_t> left = look_at_lock(counter, now, write);
  // Without a change there is no statement. A lock that is still running counts as changed,
  // because its anchor moves with each look.
  if (!write) return left;
  return sqlite_guarded([&] {
    connection.execute(update, key, time_text(counter.locked_until), counter.lockout_secs, counter.lock_left_ms,
                       counter.boot_anchor_ms);
    return left;
  });
}

}  // namespace

// The wall clock serves only when either side lacks a boot reading. If it was set back in between,
// the result is 0 and not negative.
std::int64_t elapsed_ms_since(const ClockReading& earlier, const ClockReading& now) {
  if (earlier.boot_ms && now.boot_ms) return boot_elapsed_ms(*earlier.boot_ms, *now.boot_ms);
  return std::max<std::int64_t>(wall_ms(earlier.now, now.now), 0);
}

std::int64_t lockout_seconds(std::uint32_t lockouts) {
  // The lengths are 60 s for 0 or 1 lockouts, then 120, 240 and 480; from the fifth on it is 900,
  // where doubling would give 960. Returning early also keeps the shift below small for any count.
  if (lockouts >= 5) return kLongestLockoutSecs;
  return std::min<std::int64_t>(60LL << (std::max<std::uint32_t>(lockouts, 1) - 1), kLongestLockoutSecs);
}

Result<std::optional<PinCounter>> read_pin_counter(Connection& connection, PinCounterTable table,
                                                   std::string_view key) {
  return sqlite_guarded([&]() -> std::optional<PinCounter> {
    const auto row = query_counter_row(connection, counter_sql(table).read, key);
    // None tells a key that has no row from one whose counts are 0.
    if (!row) return std::nullopt;
    return counter_from(*row);
  });
}

Result<void> write_pin_counter(Connection& connection, PinCounterTable table, std::string_view key,
                               const PinCounter& counter) {
  return sqlite_guarded([&] {
    connection.execute(counter_sql(table).write, key, std::int64_t{counter.failures}, std::int64_t{counter.lockouts},
                       time_text(counter.locked_until), counter.lockout_secs, time_text(counter.last_failure_at),
                       counter.lock_left_ms, counter.boot_anchor_ms, counter.failure_boot_ms);
  });
}

Result<DeviceGuard> read_device_guard(Connection& connection) {
  return sqlite_guarded([&]() -> DeviceGuard {
    const auto row = query_counter_row<std::optional<std::string>, std::optional<std::int64_t>>(
        connection,
        "SELECT failures, lockouts, locked_until, lockout_secs, last_failure_at, lock_left_ms, boot_anchor_ms, "
        "failure_boot_ms, window_at, window_boot_ms FROM pin_device_guard WHERE id = 1");
    // The table has a single row, with id 1; until it is first written, a default guard stands in
    // for it.
    if (!row) return {};
    return DeviceGuard{counter_from(*row), time_from(std::get<8>(*row)), std::get<9>(*row)};
  });
}

Result<void> write_device_guard(Connection& connection, const DeviceGuard& guard) {
  const PinCounter& counter = guard.counter;
  return sqlite_guarded([&] {
    // The window columns come between `failures` and `lockouts` here, unlike in the other two
    // tables, so the arguments follow this statement's own order.
    connection.execute(
        "INSERT INTO pin_device_guard (id, failures, window_at, window_boot_ms, lockouts, locked_until, lockout_secs, "
        "lock_left_ms, boot_anchor_ms, last_failure_at, failure_boot_ms) "
        "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
        "ON CONFLICT(id) DO UPDATE SET failures = excluded.failures, window_at = excluded.window_at, "
        "window_boot_ms = excluded.window_boot_ms, lockouts = excluded.lockouts, "
        "locked_until = excluded.locked_until, lockout_secs = excluded.lockout_secs, "
        "lock_left_ms = excluded.lock_left_ms, boot_anchor_ms = excluded.boot_anchor_ms, "
        "last_failure_at = excluded.last_failure_at, failure_boot_ms = excluded.failure_boot_ms",
        std::int64_t{counter.failures}, time_text(guard.window_at), guard.window_boot_ms,
        std::int64_t{counter.lockouts}, time_text(counter.locked_until), counter.lockout_secs, counter.lock_left_ms,
        counter.boot_anchor_ms, time_text(counter.last_failure_at), counter.failure_boot_ms);
  });
}

Result<std::optional<std::int64_t>> read_pin_lock(Connection& connection, PinCounterTable table, std::string_view key,
                                                  const ClockReading& now) {
  TRY_ASSIGN(std::optional<PinCounter> counter, read_pin_counter(connection, table, key));
  if (!counter) return std::nullopt;
  return settle_lock(connection, counter_sql(table).write_lock, key, *counter, now);
}

Result<std::optional<std::int64_t>> read_device_guard_lock(Connection& connection, const ClockReading& now) {
  TRY_ASSIGN(DeviceGuard guard, read_device_guard(connection));
  return settle_lock(connection,
                     "UPDATE pin_device_guard SET locked_until = ?2, lockout_secs = ?3, lock_left_ms = ?4, "
                     "boot_anchor_ms = ?5 WHERE id = ?1",
                     std::int64_t{1}, guard.counter, now);
}

Result<std::optional<std::int64_t>> read_local_pin_lock(Connection& connection, std::string_view user,
                                                        bool device_guard, const ClockReading& now) {
  std::optional<std::int64_t> device;
  if (device_guard) {
    TRY_ASSIGN(device, read_device_guard_lock(connection, now));
  }
  TRY_ASSIGN(const std::optional<std::int64_t> own, read_pin_lock(connection, PinCounterTable::user, user, now));
  // Both locks are looked at before the longer one is chosen, so both are brought up to date:
  // 30,000 ms on the device and 120,000 ms on the user give 120,000.
  if (device && own) return std::max(*device, *own);
  return device ? device : own;
}

Result<WrongPinCount> count_wrong_pin(Connection& connection, PinCounterTable table, std::string_view key,
                                      const ClockReading& now) {
  TRY_ASSIGN(std::optional<PinCounter> row, read_pin_counter(connection, table, key));
  PinCounter counter = row.value_or(PinCounter{});
  // After a quiet day the whole counter starts over, `lockouts` and lock columns included, so the
  // next lockout is back to 60 s. The new failure is then the first.
  if (!row || quiet_day_since(counter, now)) {
    counter = PinCounter{};
    counter.failures = 1;
  } else {
    counter.failures = plus_one(counter.failures);
  }
  // Set after the quiet-day test, which would otherwise measure from this very failure.
  counter.last_failure_at = now.now;
  counter.failure_boot_ms = now.boot_ms;
  WrongPinCount result{false, 0, counter.lockouts};
  // Below the limit the result reports no lock and the number of earlier lockouts; at the limit
  // `begin_lockout` replaces it.
  if (counter.failures >= kWrongPinsToLock) result = begin_lockout(counter, now);
  TRY(write_pin_counter(connection, table, key, counter));
  return result;
}

Result<WrongPinCount> count_device_guard_wrong_pin(Connection& connection, const DevicePinCap& cap,
                                                   const ClockReading& now) {
  TRY_ASSIGN(DeviceGuard guard, read_device_guard(connection));
  PinCounter& counter = guard.counter;
  // Only the lockout history ends after a quiet day; the failures are governed by the window
  // below.
  if (quiet_day_since(counter, now)) counter.lockouts = 0;
  // The window is fixed from its first failure and does not slide. With a window of 600 s, a wrong
  // PIN after 599,999 ms still adds to the count, while one at 600,000 ms opens a new window with
  // a count of 1.
  if (guard.window_at && elapsed_ms_since(ClockReading{.boot_ms = guard.window_boot_ms, .now = *guard.window_at}, now) <
                             std::chrono::duration_cast<std::chrono::milliseconds>(cap.window).count()) {
    counter.failures = plus_one(counter.failures);
  } else {
    guard.window_at = now.now;
    guard.window_boot_ms = now.boot_ms;
    counter.failures = 1;
  }
  counter.last_failure_at = now.now;
  counter.failure_boot_ms = now.boot_ms;
  WrongPinCount result{false, 0, counter.lockouts};
  if (counter.failures >= cap.max_wrong_pins) {
    // Closes the window with the lockout, so the next wrong PIN opens a new one instead of adding
    // to the old.
    guard.window_at.reset();
    guard.window_boot_ms.reset();
    result = begin_lockout(counter, now);
  }
  TRY(write_device_guard(connection, guard));
  return result;
}

// Deletes the whole row, so the user's failures, lockout history and any running lock go together.
Result<void> clear_pin_attempts(Connection& connection, std::string_view user) {
  return sqlite_guarded([&] { connection.execute("DELETE FROM pin_attempt WHERE user = ?1", user); });
}

// Keeps the row's lockouts and lock, so a caller's later lockouts still grow from the earlier
// ones.
Result<void> reset_caller_failures(Connection& connection, std::string_view caller) {
  return sqlite_guarded(
      [&] { connection.execute("UPDATE pin_remote_attempt SET failures = 0 WHERE caller = ?1", caller); });
}

// Returns the stored text unparsed, because `decrement_device_guard` compares it exactly.
Result<std::optional<std::string>> read_device_guard_window(Connection& connection) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    const auto row =
        connection.query_row<std::optional<std::string>>("SELECT window_at FROM pin_device_guard WHERE id = 1");
    return row ? std::get<0>(*row) : std::nullopt;
  });
}

// Takes one failure back only while the given window is still the current one. After a new window
// or a lockout the text no longer matches, a NULL included, and nothing changes; `failures > 0`
// keeps the count from going negative.
Result<void> decrement_device_guard(Connection& connection, std::string_view window_at) {
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE pin_device_guard SET failures = failures - 1 WHERE id = 1 AND failures > 0 AND window_at = ?1",
        window_at);
  });
}

// Rounds up, so a lock that is still running does not show as 0 s: 1 ms gives 1, 1000 gives 1 and
// 1001 gives 2. Using the remainder avoids the overflow that adding 999 first could cause.
std::int64_t seconds_left(std::int64_t ms_left) {
  if (ms_left <= 0) return 0;
  return ms_left / 1000 + (ms_left % 1000 != 0 ? 1 : 0);
}

CoreError pin_lockout_error(std::int64_t seconds) {
  return CoreError::validation(fmt::format("Too many attempts, try again in {} s", seconds));
}

CoreError caller_lockout_error(std::int64_t seconds) {
  return CoreError::validation(fmt::format("Too many wrong PINs from this device, try again in {} s", seconds));
}

}  // namespace pos
