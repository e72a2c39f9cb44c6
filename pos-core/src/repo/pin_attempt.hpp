#pragma once

// The wrong-PIN counters kept in the database so that neither a restart nor a
// changed wall clock resets them: one row per cashier (`pin_attempt`), one per
// paired caller (`pin_remote_attempt`) and the device guard (`pin_device_guard`,
// the single row with id 1). Every function runs on the caller's connection and
// opens no transaction, so a wrong PIN's counters are written in the caller's.
//
// Lockouts run on the boot clock where the device has one: a lock remembers
// the time it had left and the boot reading it was last looked at, so moving
// the date does not move it, and after a restart it counts again from zero.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/platform/clock.hpp"

namespace pos {

// Milliseconds from `earlier` to `now`, never below zero. With a boot reading
// on both sides the boot clock counts, and a reading smaller than the earlier
// one (the device restarted) counts from zero; otherwise the wall clock.
std::int64_t elapsed_ms_since(const ClockReading& earlier, const ClockReading& now);

// The counters whose rows share one shape.
enum class PinCounterTable : std::uint8_t {
  user,    // `pin_attempt`, keyed by `user`
  caller,  // `pin_remote_attempt`, keyed by `caller`
};

// A counter row; for the device guard `failures` counts within its window.
struct PinCounter {
  std::uint32_t failures = 0;
  std::uint32_t lockouts = 0;
  std::optional<Instant> locked_until;
  std::int64_t lockout_secs = 0;
  std::optional<Instant> last_failure_at;
  std::optional<std::int64_t> lock_left_ms;
  std::optional<std::int64_t> boot_anchor_ms;
  std::optional<std::int64_t> failure_boot_ms;

  bool operator==(const PinCounter&) const = default;
};

struct DeviceGuard {
  PinCounter counter;
  std::optional<Instant> window_at;
  std::optional<std::int64_t> window_boot_ms;

  bool operator==(const DeviceGuard&) const = default;
};

// How many wrong PINs the device takes within a window before it locks.
struct DevicePinCap {
  std::chrono::nanoseconds window{};
  std::uint32_t max_wrong_pins = 0;
};

// What counting one wrong PIN did.
struct WrongPinCount {
  bool locked_out = false;   // this wrong PIN began a lockout
  std::int64_t seconds = 0;  // its length; 0 when none began
  std::uint32_t lockouts = 0;

  bool operator==(const WrongPinCount&) const = default;
};

// Wrong PINs in a row that lock a user or a caller.
inline constexpr std::uint32_t kWrongPinsToLock = 5;

// Seconds of the k-th lockout in a row (k from 1): 60, 120, 240, 480, then 900.
std::int64_t lockout_seconds(std::uint32_t lockouts);

// A counter's row; none when there is none. Counts below zero read as 0 and
// above the 32-bit range as its largest value; a time that does not parse as
// null.
Result<std::optional<PinCounter>> read_pin_counter(Connection& connection, PinCounterTable table, std::string_view key);
// Inserts the row or replaces all its columns. A row without
// `last_failure_at` is refused: the tables require one.
Result<void> write_pin_counter(Connection& connection, PinCounterTable table, std::string_view key,
                               const PinCounter& counter);

// The device guard; a missing row reads as zero counts and nulls.
Result<DeviceGuard> read_device_guard(Connection& connection);
Result<void> write_device_guard(Connection& connection, const DeviceGuard& guard);

// Whether the counter is locked at `now`: the milliseconds left, or none. A
// lock found over is cleared; a lock still running is anchored again at `now`
// (the wall end moved to now plus the time left), so that a later restart or
// wall clock change counts from here. Failures and lockouts stay as they are.
Result<std::optional<std::int64_t>> read_pin_lock(Connection& connection, PinCounterTable table, std::string_view key,
                                                  const ClockReading& now);
Result<std::optional<std::int64_t>> read_device_guard_lock(Connection& connection, const ClockReading& now);
// The lock of a PIN entered at this device: the longer time left of the
// device guard (when `device_guard`) and the user, each read as above.
Result<std::optional<std::int64_t>> read_local_pin_lock(Connection& connection, std::string_view user,
                                                        bool device_guard, const ClockReading& now);

// Counts one wrong PIN for a user or a caller: five in a row lock it, each
// lockout in a row longer than the last; a day without a wrong PIN starts the
// count and the lockouts again.
Result<WrongPinCount> count_wrong_pin(Connection& connection, PinCounterTable table, std::string_view key,
                                      const ClockReading& now);
// Counts one wrong PIN on the device guard: the limit's count within one
// window locks the device; a day without a wrong PIN starts the lockouts again.
Result<WrongPinCount> count_device_guard_wrong_pin(Connection& connection, const DevicePinCap& cap,
                                                   const ClockReading& now);

// A right PIN at this device: the user's row goes.
Result<void> clear_pin_attempts(Connection& connection, std::string_view user);
// A right PIN from a paired caller: its failures start again, its lockouts and
// any lock stay.
Result<void> reset_caller_failures(Connection& connection, std::string_view caller);

// The device guard's `window_at` text as stored; none without a window.
Result<std::optional<std::string>> read_device_guard_window(Connection& connection);

// Takes back one device guard failure, only while the guard still counts in
// the window that began at `window_at` (its stored text) and above zero.
Result<void> decrement_device_guard(Connection& connection, std::string_view window_at);

// Whole seconds of a time left, rounded up.
std::int64_t seconds_left(std::int64_t ms_left);
// The refusal of a locked user or device (a validation error).
CoreError pin_lockout_error(std::int64_t seconds);
// The refusal of a locked paired caller (a validation error).
CoreError caller_lockout_error(std::int64_t seconds);

}  // namespace pos
