/*
 * Keeps the sync's progress and what it knows of the server in one record that several threads can
 * read and write. Status changes go through `update`, which edits a copy and publishes it only if
 * it differs. Link state, back-off, lease, rekey time and clock have mutexes of their own; a
 * method that needs more than one takes them in turn, never nested, so there is no lock order to
 * keep. Offline stops add up until the server is reported online or its state is forgotten, and
 * `offline_retry_pause` turns such a count into a wait.
 */
#include "pos-core/src/app/runtime/status.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"

namespace pos {

// The switch has no default, so a compiler can warn when a new phase lacks a name; the last return
// covers a value outside the enumerators.
std::string_view sync_phase_name(SyncPhase phase) {
  switch (phase) {
    case SyncPhase::Idle: return "Idle";
    case SyncPhase::PullingReference: return "PullingReference";
    case SyncPhase::Pushing: return "Pushing";
    case SyncPhase::PullingChanges: return "PullingChanges";
    case SyncPhase::Offline: return "Offline";
    case SyncPhase::Backoff: return "Backoff";
    case SyncPhase::NeedsAttention: return "NeedsAttention";
  }
  return "Idle";
}

namespace {

// The offline stops' count and log throttle back to none, as when the server
// answers.
void end_offline_stops(std::uint32_t& stops, std::optional<Instant>& logged_at, std::uint64_t& unlogged) {
  // The caller must hold `connection_mutex_`, which guards the three fields passed in.
  stops = 0;
  logged_at.reset();
  unlogged = 0;
}

}  // namespace

std::chrono::milliseconds offline_retry_pause(const OfflineRetry& retry, std::uint32_t stops) {
  std::chrono::milliseconds pause = retry.first;
  // With the defaults of 1 s and 15 s, stops 1 to 5 give 1, 2, 4, 8 and 15 s: the fifth doubles to
  // 16 and is cut below. Doubling ends once the longest pause is reached, so a high count cannot
  // overflow it.
  for (std::uint32_t n = 1; n < stops && pause < retry.longest; ++n) pause *= 2;
  return std::min(pause, retry.longest);
}

SyncStatus SyncStatusRecord::current() const {
  const std::lock_guard lock(status_mutex_);
  return status_;
}

void SyncStatusRecord::set_server_online(bool online) {
  {
    const std::lock_guard lock(connection_mutex_);
    reachability_ = online ? Reachability::reachable : Reachability::unreachable;
    // Coming back online leaves this flag raised, so the next `mark_server_contact` or
    // `take_went_offline` still learns of the outage.
    if (!online) went_offline_.store(true);
    if (online) end_offline_stops(offline_stops_, offline_logged_at_, offline_unlogged_);
  }
  // Runs after the connection lock is released: `update` may call the listener, which can then ask
  // this record for its reachability without a deadlock.
  update([&](SyncStatus& status) {
    status.online = online;
    if (!online) status.overdue = false;
  });
}

bool SyncStatusRecord::is_server_online() const { return reachability() == Reachability::reachable; }

bool SyncStatusRecord::mark_server_contact(Instant at) {
  const std::lock_guard lock(connection_mutex_);
  last_server_contact_ = at;
  // The exchange reads and clears in one step, so of two threads asking, only one is told of the
  // outage.
  return went_offline_.exchange(false);
}

std::optional<Instant> SyncStatusRecord::last_server_contact() const {
  const std::lock_guard lock(connection_mutex_);
  return last_server_contact_;
}

bool SyncStatusRecord::take_went_offline() { return went_offline_.exchange(false); }

void SyncStatusRecord::set_sync_phase(SyncPhase phase) {
  // The change runs under `status_mutex_`, which is not recursive, so it must not call `current`
  // or `update` itself.
  update([&](SyncStatus& status) {
    status.phase = phase;
    if (phase == SyncPhase::Idle) status.auth_refused = false;
  });
}

void SyncStatusRecord::stop_sync(SyncPhase phase, std::string_view message) {
  log_warn(fmt::format("sync stopped: {}", message), {{"phase", sync_phase_name(phase)}});
  update([&](SyncStatus& status) {
    status.phase = phase;
    status.last_error = std::string(message);
  });
}

void SyncStatusRecord::stop_offline(std::string_view message, Instant now) {
  std::optional<std::uint64_t> repeats;
  {
    const std::lock_guard lock(connection_mutex_);
    ++offline_stops_;
    // A clock set back counts as the gap having passed.
    if (!offline_logged_at_ || now - *offline_logged_at_ >= kOfflineLogGap || now < *offline_logged_at_) {
      // Stops at 0, 20, 40 and 60 s write a line at 0 and at 60, the second with 2 repeats; the
      // exchange starts the next count from zero.
      repeats = std::exchange(offline_unlogged_, 0);
      offline_logged_at_ = now;
    } else {
      ++offline_unlogged_;
    }
  }
  // Empty means this stop was held back from the log; zero means it is logged with nothing skipped
  // before it, so the field is left out.
  if (repeats) {
    const std::string text = fmt::format("sync stopped: {}", message);
    const std::string_view phase = sync_phase_name(SyncPhase::Offline);
    if (*repeats == 0) {
      log_warn(text, {{"phase", phase}});
    } else {
      log_warn(text, {{"phase", phase}, {"repeats", std::to_string(*repeats)}});
    }
  }
  // The status is set even when the log line was held back, so the interface still gets the latest
  // message.
  update([&](SyncStatus& status) {
    status.phase = SyncPhase::Offline;
    status.last_error = std::string(message);
  });
}

std::uint32_t SyncStatusRecord::offline_stops() const {
  const std::lock_guard lock(connection_mutex_);
  return offline_stops_;
}

void SyncStatusRecord::finish_pass(std::string last_sync) {
  update([&](SyncStatus& status) {
    status.phase = SyncPhase::Idle;
    status.last_sync = std::move(last_sync);
    status.last_error.reset();
    status.overdue = false;
  });
}

void SyncStatusRecord::raise_auth_refused() {
  update([](SyncStatus& status) { status.auth_refused = true; });
}

void SyncStatusRecord::clear_auth_required() {
  update([](SyncStatus& status) {
    status.auth_refused = false;
    status.last_error.reset();
  });
}

SyncClock SyncStatusRecord::sync_clock() const {
  const std::lock_guard lock(clock_mutex_);
  return clock_;
}

void SyncStatusRecord::set_backoff_until(Instant until) {
  const std::lock_guard lock(backoff_mutex_);
  backoff_until_ = until;
}

std::optional<Instant> SyncStatusRecord::backoff_deadline() const {
  const std::lock_guard lock(backoff_mutex_);
  return backoff_until_;
}

void SyncStatusRecord::clear_backoff_deadline() {
  const std::lock_guard lock(backoff_mutex_);
  backoff_until_.reset();
}

void SyncStatusRecord::set_sync_lease_until(std::optional<Instant> until) {
  const std::lock_guard lock(lease_mutex_);
  sync_lease_until_ = until;
}

std::optional<Instant> SyncStatusRecord::sync_lease_until() const {
  const std::lock_guard lock(lease_mutex_);
  return sync_lease_until_;
}

void SyncStatusRecord::forget_server_state() {
  {
    const std::lock_guard lock(connection_mutex_);
    reachability_ = Reachability::not_known;
    last_server_contact_.reset();
    end_offline_stops(offline_stops_, offline_logged_at_, offline_unlogged_);
    went_offline_.store(false);
  }
  // The sync lease deadline is not reset here: it tells of this process's lease, not of the
  // server.
  fawtara_not_offered_.store(false);
  capabilities_fetched_.store(false);
  {
    const std::lock_guard lock(rekey_mutex_);
    last_failed_rekey_.reset();
  }
  update_sync_clock([](SyncClock& clock) { clock = {}; });
  clear_backoff_deadline();
}

std::optional<Instant> SyncStatusRecord::last_failed_rekey() const {
  const std::lock_guard lock(rekey_mutex_);
  return last_failed_rekey_;
}

void SyncStatusRecord::set_last_failed_rekey(Instant at) {
  const std::lock_guard lock(rekey_mutex_);
  last_failed_rekey_ = at;
}

Reachability SyncStatusRecord::reachability() const {
  const std::lock_guard lock(connection_mutex_);
  return reachability_;
}

}  // namespace pos
