#include "pos-core/src/sync/outbox_push.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/records/erp/push_result.hpp"
#include "pos-core/src/repo/sync/outbox_lease.hpp"
#include "pos-core/src/sync/push_failure.hpp"
#include "pos-core/src/sync/push_results.hpp"
#include "pos-core/src/sync/sync_lease.hpp"

namespace pos {

namespace {

constexpr std::string_view kPushBatchMethod = "sync.push_batch";

// The result list of an answer: its "results" member, or the answer itself
// when it is not an object.
ErpResult<std::vector<PushResult>> read_answer(const JsonValue& answer) {
  const JsonValue missing;
  const JsonValue* list = &answer;
  if (answer.is_object()) {
    const JsonValue* results = answer.find("results");
    list = results ? results : &missing;
  }
  auto results = read_push_results(*list);
  if (!results) return std::unexpected(ErpError::decode(results.error().message));
  return std::move(*results);
}

// Sends one group and records its answer; false when the push must stop,
// the reason then being in the sync status.
bool push_group(PosApp& app, const ErpClient& client, const DeviceGroup& group) {
  const ErpResult<JsonValue> answer = client.call(kPushBatchMethod, push_request_json(group));
  const ErpResult<std::vector<PushResult>> results =
      answer ? read_answer(*answer) : ErpResult<std::vector<PushResult>>(std::unexpect, answer.error());
  if (!results) {
    const Instant now = app.clock().now();
    // A stopped loop's group was not refused: it goes again at once, the
    // try not counted. When this fails the events come back once their lease
    // runs out.
    const PushFailureCause cause = transfer_stop_requested() ? PushFailureCause::stopped : PushFailureCause::answer;
    (void)app.db_task([&](Connection& connection) {
      return mark_push_failed(connection, group.events, app.sync_owner(), results.error(), now, app.backoff(), cause);
    });
    record_erp_failure(app, results.error());
    return false;
  }

  app.set_server_online(true);
  const Instant answered_at = app.clock().now();
  const auto recorded = app.db_task([&](Connection& connection) {
    return record_push_results(connection, app.registry(), LeasedGroup{group.events, app.sync_owner()}, *results,
                               answered_at, app.backoff());
  });
  if (!recorded) {
    app.sync_status().stop_sync(SyncPhase::Backoff, recorded.error().message);
    return false;
  }
  app.sync_status().update_sync_clock([&](SyncClock& clock) { clock.last_push = answered_at; });
  return true;
}

}  // namespace

std::vector<DeviceGroup> split_device_groups(std::vector<OutboxEvent> batch, std::string_view own_device_id) {
  std::vector<DeviceGroup> groups;
  for (OutboxEvent& event : batch) {
    const std::string_view device = event.origin_device_id ? std::string_view(*event.origin_device_id) : own_device_id;
    auto group = std::ranges::find(groups, device, &DeviceGroup::device_id);
    if (group == groups.end())
      group = groups.insert(groups.end(), DeviceGroup{.device_id = std::string(device), .events = {}});
    group->events.push_back(std::move(event));
  }
  return groups;
}

JsonValue push_request_json(const DeviceGroup& group) {
  JsonValue events = JsonValue::array();
  for (const OutboxEvent& event : group.events) events.push_back(outbox_event_json(event));
  JsonValue request = JsonValue::object();
  request.set("device_id", group.device_id);
  request.set("events", std::move(events));
  return request;
}

bool push_outbox(PosApp& app, const ErpClient& client, std::string_view device_id) {
  // Events taken by earlier cycles: one made due again at once by a failure
  // is not sent twice by the same push.
  std::set<std::string, std::less<>> skipped;
  for (int cycle = 0; cycle < kPushCycles; ++cycle) {
    if (!renew_sync_lease(app)) return true;
    const Instant now = app.clock().now();
    // Found beside the writer, which then only leases what still may go: the
    // search walks every waiting event, and the tills' writes need not wait
    // for it.
    auto batch = [&]() -> Result<std::vector<OutboxEvent>> {
      TRY_ASSIGN(FoundOutboxBatch found,
                 app.db_read_task([&](Connection& connection) { return find_outbox_batch(connection, now, skipped); }));
      return app.db_task([&](Connection& connection) {
        return lease_found_outbox_batch(connection, app.sync_owner(), now, std::move(found));
      });
    }();
    if (!batch) {
      app.sync_status().stop_sync(SyncPhase::Backoff, batch.error().message);
      return true;
    }
    if (batch->empty()) return false;
    for (const OutboxEvent& event : *batch) skipped.insert(event.event_id);
    app.refresh_outbox_counts();

    // A group left unsent after a failure stays leased until its lease runs
    // out, then goes to the next pass. Each group's request may take most of
    // a lease, so the sync lease is renewed before each.
    std::vector<DeviceGroup> groups = split_device_groups(std::move(*batch), device_id);
    for (std::size_t index = 0; index < groups.size(); ++index) {
      if (index > 0 && !renew_sync_lease(app)) return true;
      if (!push_group(app, client, groups[index])) return true;
    }
    app.refresh_outbox_counts();
  }
  // Every cycle found events: what is left goes in the next pass at once,
  // not after the loop's interval (an idle wait counts only scheduled retries).
  app.wake_sync();
  return false;
}

}  // namespace pos
