// The cashier session: its state, the lock and unlock of the till, the idle
// lock, the re-check after staff data changed, the view told to the
// interface, and the session's audit rows.

#include "pos-core/src/session/session.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/device/settings.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/pin_attempt.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace pos {

namespace {

// Builds the detail shared by the "cashier_locked" rows, whose reason is "manual", "idle" or
// "cashier_removed". The idle lock adds its minutes to the same object.
JsonValue lock_reason(std::string_view reason) {
  JsonValue detail = JsonValue::object();
  detail.set("reason", reason);
  return detail;
}

}  // namespace

void Session::core_opened(PosApp& app) {
  {
    const std::lock_guard lock(state_mutex_);
    // The generation carries on from its old value rather than from zero, because
    // published_generation_ is not reset here and publish_status drops a view with a smaller
    // number.
    state_ = State{
        .user = std::nullopt,
        .pins_in_force = app.restored_session().pins_in_force,
        .last_activity = app.started(),
        .generation = state_.generation + 1,
    };
  }
  reseal_pin_hashes(app);
}

// Copies the user and the flag under one lock so that the two belong together. The copy can be out
// of date as soon as it is returned, which recheck_cashier allows for.
SessionUser Session::current_session_user() const {
  const std::lock_guard lock(state_mutex_);
  return SessionUser{.user = state_.user, .pins_in_force = state_.pins_in_force};
}

Result<std::optional<std::string>> Session::require_unlocked(PosApp& app) { return require_unlocked(app, true); }

Result<std::optional<std::string>> Session::require_unlocked(PosApp& app, bool touch) {
  const ClockReading now = boot_clock_ms(app.clock());
  const std::lock_guard lock(state_mutex_);
  // Refuses before the touch below, so calls made on a locked till do not move the last activity.
  if (state_.pins_in_force && !state_.user) return std::unexpected(CoreError::locked(std::string(kTillLocked)));
  if (touch) state_.last_activity = now;
  if (!state_.pins_in_force) return std::optional<std::string>();
  return state_.user;
}

Result<void> Session::unlock(PosApp& app, std::string_view user, std::string_view pin) {
  // Must come before the main check, which uses up the confirmation left here instead of deriving
  // the hash again.
  TRY(confirm_typed_pin(app, user, pin));
  const std::string trimmed(trim(user));
  TRY(verify_pin_for_caller(app, trimmed, pin, kUnlockFailedEvent, std::nullopt));

  // Read after the PIN check, so the time spent on hashing does not count as idle.
  const ClockReading now = boot_clock_ms(app.clock());
  std::optional<std::string> previous;
  {
    const std::lock_guard lock(state_mutex_);
    state_.last_activity = now;
    state_.pins_in_force = true;
    // Set together with pins_in_force, and recheck_cashier drops the user when the flag goes off,
    // so a user is held only while PINs are in force. The previous user is present when one
    // cashier takes over from another without a lock between.
    previous = std::exchange(state_.user, trimmed);
    ++state_.generation;
  }

  JsonValue detail = JsonValue::object();
  detail.set("previous", previous ? JsonValue(std::move(*previous)) : JsonValue(nullptr));
  record_event(app, "cashier_unlocked", trimmed, detail);
  publish_status(app);
  return {};
}

void Session::lock(PosApp& app) {
  std::optional<std::string> taken;
  {
    const std::lock_guard lock(state_mutex_);
    if (state_.pins_in_force) taken = std::exchange(state_.user, std::nullopt);
    if (taken) ++state_.generation;
  }
  if (taken) record_event(app, "cashier_locked", *taken, lock_reason("manual"));
  publish_status(app);
}

void Session::lock_if_idle(PosApp& app) {
  const auto settings = app.db_task([](Connection& connection) { return Settings::load(connection); });
  if (!settings) return;
  const std::uint32_t minutes = settings->auto_lock_minutes;
  if (minutes == 0) return;

  const ClockReading now = boot_clock_ms(app.clock());
  // Widened before multiplying: 5 minutes give 300,000 ms, but from 71,583 minutes on the product
  // would no longer fit in 32 bits.
  const std::int64_t limit_ms = static_cast<std::int64_t>(minutes) * 60'000;
  std::optional<std::string> taken;
  {
    // The idle time is worked out under the mutex, so activity stored after the clock was read
    // above still counts and keeps the cashier signed in.
    const std::lock_guard lock(state_mutex_);
    // Negative when the wall clock was set back since the last activity.
    std::int64_t idle_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.now - state_.last_activity.now).count();
    // The larger figure wins, so setting the wall clock back does not hide idle time. With a limit
    // of 300,000 ms, a wall difference of -240,000 and an elapsed time of 360,000 still lock the
    // till.
    if (app.config().idle_lock_on_boot_clock) idle_ms = std::max(idle_ms, elapsed_ms_since(state_.last_activity, now));
    if (state_.pins_in_force && state_.user && idle_ms >= limit_ms) {
      taken = std::exchange(state_.user, std::nullopt);
      ++state_.generation;
    }
  }
  if (!taken) return;

  JsonValue detail = lock_reason("idle");
  detail.set("minutes", minutes);
  record_event(app, "cashier_locked", *taken, detail);
  publish_status(app);
}

