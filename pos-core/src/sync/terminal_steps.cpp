/*
 * Runs a terminal's two exchanges with its hub: the heartbeat, then the status queries for
 * documents still waiting there. Both helpers return true to go on and false to stop the pass, and
 * they record the reason for a stop in the sync status, apart from a lease that cannot be renewed,
 * where only the renewal is called. Database work goes through the app's database tasks and is
 * kept apart from the calls to the hub. Each chunk of statuses is applied before the next is asked
 * for, so a later stop does not lose the earlier ones.
 */
#include "pos-core/src/sync/terminal_steps.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/records/device/registration.hpp"
#include "pos-core/src/records/erp/push_result.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/branch/branch_device.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/sync/hub_doc_statuses.hpp"
#include "pos-core/src/sync/push_failure.hpp"
#include "pos-core/src/sync/sync_lease.hpp"

namespace pos {

namespace {

// The hub cannot be reached or will not let this terminal in: the pass
// cannot go on with it.
bool hub_unavailable(const ErpError& error) {
  return error.kind == ErpErrorKind::offline || error.kind == ErpErrorKind::timeout || error.kind == ErpErrorKind::auth;
}

// The changes not finished yet, blocked ones included; 0 when not counted.
std::int64_t unfinished_changes(PosApp& app) {
  const auto counts = app.db_task([](Connection& connection) { return outbox_counts(connection); });
  return counts ? counts->to_send + counts->blocked : 0;
}

// The branch's devices as the heartbeat answer lists them, kept as they come.
void keep_device_list(PosApp& app, const JsonValue& answer, Instant heartbeat_at) {
  // Nothing in here can stop the pass. On each early return the device list stored before is left
  // as it was.
  if (!app.registry().branch || !answer.is_object()) return;
  const JsonValue* listed = answer.find("devices");
  if (listed == nullptr || !listed->is_array()) return;
  const auto devices = read_branch_devices(*listed);
  if (!devices) {
    log_info("the master's device list was not understood");
    return;
  }
  const auto kept =
      app.db_task([&](Connection& connection) { return replace_branch_devices(connection, *devices, heartbeat_at); });
  if (!kept) log_warn(fmt::format("branch device names not kept: {}", kept.error().message));
}

// False when the pass must stop.
bool heartbeat(PosApp& app, const ErpClient& client) {
  JsonValue request = JsonValue::object();
  // A count that fails is sent as 0, so a local database error does not hold back the heartbeat.
  request.set("pending", unfinished_changes(app));
  const ErpResult<JsonValue> answer = client.call(kHeartbeatMethod, request);
  if (!answer) {
    // Offline, timeout and auth errors end the pass; after another refusal the status queries are
    // still tried.
    if (hub_unavailable(answer.error())) {
      record_erp_failure(app, answer.error());
      return false;
    }
    log_info(fmt::format("heartbeat not accepted: {}", erp_error_text(answer.error())));
    return true;
  }
  // One time is used for both the server contact and the device list, so the two agree.
  const Instant heartbeat_at = app.clock().now();
  (void)app.sync_status().mark_server_contact(heartbeat_at);
  keep_device_list(app, *answer, heartbeat_at);
  return true;
}

JsonValue status_request(std::span<const std::string> local_ids) {
  JsonValue request = JsonValue::object();
  request.set("local_ids", texts_json(local_ids));
  return request;
}

// False when the pass must stop.
bool document_statuses(PosApp& app, const ErpClient& client) {
  const auto waiting =
      app.db_task([&](Connection& connection) { return hub_status_candidates(connection, app.registry()); });
  // Failures of the terminal's own database stop the pass with a backoff, here and when statuses
  // are applied, unlike a plain refusal by the hub.
  if (!waiting) {
    app.sync_status().stop_sync(SyncPhase::Backoff, waiting.error().message);
    return false;
  }
  const std::span<const std::string> ids(*waiting);
  // 120 waiting documents give chunks of 50, 50 and 20; the `min` keeps the last one inside the
  // list. With none waiting the hub is not called and the pass goes on.
  for (std::size_t first = 0; first < ids.size(); first += kHubStatusChunk) {
    // Renewed before the second and each later chunk, as a long list means many calls. If the
    // renewal fails, no further chunk is asked for.
    if (first > 0 && !renew_sync_lease(app)) return false;
    const auto chunk = ids.subspan(first, std::min(kHubStatusChunk, ids.size() - first));
    const ErpResult<JsonValue> answer = client.call(kHubDocStatusMethod, status_request(chunk));
    if (!answer) {
      if (hub_unavailable(answer.error())) {
        record_erp_failure(app, answer.error());
        return false;
      }
      // The rest waits for the next pass.
      log_info(fmt::format("document status not available: {}", erp_error_text(answer.error())));
      return true;
    }
    const std::vector<HubDocStatus> statuses = read_hub_doc_statuses(*answer);
    const Instant now = app.clock().now();
    const auto applied = app.db_task(
        [&](Connection& connection) { return apply_hub_doc_statuses(connection, app.registry(), statuses, now); });
    if (!applied) {
      app.sync_status().stop_sync(SyncPhase::Backoff, applied.error().message);
      return false;
    }
  }
  return true;
}

}  // namespace

bool run_terminal_steps(PosApp& app, const ErpClient& client) {
  // The result is turned round here: the helpers say "go on", the caller is told "stop". After a
  // failed heartbeat the `||` skips the status queries.
  return !heartbeat(app, client) || !document_statuses(app, client);
}

}  // namespace pos
