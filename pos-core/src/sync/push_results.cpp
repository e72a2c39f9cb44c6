/*
 * Turns the back office's answer to one pushed group into stored outcomes, all within a single
 * transaction. Results are first matched to the group's events; then each event still held under
 * the group's lease gets a recorder that accepts, retries, blocks or voids it. Each event's writes
 * run under their own savepoint, so a failure there undoes that event alone and blocks it while
 * the rest of the group goes on. The outbox row and the document's sync state are written
 * together, the document through its push handler or, for an event from another device, through
 * its branch event.
 */
#include "pos-core/src/sync/push_results.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/branch/branch_event.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "pos-core/src/repo/sync/sync_cursor.hpp"

namespace pos {

namespace {

// Stored with failures reported for a single event: the request itself was answered, so the
// refusal lies in the result and not in the HTTP status.
constexpr std::uint16_t kHttpOk = 200;

// Codes the back office gives only for an event that no retry can fix, when
// it does not say whether the event may be retried.
constexpr std::array<std::string_view, 6> kFinalCodes = {
    "validation", "permission", "total_mismatch", "payload_conflict", "protocol_unsupported", "device_not_registered",
};

constexpr std::string_view kHubTooOldText =
    "The outlet hub does not know House Account enables yet: update the hub's app, then retry";

// Each event's result: the first one naming it, or for a result that names
// no event the one at its position. Later ones and strays are dropped.
std::vector<const PushResult*> match_results(std::span<const OutboxEvent> events, std::span<const PushResult> results) {
  // One slot per event, in group order; a slot left null means the answer held nothing for that
  // event. For events A, B and the results "B", one without an id, and "A": the first fills slot
  // 1, the second also points at slot 1 and is dropped, the third fills slot 0.
  std::vector<const PushResult*> slots(events.size(), nullptr);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const PushResult& result = results[i];
    // The event count stands for "no slot". An id not in the group gives the same value, since the
    // search then ends at the end of the events, and a position past the last event is caught by
    // the same bound check.
    std::size_t slot = events.size();
    if (!result.event_id) {
      slot = i;
    } else {
      const auto found = std::ranges::find(events, *result.event_id, &OutboxEvent::event_id);
      slot = static_cast<std::size_t>(found - events.begin());
    }
    if (slot < events.size() && slots[slot] == nullptr) slots[slot] = &result;
  }
  return slots;
}

// The outcome of one event's result, written on the group's transaction.
class RowRecorder {
 public:
  RowRecorder(Connection& connection, const Registry& registry, const OutboxEvent& event, std::string_view lease_owner,
              Instant answered_at, const BackoffAdjuster& backoff)
      : connection_(connection),
        registry_(registry),
        event_(event),
        lease_owner_(lease_owner),
        answered_at_(answered_at),
        backoff_(backoff) {}

  // "duplicate" is taken like "ok", so an event sent again after its first answer was lost still
  // ends as done. A missing result or an unknown status is retried, never taken as success.
  Result<void> record(const PushResult* result) {
    if (result == nullptr) return retry("missing_result", "Server returned no result for this event");
    if (result->status == "ok" || result->status == "duplicate") return accept(*result);
    if (result->status == "error") return refuse(*result);
    return retry("unknown_status", fmt::format("Unexpected result status \"{}\"", result->status));
  }

  // Blocks the event whose outcome could not be written.
  Result<void> block_unrecorded(const CoreError& failure) {
    // Runs after the event's savepoint was undone, so the lease this write asks for is in place
    // again. No HTTP status is stored, because the failure arose on this side.
    const std::string text = fmt::format("Could not record server result: {}", failure.text());
    TRY(outbox_mark_blocked(connection_, event_.event_id, lease_owner_, {"local_apply", text, std::nullopt},
                            answered_at_));
    return mark_document(SyncState::blocked, text);
  }

 private:
  // A blank name counts as none. Without a name the event is done only if the hub reports holding
  // it, and its document then waits in the at_hub state; otherwise it is retried.
  Result<void> accept(const PushResult& result) {
    if (result.name && !is_blank(*result.name)) return accept_named(result, *result.name);
    if (result.at_hub) {
      TRY(outbox_mark_done(connection_, event_.event_id, lease_owner_, std::nullopt, std::nullopt, answered_at_));
      return mark_document(SyncState::at_hub, std::nullopt);
    }
    return retry("missing_name", "Server result has no document name");
  }

