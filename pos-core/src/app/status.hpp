#pragma once

// The sync's shared status as the facade holds it: the published status with
// its listener, and whether the server answered. Each under its own mutex,
// held only for a copy or an assignment; the listener is told after the
// mutex is released, and only when something changed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

  void set_outbox_counts(std::uint64_t pending, std::uint64_t blocked);
  // Reachable or unreachable from now on; going offline clears overdue.
  void set_server_online(bool online);

  Reachability reachability() const;
  // Back to not known, as before the first try.
  void forget_reachability();

 private:
  const std::string lease_owner_;
  const std::shared_ptr<StatusListener> listener_;
  mutable std::mutex status_mutex_;
  SyncStatus status_;
  mutable std::mutex reachability_mutex_;
  Reachability reachability_ = Reachability::not_known;
};

}  // namespace pos
