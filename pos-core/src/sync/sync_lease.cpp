#include "pos-core/src/sync/sync_lease.hpp"

#include <optional>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

namespace pos {

namespace {

constexpr std::chrono::seconds kLeaseLength{SYNC_LEASE_SECS};

// What this process holds now that the database answered `held` for a lease
// until `until`.
void note_lease(PosApp& app, bool held, Instant until) {
  app.sync_status().set_sync_lease_until(held ? std::optional<Instant>(until) : std::nullopt);
}

}  // namespace

Result<bool> take_sync_lease(PosApp& app, Instant now) {
  const auto taken = app.background_task([&] { return take_sync_lease_job(app.database(), app.sync_owner(), now); });
  note_lease(app, taken && *taken, now + kLeaseLength);
  return taken;
}

void release_sync_lease(PosApp& app) {
  app.sync_status().set_sync_lease_until(std::nullopt);
  (void)app.background_task([&] { return release_sync_lease_job(app.database(), app.sync_owner()); });
}

bool renew_sync_lease(PosApp& app) {
  const Instant now = app.clock().now();
  // Only this owner can have it before it runs out. A clock set back since
  // makes the lease look longer than it is: it is renewed then.
  if (const auto until = app.sync_status().sync_lease_until();
      until && *until - now > kLeaseLength - kSyncLeaseRenewalAge && *until - now <= kLeaseLength) {
    return true;
  }
  const auto renewed = app.db_task([&](Connection& connection) {
    return acquire_sync_lease(connection, app.sync_owner(), now + kLeaseLength, now);
  });
  note_lease(app, renewed && *renewed, now + kLeaseLength);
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