  // The caller's savepoint ties these steps together: if the handler fails at the end, the done
  // mark and the identity mapping are undone too.
  Result<void> accept_named(const PushResult& result, const std::string& name) {
    TRY(outbox_mark_done(connection_, event_.event_id, lease_owner_, name, std::nullopt, answered_at_));
    TRY(map_erp_identity(connection_, event_.aggregate_type, event_.aggregate_local_id, name, result.modified,
                         answered_at_));
    AnswerOrigin origin = AnswerOrigin::own;
    // An event from another device also has its answer kept on its branch event; the raw result
    // goes along only when the registry has a branch part.
    if (event_.origin_device_id) {
      const BranchSyncedAnswer answer{
          .erp_name = name,
          .modified = result.modified,
          .totals = result.totals,
          .fawtara_status = result.fawtara_status,
          .result = registry_.branch ? &result.raw : nullptr,
      };
      TRY(record_branch_event_synced(connection_, event_.event_id, event_.aggregate_local_id, answer, answered_at_));
      origin = AnswerOrigin::relayed;
    }
    const OutboxPushHandler* const handler = registry_.find_push_handler(event_.aggregate_type);
    // A type without a push handler is no error: the outbox row and the identity mapping are all
    // there is to store.
    if (handler == nullptr) return {};
    const AnswerRecord answer{
        .erp_name = name,
        .modified = result.modified,
        .totals = result.totals,
        .fawtara_status = result.fawtara_status,
        .result = result.raw.is_null() ? std::nullopt : std::optional(result.raw),
        .origin = origin,
    };
    return handler->apply_answer(connection_, event_.aggregate_local_id, answer, answered_at_);
  }

  Result<void> refuse(const PushResult& result) {
    if (!result.error) return retry("internal", "Server reported an error without details");
    const PushErrorBody& error = *result.error;
    const std::string_view code = error.code;
    const std::string_view text = error.message.empty() ? error.code : error.message;
    // The server's own flag wins over the code list. "validation" marked retryable is retried;
    // without a flag it is final, while an unlisted code such as "internal" is retried.
    const bool is_final =
        error.retryable ? !*error.retryable : std::ranges::find(kFinalCodes, code) != kFinalCodes.end();
    if (!is_final) return retry(code, text);

    // Facility events never reach the refusal rule: a final refusal either blocks them because of
    // an old hub or voids them.
    if (event_.aggregate_type == kFacilityAggregateType) {
      TRY_ASSIGN(const bool hub_too_old, hub_lacks_facilities(error));
      if (hub_too_old) return block_hub_too_old(error);
      return refuse_and_void(code, text);
    }
    if (registry_.refusal_rule) {
      const RefusedEvent refused{
          .aggregate_type = event_.aggregate_type,
          .local_id = event_.aggregate_local_id,
          .payload = event_.payload,
          .code = code,
          .text = text,
          .origin_device_id = event_.origin_device_id,
      };
      if (registry_.refusal_rule->voids(refused)) return refuse_and_void(code, text);
    }
    // A final refusal that does not void leaves the event blocked and the document marked with the
    // same text, so the stored reason agrees in both places.
    TRY(outbox_mark_blocked(connection_, event_.event_id, lease_owner_, {code, text, kHttpOk}, answered_at_));
    TRY(mark_document(SyncState::blocked, text));
    JsonValue detail = JsonValue::object();
    detail.set("event_id", event_.event_id);
    detail.set("code", code);
    detail.set("message", text);
    return audit("sync_blocked", detail);
  }

  // A terminal's hub that predates House Account facilities refuses them as
  // an unknown document type; updating the hub fixes it, so it is not void.
  Result<bool> hub_lacks_facilities(const PushErrorBody& error) {
    // The test on the answer comes first, so the role is read from the database only for a refusal
    // that fits. Both code and message must match exactly; any other validation refusal of a
    // facility is voided.
    if (event_.origin_device_id || error.code != "validation" || error.message != "Unsupported document type") {
      return false;
    }
    TRY_ASSIGN(const DeviceRole role, load_device_role(connection_));
    return role == DeviceRole::terminal;
  }

  Result<void> block_hub_too_old(const PushErrorBody& error) {
    TRY(outbox_mark_blocked(connection_, event_.event_id, lease_owner_, {"hub_unsupported", kHubTooOldText, kHttpOk},
                            answered_at_));
    // The event carries the replaced code and text, so the audit entry is where the hub's own
    // words are kept.
    JsonValue detail = JsonValue::object();
    detail.set("event_id", event_.event_id);
    detail.set("code", "hub_unsupported");
    detail.set("hub_code", error.code);
    detail.set("hub_message", error.message);
    return audit("sync_blocked", detail);
  }

