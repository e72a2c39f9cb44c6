#include "pos-core/src/sync/sync_lease.hpp"

#include <chrono>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/repo/outbox_delivery.hpp"

namespace pos {

bool renew_sync_lease(PosApp& app) {
  const Instant now = app.clock().now();
  const auto renewed = app.db_task([&](Connection& connection) {
    return acquire_sync_lease(connection, app.sync_owner(), now + std::chrono::seconds(SYNC_LEASE_SECS), now);
  });
  if (!renewed) {
    log_warn("could not renew the sync lease; the pass ends", {{"error", renewed.error().message}});
    return false;
  }
  if (!*renewed) log_info("the sync lease is held by another process; the pass ends");
  return *renewed;
}

}  // namespace pos
