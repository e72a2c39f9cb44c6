#pragma once

// The sealed record of a cashier's PIN typing run and its store: one
// `settings` row per cashier, so that a run that goes on (one more digit typed)
// is recognised without keeping the digits, and is charged once. Every
// function runs on the caller's connection and opens no transaction.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"

namespace pos {

// One typing run: the seal over the first `len` PIN bytes of its latest step,
// and when its first step was typed.
struct Run {
  std::size_t len = 0;
  std::string salt;                            // 32 lower-case hexadecimal digits, new at every step
  std::string kind;                            // "hmac" or "pbkdf2"
  std::string seal;                            // 64 lower-case hexadecimal digits
  std::int64_t began_ms = 0;                   // wall time of the first step, ms since the epoch
  std::optional<std::uint64_t> began_boot_ms;  // none on a device without a boot clock
  std::optional<std::string> window;           // the device guard's window after the run's charge

  bool operator==(const Run&) const = default;
};

// The object form (seven keys) or the same seven values as an array. A
// began_ms outside the dates an Instant holds reads as the epoch.
JsonResult<Run> read_run(const JsonValue& value);
// The object form, as stored.
JsonValue run_json(const Run& run);

// "restaurant.pin_typing.{user}", the user trimmed.
std::string typing_run_key(std::string_view user);

// The user's run while valid: stored, readable and less than 15 minutes from
// its first step. A stale or unreadable row reads as none and stays.
Result<std::optional<Run>> read_typing_run(Connection& connection, std::string_view user, const ClockReading& now);
// As `read_typing_run`, then the user's row goes whatever it held.
Result<std::optional<Run>> take_typing_run(Connection& connection, std::string_view user, const ClockReading& now);
// Writes the run as the user's, replacing any row before it.
Result<void> store_typing_run(Connection& connection, std::string_view user, const Run& run, Instant now);
Result<void> delete_typing_run(Connection& connection, std::string_view user);

// The audit row of a PIN that matched its typing run and proved wrong: it was
// counted when the typing began. The detail says only that.
Result<void> record_wrong_typed_pin(Connection& connection, std::string_view user, Instant at);

// A fresh salt of a typing run's seal: a random version-4 UUID in simple
// form, 32 lower-case hexadecimal digits.
std::string new_typing_salt();

// The next step of a typing run: a new salt and the seal over the whole typed
// PIN, with len its length. A run that goes on keeps its first step's times
// and window; a new one begins at `now` with `window`.
Run new_typing_run(std::optional<std::span<const unsigned char>> typing_key, std::string_view user,
                   std::string_view pin, const ClockReading& now, const std::optional<Run>& goes_on,
                   std::optional<std::string> window);

}  // namespace pos