  // The event is closed as done with its failure attached, so it is not sent again. For a
  // facility, the local change made under this event id is undone as well. The audit entry shares
  // the savepoint, so nothing is voided without a trace of it.
  Result<void> refuse_and_void(std::string_view code, std::string_view text) {
    TRY(outbox_mark_done(connection_, event_.event_id, lease_owner_, std::nullopt, OutboxFailure{code, text, kHttpOk},
                         answered_at_));
    TRY(mark_document(SyncState::refused, text));
    if (event_.aggregate_type == kFacilityAggregateType) TRY(undo_facility_change(connection_, event_.event_id));
    JsonValue detail = JsonValue::object();
    detail.set("event_id", event_.event_id);
    detail.set("code", code);
    detail.set("message", text);
    detail.set("origin_device_id", json_or_null(event_.origin_device_id));
    return audit("sync_refused_void", detail);
  }

  Result<void> retry(std::string_view code, std::string_view text) {
    return retry_after_result(connection_, registry_, event_, lease_owner_, code, text, answered_at_, backoff_);
  }

  Result<void> mark_document(SyncState state, std::optional<std::string_view> text) {
    return mark_document_sync_state(connection_, registry_, event_, state, text, answered_at_);
  }

  Result<void> audit(std::string_view event_type, const JsonValue& detail) {
    return insert_audit_event(connection_, event_type, event_.aggregate_type, event_.aggregate_local_id, detail,
                              std::nullopt, answered_at_);
  }

  // References and a view only: the recorder must not outlive the group, the connection or the
  // lease owner's text it was built from.
  Connection& connection_;
  const Registry& registry_;
  const OutboxEvent& event_;
  std::string_view lease_owner_;
  Instant answered_at_;
  const BackoffAdjuster& backoff_;
};

// The row's outcome under a savepoint of its own, undone whole when any of
// its writes fails.
Result<void> record_under_savepoint(Connection& connection, RowRecorder& recorder, const PushResult* result) {
  return sqlite_guarded([&]() -> Result<void> {
    Savepoint savepoint(connection);
    // A failure returns here before the release, which leaves the savepoint to be rolled back.
    TRY(recorder.record(result));
    savepoint.release();
    return {};
  });
}

}  // namespace

// An empty result list is valid: every event still held is then put back to retry as missing its
// result.
Result<void> record_push_results(Connection& connection, const Registry& registry, const LeasedGroup& group,
                                 std::span<const PushResult> results, Instant answered_at,
                                 const BackoffAdjuster& backoff) {
  const std::vector<const PushResult*> slots = match_results(group.events, results);
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    for (std::size_t i = 0; i < group.events.size(); ++i) {
      // An event no longer this push's (dismissed, or reclaimed and leased
      // again) belongs to whoever moved it: nothing of its answer is kept.
      TRY_ASSIGN(const bool held, outbox_event_leased_by(connection, group.events[i].event_id, group.lease_owner));
      // The check and the writes after it share one immediate transaction, so the lease cannot
      // change hands between them.
      if (!held) continue;
      RowRecorder recorder(connection, registry, group.events[i], group.lease_owner, answered_at, backoff);
      const Result<void> recorded = record_under_savepoint(connection, recorder, slots[i]);
      if (recorded) continue;
      // Some failures end the whole transaction; what was written before is
      // gone then, and nothing may be written outside it.
      if (!connection.in_transaction()) return std::unexpected(recorded.error());
      // If even the block cannot be written, the error leaves before the commit and the outcomes
      // of the whole group are dropped.
      TRY(recorder.block_unrecorded(recorded.error()));
    }
    transaction.commit();
    return {};
  });
}

Result<void> retry_after_result(Connection& connection, const Registry& registry, const OutboxEvent& event,
                                std::string_view lease_owner, std::string_view code, std::string_view text,
                                Instant answered_at, const BackoffAdjuster& backoff) {
  // The stored count does not yet include the try just answered: with attempt_count 2 the delay is
  // that of attempt 3, before the backoff adjusts it. The wait runs from the time of the answer.
  const auto delay = backoff.adjust(retry_delay(event.attempt_count + 1));
  TRY(outbox_mark_retry(connection, event.event_id, lease_owner, utc_after(answered_at, delay), true,
                        {code, text, kHttpOk}, answered_at));
  return mark_document_sync_state(connection, registry, event, SyncState::error, text, answered_at);
}

// The origin is checked first: another device's event changes only its branch event's status here,
// and no push handler is asked. For this device's own event a type without a handler succeeds with
// nothing written.
Result<void> mark_document_sync_state(Connection& connection, const Registry& registry, const OutboxEvent& event,
                                      SyncState state, std::optional<std::string_view> text, Instant now) {
  if (event.origin_device_id) {
    return set_branch_event_status(connection, event.event_id, event.aggregate_local_id, state, text, now);
  }
  const OutboxPushHandler* const handler = registry.find_push_handler(event.aggregate_type);
  if (handler == nullptr) return {};
  return handler->set_sync_state(connection, event.aggregate_local_id, state, text, now);
}

}  // namespace pos
