// The main PIN check with its three wrong-PIN counters, and the approver
// check built on it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/pin_attempt.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sync/sync_cursor.hpp"
#include "pos-core/src/session/session.hpp"

namespace pos {

namespace {

constexpr std::size_t kMaxUserChars = 140;
constexpr std::size_t kMaxPinBytes = 32;

constexpr std::string_view kCashierEntity = "Cashier";

Result<void> check_pin_input(std::string_view user, std::string_view pin) {
  if (user.empty()) return std::unexpected(CoreError::validation("Choose a cashier"));
  if (!is_plain_text_within(user, kMaxUserChars)) return std::unexpected(CoreError::validation("Invalid cashier"));
  if (pin.empty()) return std::unexpected(CoreError::validation("Enter your PIN"));
  if (pin.size() > kMaxPinBytes) return std::unexpected(CoreError::validation("PIN is too long"));
  return {};
}

// What the check reads before it looks at the PIN: the locks' times left and
// the cashier.
struct CheckStart {
  std::optional<std::int64_t> caller_left_ms;
  std::optional<std::int64_t> local_left_ms;  // the longer of the device's and the user's
  std::optional<Cashier> cashier;
};

Result<CheckStart> read_check_start(Connection& connection, std::string_view user, std::optional<CallerId> caller,
                                    bool device_guard, const ClockReading& now) {
  CheckStart start;
  if (caller) {
    TRY_ASSIGN(start.caller_left_ms, read_pin_lock(connection, PinCounterTable::caller, *caller, now));
  }
  TRY_ASSIGN(start.local_left_ms, read_local_pin_lock(connection, user, device_guard, now));
  TRY_ASSIGN(start.cashier, cashier_by_user(connection, user));
  return start;
}

// The refusal of a lock found at the start, the caller's first.
std::optional<CoreError> lock_refusal(const CheckStart& start) {
  if (start.caller_left_ms) return caller_lockout_error(seconds_left(*start.caller_left_ms));
  if (start.local_left_ms) return pin_lockout_error(seconds_left(*start.local_left_ms));
  return std::nullopt;
}

// The detail of a lockout's audit row: the failure event it came after, the
// lockouts in a row, its seconds and whose PIN began it, as each row needs.
JsonValue lockout_detail(std::optional<std::string_view> after, const WrongPinCount& count,
                         std::optional<std::string_view> user) {
  JsonValue detail = JsonValue::object();
  if (after) detail.set("after", *after);
  detail.set("lockouts", count.lockouts);
  detail.set("seconds", count.seconds);
  if (user) detail.set("user", *user);
  return detail;
}

// Counts a wrong PIN at this device, for the user and the device guard, with
// its audit rows. Gives the seconds of the longest lockout it began, if any.
Result<std::optional<std::int64_t>> count_local_wrong_pin(Connection& connection, std::string_view user,
                                                          std::string_view failure_event,
                                                          const std::optional<DevicePinCap>& cap,
                                                          const ClockReading& now) {
  TRY_ASSIGN(const WrongPinCount by_user, count_wrong_pin(connection, PinCounterTable::user, user, now));
  WrongPinCount by_device;
  if (cap) {
    TRY_ASSIGN(by_device, count_device_guard_wrong_pin(connection, *cap, now));
  }
  JsonValue detail = JsonValue::object();
  detail.set("locked_out", by_user.locked_out || by_device.locked_out);
  TRY(insert_audit_event(connection, failure_event, kCashierEntity, user, detail, user, now.now));
  if (by_user.locked_out) {
    TRY(insert_audit_event(connection, "cashier_pin_locked_out", kCashierEntity, user,
                           lockout_detail(failure_event, by_user, std::nullopt), user, now.now));
  }
  if (by_device.locked_out) {
    TRY(insert_audit_event(connection, "device_pin_locked_out", "Device", "1",
                           lockout_detail(failure_event, by_device, user), user, now.now));
  }
  if (!by_user.locked_out && !by_device.locked_out) return std::nullopt;
  return std::max(by_user.seconds, by_device.seconds);
}

// Counts a wrong PIN sent by a paired caller, against the caller alone, with
// its audit rows. Gives the seconds of the caller's lockout it began, if any.
Result<std::optional<std::int64_t>> count_remote_wrong_pin(Connection& connection, std::string_view user,
                                                           std::string_view failure_event, CallerId caller,
                                                           const ClockReading& now) {
  TRY_ASSIGN(const WrongPinCount by_caller, count_wrong_pin(connection, PinCounterTable::caller, caller, now));
  JsonValue detail = JsonValue::object();
  detail.set("caller", caller);
  detail.set("locked_out", by_caller.locked_out);
  TRY(insert_audit_event(connection, failure_event, kCashierEntity, user, detail, user, now.now));
  if (!by_caller.locked_out) return std::nullopt;
  TRY(insert_audit_event(connection, "remote_pin_locked_out", "Branch Caller", caller,
                         lockout_detail(std::nullopt, by_caller, user), std::nullopt, now.now));
  return by_caller.seconds;
}

// Whether a right PIN's stored hash is to be made again: plain, sealed under
// another key, or cheaper than new hashes are.
bool rehash_due(const PinHash& stored, const PinKey& key, std::uint32_t target) {
  if (const auto* sealed = std::get_if<SealedPinHash>(&stored)) {
    return sealed->key_id != key.id() || sealed->iterations < target;
  }
  return true;
}

// Hashes the right PIN anew under the key and stores it only over the text it
// replaces, so that a hash changed meanwhile (a pull, a reseal) stays. A plain
// stored hash leaves its source digest, by which a pull knows it again.
Result<void> rehash_pin(PosApp& app, std::string_view user, const std::string& stored_text, const PinHash& stored,
                        std::string_view pin, const PinKey& key, std::uint32_t iterations) {
  TRY_ASSIGN(const std::string rehashed, app.pin_hash_task([&] { return new_sealed_pin_hash(pin, key, iterations); }));
  std::optional<std::string> source;
  if (std::holds_alternative<PlainPinHash>(stored)) source = pin_source_digest(key, stored_text);
  TRY(app.db_task([&](Connection& connection) {
    return replace_cashier_pin_hash(connection, user, stored_text, rehashed, source);
  }));
  return {};
}

}  // namespace

Result<Cashier> Session::verify_pin_for_caller(PosApp& app, std::string_view user, std::string_view pin,
                                               std::string_view failure_event, std::optional<CallerId> caller) {
  return main_pin_check(app, user, pin, failure_event, caller, PinProof::check);
}

Result<Cashier> Session::main_pin_check(PosApp& app, std::string_view user, std::string_view pin,
                                        std::string_view failure_event, std::optional<CallerId> caller,
                                        PinProof proof) {
  TRY(check_pin_input(user, pin));
  const std::lock_guard check_lock(pin_check_lock_);
  const ClockReading now = boot_clock_ms(app.clock());
  const std::optional<DevicePinCap>& cap = app.config().extensions.device_pin_cap;

  TRY_ASSIGN(CheckStart start, app.db_task([&](Connection& connection) {
    return read_check_start(connection, user, caller, cap.has_value(), now);
  }));
  if (auto refused = lock_refusal(start)) return std::unexpected(std::move(*refused));
  if (!start.cashier || !start.cashier->enabled) return std::unexpected(CoreError::auth("Unknown cashier"));
  Cashier cashier = std::move(*start.cashier);
  const std::optional<PinHash> stored = cashier.pin_hash ? parse_pin_hash(*cashier.pin_hash) : std::nullopt;
  if (!stored) return std::unexpected(CoreError::auth("No PIN is set for this cashier; set one in tovira erp"));

  const std::optional<PinKey> key = pin_key(app);
  const PinKey* key_ptr = key ? &*key : nullptr;
  PinCheck check = PinCheck::mismatch;
  if (proof == PinProof::charge) {
    // Known wrong: no derivation, and a confirmation left for another check stays.
    if (!pin_hash_checkable(*stored, key_ptr)) check = PinCheck::cannot_check;
  } else if (!caller && check_typed_pin(app, user, pin, *cashier.pin_hash)) {
    check = PinCheck::match;
  } else {
    TRY_ASSIGN(check, app.pin_hash_task([&] { return verify_pin_hash(*stored, pin, key_ptr); }));
  }

  if (check == PinCheck::cannot_check) return std::unexpected(cannot_check_pins(app));

  if (check == PinCheck::mismatch) {
    TRY_ASSIGN(const std::optional<std::int64_t> began,
               app.db_task([&](Connection& connection) -> Result<std::optional<std::int64_t>> {
                 Transaction transaction(connection, TransactionKind::immediate);
                 TRY_ASSIGN(const std::optional<std::int64_t> seconds,
                            caller ? count_remote_wrong_pin(connection, user, failure_event, *caller, now)
                                   : count_local_wrong_pin(connection, user, failure_event, cap, now));
                 transaction.commit();
                 return seconds;
               }));
    if (!began) return std::unexpected(CoreError::auth("Wrong PIN"));
    return std::unexpected(caller ? caller_lockout_error(*began) : pin_lockout_error(*began));
  }

  const std::optional<std::uint32_t> target = target_pin_iterations(app.config().pin_hardening);
  if (key && target && rehash_due(*stored, *key, *target)) {
    auto kept = rehash_pin(app, user, *cashier.pin_hash, *stored, pin, *key, *target);
    if (!kept) log_warn(fmt::format("could not store the PIN hashed again: {}", kept.error().message));
  }

  TRY(app.db_task([&](Connection& connection) {
    return caller ? reset_caller_failures(connection, *caller) : clear_pin_attempts(connection, user);
  }));
  return cashier;
}

Result<StaffEntry> Session::verify_approver_pin(PosApp& app, std::string_view user, std::string_view pin,
                                                std::span<const std::string> roles, std::optional<CallerId> caller) {
  const std::string_view approver = trim(user);
  // A PIN typed at a paired device was never checked while typed here.
  if (!caller) TRY(confirm_typed_pin(app, approver, pin));
  TRY_ASSIGN(const Cashier cashier, verify_pin_for_caller(app, approver, pin, kPinCheckFailedEvent, caller));

  JsonValue detail = JsonValue::object();
  detail.set("roles", texts_json(roles));
  if (!holds_any_role(cashier.roles, roles)) {
    record_event(app, "cashier_pin_role_missing", approver, detail);
    return std::unexpected(not_an_approver(&cashier, approver));
  }
  record_event(app, "cashier_pin_verified", approver, detail);
  return staff_entry_from_cashier(cashier);
}

void Session::ask_for_cashiers_again(PosApp& app) {
  auto reset = app.db_task([](Connection& connection) { return reset_cashier_cursor(connection); });
  if (!reset) log_warn(fmt::format("could not ask for the cashiers again: {}", reset.error().message));
}

CoreError not_an_approver(const Cashier* cashier, std::string_view user) {
  const std::string_view name = cashier != nullptr ? trim(cashier->full_name) : std::string_view();
  return CoreError::auth(fmt::format("{} may not approve this", name.empty() ? user : name));
}

CoreError Session::cannot_check_pins(PosApp& app) {
  ask_for_cashiers_again(app);
  return CoreError::auth("This till cannot check PINs until it syncs with the server; connect it to the internet");
}

}  // namespace pos