Result<void> Session::recheck_cashier(PosApp& app) {
  const SessionUser checked = current_session_user();
  const auto read = app.db_task([&](Connection& connection) {
    return cashier_pin_state(connection, checked.user ? std::optional<std::string_view>(*checked.user) : std::nullopt);
  });
  if (!read) return std::unexpected(read.error());
  const CashierPinState found = *read;

  const ClockReading now = boot_clock_ms(app.clock());
  std::optional<std::string> taken;
  {
    const std::lock_guard lock(state_mutex_);
    const bool was_in_force = std::exchange(state_.pins_in_force, found.pins_in_force);
    // Raised even when nothing changed; that costs no extra notice, since publish_status also
    // compares the views.
    ++state_.generation;
    // A cashier who signed in while the staff data was read has just proved
    // a PIN; only the user that was looked at is judged by what was read.
    const bool keep = found.pins_in_force && (state_.user != checked.user || found.user_has_pin);
    // If "a" was looked at and "b" has signed in since, "b" stays whatever was read about "a",
    // provided PINs are in force.
    if (!keep) {
      taken = std::exchange(state_.user, std::nullopt);
      if (found.pins_in_force && !was_in_force) state_.last_activity = now;
    }
  }
  // Dropped because PINs no longer lock the till: nobody was signed out.
  if (taken && found.pins_in_force) record_event(app, "cashier_locked", *taken, lock_reason("cashier_removed"));
  publish_status(app);
  return {};
}

void Session::publish_status(PosApp& app) {
  auto read = load_view_of_generation(app);
  if (!read) return;
  auto& [view, generation] = *read;
  const std::lock_guard publishing(publish_mutex_);
  // A view read before a change that was published already is stale.
  if (generation < published_generation_) return;
  // Two threads can finish their reads out of order: once generation 8 is published, a view of
  // generation 7 is dropped. An equal generation passes, because stored data can change the view
  // without a state change. The number is kept even when the view is the same, so older reads stay
  // stale.
  published_generation_ = generation;
  if (last_published_ == view) return;
  last_published_ = view;
  if (const auto& listener = app.config().status_listener) listener->session_changed(view);
}

Result<SessionCashier> Session::load_view(PosApp& app) {
  TRY_ASSIGN(auto read, load_view_of_generation(app));
  return std::move(read.first);
}

Result<std::pair<SessionCashier, std::uint64_t>> Session::load_view_of_generation(PosApp& app) {
  SessionUser current;
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(state_mutex_);
    // State and generation are copied under one lock. Taking the number after the database job
    // could label an old view as new.
    current = SessionUser{.user = state_.user, .pins_in_force = state_.pins_in_force};
    generation = state_.generation;
  }
  TRY_ASSIGN(SessionCashier view, app.db_task([&](Connection& connection) {
    const auto user = current.user ? std::optional<std::string_view>(*current.user) : std::nullopt;
    return resolve_session_cashier(connection, current.pins_in_force, user);
  }));
  return std::pair{std::move(view), generation};
}

Result<std::vector<std::string>> Session::cashier_roles(PosApp& app, std::string_view user) {
  const std::string_view trimmed = trim(user);
  return app.db_task([&](Connection& connection) -> Result<std::vector<std::string>> {
    TRY_ASSIGN(auto cashier, cashier_by_user(connection, trimmed));
    if (!cashier || !cashier->enabled) return std::vector<std::string>();
    return std::move(cashier->roles);
  });
}

Result<std::optional<std::string>> Session::acting_user_name(PosApp& app, std::optional<std::string> user) {
  // A given user is returned even when blank; only the device's own user is tested for that.
  if (user) return user;
  return app.db_task([](Connection& connection) -> Result<std::optional<std::string>> {
    TRY_ASSIGN(auto profile, load_device_profile(connection));
    if (!profile || !profile->erp_user || is_blank(*profile->erp_user)) return std::nullopt;
    return std::move(profile->erp_user);
  });
}

void Session::record_event(PosApp& app, std::string_view event_type, std::string_view user, const JsonValue& detail) {
  // Taken before the job is handed over, so the row does not carry the time of a delayed write.
  const Instant at = app.clock().now();
  const auto recorded = app.db_task([&](Connection& connection) {
    return insert_audit_event(connection, event_type, "Cashier", user, detail, user, at);
  });
  // The session change has already happened by now, so a failed audit row does not undo an unlock
  // or a lock.
  if (!recorded) log_warn(fmt::format("could not record {}: {}", event_type, recorded.error().message));
}

}  // namespace pos
