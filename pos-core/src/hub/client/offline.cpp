/*
 * Pushes the queued changes of one document to the branch master and tells what became of them.
 * push_document_now checks the till and the document type, makes waiting rows due, and then pushes
 * under the sync lock and lease. Its outcome comes mainly from the sync_outbox rows read before
 * and after, with reachability deciding between the two outcomes that leave rows waiting. The mDNS
 * finder it may call on picks its candidate with find_moved_master.
 */
#include "pos-core/src/hub/client/offline.hpp"

#include <mutex>

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/sync/outbox_push.hpp"
#include "pos-core/src/sync/sync_lease.hpp"

namespace pos {

namespace {

struct DocumentQueue {
  std::int64_t waiting = 0;
  std::optional<BlockedChange> blocked;
};

// Leased rows count as waiting too. Three rows that are pending, leased and blocked give waiting 2
// and the blocked one; of several blocked rows the lowest sequence_no is told.
DocumentQueue read_document_queue(Connection& connection, std::string_view type, std::string_view local_id) {
  DocumentQueue queue;
  Statement count = connection.prepare(
      "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2\n"
      "  AND state IN ('pending', 'retry', 'leased')");
  count.bind(type, local_id).step();
  queue.waiting = count.row().get<std::int64_t>(0);
  Statement blocked = connection.prepare(
      "SELECT event_id, COALESCE(last_error_text, '') FROM sync_outbox\n"
      "  WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 AND state = 'blocked'\n"
      "  ORDER BY sequence_no LIMIT 1");
  blocked.bind(type, local_id);
  if (blocked.step())
    queue.blocked = BlockedChange{blocked.row().get<std::string>(0), blocked.row().get<std::string>(1)};
  return queue;
}

bool accepted_document_type(const PosApp& app, std::string_view type) {
  return app.registry().find_push_handler(type) != nullptr || type == "Customer" || type == "Tovira POS Shift" ||
         type == "Sales Invoice";
}

bool pushable_profile(const std::optional<DeviceProfile>& profile) {
  return profile && profile->server_url && profile->device_short && profile->pos_profile && profile->offline_prefix;
}

}  // namespace

Result<OrderOwner> run_offline_db_task(PosApp& app, std::optional<std::string_view> owner_device_id) {
  const bool directory = app.registry().branch;
  return app.db_task([&](Connection& connection) { return order_owner(connection, owner_device_id, directory); });
}

Result<PushNowOutcome> push_document_now(PosApp& app, std::string_view document_type, std::string_view local_id) {
  auto role = app.db_task([](Connection& connection) { return load_device_role(connection); });
  if (!role) return std::unexpected(std::move(role.error()));
  if (*role != DeviceRole::terminal) {
    return std::unexpected(CoreError::not_configured("This till is not paired with a branch master"));
  }
  if (!accepted_document_type(app, document_type)) {
    return std::unexpected(CoreError::validation(fmt::format("Unknown document type \"{}\"", document_type)));
  }
  const std::string now_text = format_utc_millis(app.clock().now());
  auto before = app.db_task([&](Connection& connection) {
    return sqlite_guarded([&] {
      DocumentQueue queue = read_document_queue(connection, document_type, local_id);
      if (!queue.blocked && queue.waiting > 0) {
        // A retry due at 10:05 is made due now, at 10:00, so that its backoff does not delay this
        // push. The event it directly depends on is pulled forward too, even if it belongs to
        // another document; events further up that chain keep their times.
        connection.execute(
            "UPDATE sync_outbox SET next_attempt_at = ?1, updated_at = ?1\n"
            "  WHERE state IN ('pending', 'retry') AND next_attempt_at IS NOT NULL AND next_attempt_at > ?1\n"
            "  AND ((aggregate_type = ?2 AND aggregate_local_id = ?3) OR event_id IN (\n"
            "    SELECT depends_on_event_id FROM sync_outbox\n"
            "    WHERE aggregate_type = ?2 AND aggregate_local_id = ?3 AND depends_on_event_id IS NOT NULL))",
            now_text, document_type, local_id);
      }
      return queue;
    });
  });
  if (!before) return std::unexpected(std::move(before.error()));
  if (before->blocked) return PushNowOutcome{*before->blocked};
  if (before->waiting == 0) return PushNowOutcome{NothingLeft{}};

  bool unreachable = false;
  {
    std::lock_guard lock(app.sync_lock());
    const TransferCuts::Running transfers(app.transfer_cuts(), {});
    // Read again, because the wait for the lock may have been long and the hold-back and the lease
    // are judged by this time.
    const Instant locked_at = app.clock().now();
    auto profile = app.db_task([](Connection& connection) { return load_device_profile(connection); });
    if (!profile) return std::unexpected(std::move(profile.error()));
    std::optional<ErpClient> link = app.erp_link();
    const auto hold_back = app.sync_status().backoff_deadline();
    // Stays true when nothing is pushed, so the outcome then rests on the last known reachability.
    bool stopped = true;
    // A deadline equal to locked_at no longer holds back. When this is false no lease is asked for
    // and the rows stay queued.
    const bool may_push = pushable_profile(*profile) && link && !(hold_back && *hold_back > locked_at);
    auto leased = may_push ? take_sync_lease(app, locked_at) : Result<bool>(false);
    if (!leased) return std::unexpected(std::move(leased.error()));
    if (*leased) {
      const std::string& device_id = (*profile)->device_id;
      stopped = push_outbox(app, *link, device_id);
      const auto& finder = app.config().branch_master_finder;
      // The finder comes last in the test because asking it can start a network look and use up
      // its time gap.
      if (stopped && !app.server_reachable() && !transfer_stop_requested() && finder &&
          finder->rediscover_branch_master(app)) {
        // The copy taken earlier was made for the old address, so the link is fetched again after
        // the move.
        if ((link = app.erp_link())) stopped = push_outbox(app, *link, device_id);
      }
      release_sync_lease(app);
    }
    unreachable = stopped && !app.server_reachable();
    app.refresh_outbox_counts();
    if (const auto& hub = app.config().extensions.device_reset) hub->refresh_hub_status(app);
  }

  // push_outbox is not told which document is meant, so its rows are read again. Blocked and empty
  // are tested before unreachable: a document that got through before the master went away is
  // reported as done.
  auto after = app.db_task([&](Connection& connection) {
    return sqlite_guarded([&] { return read_document_queue(connection, document_type, local_id); });
  });
  if (!after) return std::unexpected(std::move(after.error()));
  if (after->blocked) return PushNowOutcome{*after->blocked};
  if (after->waiting == 0) return PushNowOutcome{NothingLeft{}};
  if (unreachable) return PushNowOutcome{MasterUnreachable{after->waiting}};
  return PushNowOutcome{StillQueued{after->waiting}};
}

std::optional<MasterAddress> find_moved_master(std::span<const FoundMaster> found, std::string_view paired_fingerprint,
                                               std::string_view stored_address) {
  // An entry that does not parse or has another fingerprint is passed over, not reported. A master
  // listed at both its stored address and a new one yields the new one. The paired fingerprint
  // must already be in the form parse_fingerprint returns, as the two are compared directly.
  for (const FoundMaster& master : found) {
    const auto fingerprint = parse_fingerprint(master.fingerprint, false);
    if (!fingerprint || *fingerprint != paired_fingerprint) continue;
    auto address = parse_master_address(master.address);
    if (!address || address->address == stored_address) continue;
    return std::move(*address);
  }
  return std::nullopt;
}

}  // namespace pos
