#include "pos-core/src/sync/sync_lease.hpp"

#include <chrono>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

namespace pos {

bool renew_sync_lease(PosApp& app) {
  const Instant now = app.clock().now();
  const auto renewed = app.db_task([&](Connection& connection) {
    return acquire_sync_lease(connection, app.sync_owner(), now + std::chrono::seconds(SYNC_LEASE_SECS), now);
  });
  if (!renewed) {
    app.sync_status().stop_sync(SyncPhase::Backoff, renewed.error().message);
    return false;
  }
  if (!*renewed) {
    // Another process syncs this database now; this one waits, as when the
    // cycle could not take the lease.
    log_info("the sync lease is held by another process; the pass ends");
    app.sync_status().set_sync_phase(SyncPhase::Idle);
  }
  return *renewed;
}

}  // namespace pos
