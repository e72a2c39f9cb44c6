/*
 * Implements the locked reads and writes of the sync status. Changes to the published status go
 * through update, which tells the listener; reachability is kept apart and changes silently.
 */
#include "pos-core/src/app/status.hpp"

namespace pos {

SyncStatus SyncStatusRecord::current() const {
  const std::lock_guard lock(status_mutex_);
  return status_;
}

void SyncStatusRecord::set_outbox_counts(std::uint64_t pending, std::uint64_t blocked) {
  update([&](SyncStatus& status) {
    status.pending = pending;
    status.blocked = blocked;
  });
}

void SyncStatusRecord::set_server_online(bool online) {
  {
    // The block ends before update runs, so a listener can call reachability() without blocking on
    // a mutex its own thread holds.
    const std::lock_guard lock(reachability_mutex_);
    reachability_ = online ? Reachability::reachable : Reachability::unreachable;
  }
  update([&](SyncStatus& status) {
    status.online = online;
    if (!online) status.overdue = false;
  });
}

void SyncStatusRecord::forget_reachability() {
  const std::lock_guard lock(reachability_mutex_);
  reachability_ = Reachability::not_known;
}

Reachability SyncStatusRecord::reachability() const {
  const std::lock_guard lock(reachability_mutex_);
  return reachability_;
}

}  // namespace pos
