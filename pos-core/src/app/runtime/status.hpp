#pragma once

// The sync's shared status as the facade holds it: the published status with
// its listener, and whether the server answered. Each under its own mutex,
// held only for a copy or an assignment; the listener is told after the
// mutex is released, and only when something changed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/repo/session_cashier.hpp"

namespace pos {

enum class SyncPhase : std::uint8_t {
  Idle = 0,
  PullingReference = 1,
  Pushing = 2,
  PullingChanges = 3,
  Offline = 4,
  Backoff = 5,
  NeedsAttention = 6,  // the user must act; the message says how
};

struct SyncStatus {
  std::optional<std::string> last_sync;
  std::optional<std::string> last_error;  // the message shown with a stop phase
  std::uint64_t pending = 0;              // outbox events still to send
  std::uint64_t blocked = 0;
  bool online = false;
  bool auth_refused = false;
  bool overdue = false;
  SyncPhase phase = SyncPhase::Idle;

  bool operator==(const SyncStatus&) const = default;
};

// Told each new status, on the thread that changed it.
class StatusListener {
 public:
  virtual ~StatusListener() = default;
  virtual void status_changed(const SyncStatus& status) = 0;
  // The session's view changed ("session://changed" for the interface).
  virtual void session_changed(const SessionCashier& view) = 0;
};

// Whether the server answered the last time the core tried.
enum class Reachability : std::uint8_t { not_known, reachable, unreachable };

// The times the sync supervisor reads to tell a healthy sync from a stuck one.
struct SyncClock {
  std::optional<Instant> supervisor_start;
  std::optional<Instant> last_completed_pass;
  std::optional<Instant> cycle_start;  // a cycle is running since then
  std::optional<Instant> cycle_end;    // the loop waits since then
  std::optional<Instant> last_restart;
  std::optional<Instant> offline_reference;  // time offline is not lack of progress
  std::optional<Instant> last_applied_page;
  std::optional<Instant> last_push;  // the last group the server's answer was recorded for

  bool operator==(const SyncClock&) const = default;
};

std::string_view sync_phase_name(SyncPhase phase);

// How long the sync holds off its next try after passes that found the server
// unreachable: the first pause, twice as long after each further such pass, up
// to the longest, so a till whose back office is away tries now and then
// rather than on every write, and tries soon once it is back.
struct OfflineRetry {
  std::chrono::milliseconds first{std::chrono::seconds(1)};
  std::chrono::milliseconds longest{std::chrono::seconds(15)};
};

// The pause after `stops` offline stops in a row (at least 1).
std::chrono::milliseconds offline_retry_pause(const OfflineRetry& retry, std::uint32_t stops);

// While the link stays down, its stop is logged at most this often.
inline constexpr std::chrono::seconds kOfflineLogGap{60};

class SyncStatusRecord {
 public:
  // `listener` may be null.
  SyncStatusRecord(std::string lease_owner, std::shared_ptr<StatusListener> listener)
      : lease_owner_(std::move(lease_owner)), listener_(std::move(listener)) {}

  // The owner name of this process's sync and outbox leases.
  const std::string& lease_owner() const { return lease_owner_; }

  SyncStatus current() const;

  // Applies `change` to the status under its mutex; the listener hears of
  // the result when it differs.
  template <class Change>
  void update(Change&& change) {
    std::optional<SyncStatus> changed;
    {
      const std::lock_guard lock(status_mutex_);
      SyncStatus next = status_;
      change(next);
      if (next != status_) {
        status_ = next;
        changed = std::move(next);
      }
    }
    if (changed && listener_) listener_->status_changed(*changed);
  }

  // Reachable or unreachable from now on; going offline raises the
  // went-offline flag and clears overdue, coming back ends the offline stops.
  void set_server_online(bool online);
  bool is_server_online() const;
  // Keeps `at` as the last server contact; true when the link went offline
  // since the last take (the flag is cleared).
  bool mark_server_contact(Instant at);
  std::optional<Instant> last_server_contact() const;
  // The went-offline flag, read and cleared.
  bool take_went_offline();
  // Raises it without taking the link offline (the server refused the key).
  void raise_went_offline() { went_offline_.store(true); }

  // `Idle` also clears auth refused.
  void set_sync_phase(SyncPhase phase);
  // Logs "sync stopped: {}" and sets the stop phase with its message.
  void stop_sync(SyncPhase phase, std::string_view message);
  // `stop_sync` with `Offline`, counted, and logged only when the link was
  // not down at the last such stop or `kOfflineLogGap` has passed since the
  // last line (then with the count of the stops not logged, "repeats").
  void stop_offline(std::string_view message, Instant now);
  // The offline stops since the server last answered.
  std::uint32_t offline_stops() const;
  // The end of a completed pass: idle, `last_sync`, no error, not overdue.
  void finish_pass(std::string last_sync);
  // The server refused the till's credentials.
  void raise_auth_refused();
  // After a successful sign-in: auth refused and the last error cleared.
  void clear_auth_required();

  SyncClock sync_clock() const;
  template <class Change>
  void update_sync_clock(Change&& change) {
    const std::lock_guard lock(clock_mutex_);
    change(clock_);
  }

  // Until when the server asked the till to wait; none at start.
  void set_backoff_until(Instant until);
  std::optional<Instant> backoff_deadline() const;
  void clear_backoff_deadline();

  // Until when this process holds the sync lease, as it last took or renewed
  // it; none while it holds none or does not know.
  void set_sync_lease_until(std::optional<Instant> until);
  std::optional<Instant> sync_lease_until() const;

  // Set once the server shows it has no e-invoicing status method; never
  // asked again while set.
  bool fawtara_not_offered() const { return fawtara_not_offered_.load(); }
  void set_fawtara_not_offered() { fawtara_not_offered_.store(true); }

  // Set once the server's capabilities are stored; later passes skip asking.
  bool capabilities_fetched() const { return capabilities_fetched_.load(); }
  void set_capabilities_fetched() { capabilities_fetched_.store(true); }

  // When the till last failed to trade a user's key for its own; it holds
  // the next try off for an hour.
  std::optional<Instant> last_failed_rekey() const;
  void set_last_failed_rekey(Instant at);

  Reachability reachability() const;
  // What the sync learned of its server, back to its start: reachability
  // not known, no server contact, the went-offline flag lowered, the sync
  // clock and the back-off deadline cleared, the server's facts forgotten.
  // The published status is the caller's to reset.
  void forget_server_state();

 private:
  const std::string lease_owner_;
  const std::shared_ptr<StatusListener> listener_;
  mutable std::mutex status_mutex_;
  SyncStatus status_;
  mutable std::mutex connection_mutex_;
  Reachability reachability_ = Reachability::not_known;
  std::optional<Instant> last_server_contact_;
  std::uint32_t offline_stops_ = 0;
  std::optional<Instant> offline_logged_at_;
  std::uint64_t offline_unlogged_ = 0;
  std::atomic<bool> went_offline_ = false;
  std::atomic<bool> fawtara_not_offered_ = false;
  std::atomic<bool> capabilities_fetched_ = false;
  mutable std::mutex rekey_mutex_;
  std::optional<Instant> last_failed_rekey_;
  mutable std::mutex clock_mutex_;
  SyncClock clock_;
  mutable std::mutex backoff_mutex_;
  std::optional<Instant> backoff_until_;
  mutable std::mutex lease_mutex_;
  std::optional<Instant> sync_lease_until_;
};

}  // namespace pos
