/*
 * Keeps one sealed record per cashier of the PIN typing in progress, as JSON text in a settings
 * row. new_typing_run makes the record for a step and store_typing_run writes it; reading and
 * taking share one validity check, which yields no run for a missing, unreadable or expired row. A
 * run that goes on keeps its starting times, so its life is counted from the first step however
 * many steps follow.
 */
#include "pos-core/src/session/pin_typing.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/pin_attempt.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/settings.hpp"

namespace pos {
namespace {

using std::chrono::milliseconds;

// A run lasts this long from its first step.
constexpr std::int64_t kTypingRunLifeMs = 900'000;

// Milliseconds since the epoch that an Instant can hold.
bool instant_holds(std::int64_t ms) {
  // Where an Instant counts in finer units than milliseconds, it spans fewer milliseconds than an
  // int64 can express, and converting a value beyond that span would overflow.
  constexpr auto max_ms = std::chrono::duration_cast<milliseconds>(Instant::duration::max()).count();
  constexpr auto min_ms = std::chrono::duration_cast<milliseconds>(Instant::duration::min()).count();
  return ms >= min_ms && ms <= max_ms;
}

ClockReading first_step(const Run& run) {
  std::optional<std::int64_t> boot;
  if (run.began_boot_ms) {
    // The stored boot time is unsigned, so it is capped at the int64 maximum before the cast; a
    // larger value would otherwise turn negative.
    boot = static_cast<std::int64_t>(
        std::min<std::uint64_t>(*run.began_boot_ms, std::numeric_limits<std::int64_t>::max()));
  }
  // The addition relies on began_ms being in range, which read_run ensures for stored records.
  return {.boot_ms = boot, .now = Instant{} + milliseconds{run.began_ms}};
}

Result<std::optional<Run>> read_valid(Connection& connection, const std::string& key, const ClockReading& now) {
  TRY_ASSIGN(const auto stored, read_setting(connection, key));
  if (!stored) return std::nullopt;
  auto run = read_json_text(*stored, read_run);
  if (!run) return std::nullopt;
  // At 899,999 ms the run still counts; at 900,000 ms it is over.
  if (elapsed_ms_since(first_step(*run), now) >= kTypingRunLifeMs) return std::nullopt;
  return std::move(*run);
}

}  // namespace

std::string new_typing_salt() { return lower_hex(new_uuid_v4_bytes()); }

JsonResult<Run> read_run(const JsonValue& value) {
  Run out;
  TRY(read_record(value, {.expecting = "struct Run", .optional_in_place = true}, field("len", out.len),
                  field("salt", out.salt), field("kind", out.kind), field("seal", out.seal),
                  field("began_ms", out.began_ms), field("began_boot_ms", out.began_boot_ms),
                  field("window", out.window)));
  if (!instant_holds(out.began_ms)) out.began_ms = 0;
  return out;
}

JsonValue run_json(const Run& run) {
  JsonValue out = JsonValue::object();
  out.set("len", run.len);
  out.set("salt", run.salt);
  out.set("kind", run.kind);
  out.set("seal", run.seal);
  out.set("began_ms", run.began_ms);
  out.set("began_boot_ms", json_or_null(run.began_boot_ms));
  out.set("window", json_or_null(run.window));
  return out;
}

std::string typing_run_key(std::string_view user) { return fmt::format("restaurant.pin_typing.{}", trim(user)); }

Result<std::optional<Run>> read_typing_run(Connection& connection, std::string_view user, const ClockReading& now) {
  return read_valid(connection, typing_run_key(user), now);
}

Result<std::optional<Run>> take_typing_run(Connection& connection, std::string_view user, const ClockReading& now) {
  const std::string key = typing_run_key(user);
  // The read comes first because the delete removes what it needs. A failed read returns before
  // the delete, so the row stays; a stale or unreadable row is deleted and no run is returned.
  TRY_ASSIGN(auto run, read_valid(connection, key, now));
  TRY(delete_setting(connection, key));
  return run;
}

Result<void> store_typing_run(Connection& connection, std::string_view user, const Run& run, Instant now) {
  return put_setting(connection, typing_run_key(user), write_json(run_json(run)), now);
}

Result<void> delete_typing_run(Connection& connection, std::string_view user) {
  return delete_setting(connection, typing_run_key(user));
}

Result<void> record_wrong_typed_pin(Connection& connection, std::string_view user, Instant at) {
  JsonValue detail = JsonValue::object();
  detail.set("counted", "when the typing began");
  return insert_audit_event(connection, "pin_typing_wrong", "Cashier", user, detail, user, at);
}

Run new_typing_run(std::optional<std::span<const unsigned char>> typing_key, std::string_view user,
                   std::string_view pin, const ClockReading& now, const std::optional<Run>& goes_on,
                   std::optional<std::string> window) {
  Run run;
  run.len = pin.size();
  run.salt = new_typing_salt();
  PinRunSeal sealed = pin_run_seal(typing_key, run.salt, user, pin);
  run.kind = sealed.kind;
  run.seal = std::move(sealed.seal);
  // The window argument is ignored for a run that goes on. As the start is copied, a step typed
  // 800,000 ms after the first leaves the run 100,000 ms of life.
  if (goes_on) {
    run.began_ms = goes_on->began_ms;
    run.began_boot_ms = goes_on->began_boot_ms;
    run.window = goes_on->window;
  } else {
    run.began_ms = std::chrono::duration_cast<milliseconds>(now.now.time_since_epoch()).count();
    // A negative boot reading is stored as none, since the unsigned field would turn it into a
    // huge number.
    if (now.boot_ms && *now.boot_ms >= 0) run.began_boot_ms = static_cast<std::uint64_t>(*now.boot_ms);
    run.window = std::move(window);
  }
  return run;
}

}  // namespace pos
