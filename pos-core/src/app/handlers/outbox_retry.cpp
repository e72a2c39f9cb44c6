/*
 * Makes an outbox event due again, or dismisses a blocked one together with the open events that
 * hang on it. Both PosApp methods clean the id, do their writes in an immediate transaction on a
 * database task, then refresh the outbox counts and wake the sync loop. A dismissal must first
 * pass its gates in order: a reason, approver roles, an unlocked session, a blocked event and a
 * proven PIN. The handler registered for the document type then decides which dependants are still
 * sent. The event acted on also has its branch copy updated when it carries an origin device.
 */
#include "pos-core/src/app/handlers/outbox_retry.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/branch/branch_event.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

namespace {

constexpr std::string_view kOnlyBlocked = "Only a refused (blocked) change can be dismissed";

JsonValue id_array(const std::vector<std::string>& ids) {
  JsonValue array = JsonValue::array();
  for (const std::string& id : ids) array.push_back(JsonValue(id));
  return array;
}

JsonValue text_or_null(const std::optional<std::string>& text) { return text ? JsonValue(*text) : JsonValue(); }

// The events that cannot go out without the dismissed one: later events of
// its own document, and events chained to any event dismissed so far.
std::vector<DependentChange> dependants_of(const OutboxEventView& event, std::vector<OutboxEventView> candidates) {
  // The set grows with each dependant found, so chains are followed: with A dismissed, B depending
  // on A and C on B, C is caught through B. There is a single pass, so a candidate must come after
  // the event it depends on in the list.
  std::set<std::string, std::less<>> held{event.event_id};
  std::vector<DependentChange> dependants;
  for (OutboxEventView& candidate : candidates) {
    // The origin device is part of the match because a type and local id alone could join
    // documents of two different devices.
    const bool same_document = candidate.aggregate_type == event.aggregate_type &&
                               candidate.aggregate_local_id == event.aggregate_local_id &&
                               candidate.origin_device_id == event.origin_device_id;
    // If the dismissed event has sequence 5, number 6 of the same document is held back, but
    // number 4 is not unless it is chained to a held event.
    const bool dependant = (same_document && candidate.sequence_no > event.sequence_no) ||
                           (candidate.depends_on_event_id && held.contains(*candidate.depends_on_event_id));
    if (!dependant) continue;
    // The id is copied into the set before the lines below move it out of the candidate.
    held.insert(candidate.event_id);
    // Error text is handed on for blocked dependants only; one waiting in another state is
    // reported without its last error.
    dependants.push_back(DependentChange{
        .event_id = std::move(candidate.event_id),
        .aggregate_type = std::move(candidate.aggregate_type),
        .operation = std::move(candidate.operation),
        .aggregate_local_id = std::move(candidate.aggregate_local_id),
        .depends_on_event_id = std::move(candidate.depends_on_event_id),
        .last_error_text =
            candidate.state == OutboxState::blocked ? std::move(candidate.last_error_text) : std::nullopt,
        .payload = std::move(candidate.payload),
        .state = candidate.state,
    });
  }
  return dependants;
}

Result<DismissResult> dismiss_job(Connection& connection, const Registry& registry, std::string_view event_id,
                                  const std::string& reason, const std::string& approved_by,
                                  const std::optional<std::string>& actor, Instant now) {
  return sqlite_guarded([&]() -> Result<DismissResult> {
    // An immediate transaction takes SQLite's write lock at the start, so no other connection can
    // change the event between the state check and the writes. Every return before the commit
    // leaves the dismissal undone.
    Transaction transaction(connection, TransactionKind::immediate);
    // The sync may have taken the event since it was first read.
    TRY_ASSIGN(auto event, outbox_event_full(connection, event_id));
    if (!event || event->state != OutboxState::blocked) {
      return std::unexpected(CoreError::validation(std::string(kOnlyBlocked)));
    }
    // A handler is required here because its on_dismiss has to settle the document. A retry, by
    // contrast, goes ahead without one.
    const OutboxPushHandler* const kind = registry.find_push_handler(event->aggregate_type);
    if (!kind) {
      return std::unexpected(CoreError::validation(fmt::format("Unknown document type \"{}\"", event->aggregate_type)));
    }
    TRY_ASSIGN(auto candidates, open_outbox_events_except(connection, event->event_id));

    const DismissedChange change{
        .event_id = event->event_id,
        .aggregate_type = event->aggregate_type,
        .operation = event->operation,
        .aggregate_local_id = event->aggregate_local_id,
        .payload = event->payload,
        .reason = reason,
        .approved_by = approved_by,
        .dependants = dependants_of(*event, std::move(candidates)),
        .last_error_text = event->last_error_text,
        .origin_device_id = event->origin_device_id,
    };
    WriteContext context{.connection = connection, .registry = registry, .queued = 0, .now = now};
    // This runs before any outbox row is dismissed, so the handler still finds the event and its
    // dependants open. It may raise the context's queued counter, which is why the result copies
    // that counter only afterwards.
    TRY_ASSIGN(const std::set<std::string> send_on, kind->on_dismiss(context, change));

    DismissResult result{.dismissed = {change.event_id}, .sent = {}, .queued = context.queued};
    TRY(dismiss_outbox_event(connection, change.event_id, fmt::format("Dismissed: {}", reason), now));
    // An event with an origin device came from another device, so its branch copy is marked
    // blocked with the reason as well.
    if (change.origin_device_id) {
      TRY(set_branch_event_status(connection, change.event_id, change.aggregate_local_id, SyncState::blocked,
                                  fmt::format("Dismissed on the branch master: {}", reason), now));
    }
    const std::string with_earlier = fmt::format("Dismissed with an earlier change: {}", reason);
    for (const DependentChange& dependant : change.dependants) {
      // Only ids that are also dependants have any effect. With A dismissed, dependants B and C,
      // and C in the set, "dismissed" becomes A, B and "sent" becomes C.
      if (send_on.contains(dependant.event_id)) {
        TRY(mark_outbox_retry_now(connection, dependant.event_id, now));
        result.sent.push_back(dependant.event_id);
      } else {
        TRY(dismiss_outbox_event(connection, dependant.event_id, with_earlier, now));
        result.dismissed.push_back(dependant.event_id);
      }
    }

    // Built after the loop so that both id lists are complete, and written before the commit so
    // that a dismissal cannot be stored without its audit entry.
    JsonValue detail = JsonValue::object();
    detail.set("event_id", change.event_id);
    detail.set("operation", change.operation);
    detail.set("error", text_or_null(change.last_error_text));
    detail.set("reason", reason);
    detail.set("approved_by", approved_by);
    detail.set("origin_device_id", text_or_null(change.origin_device_id));
    detail.set("dismissed", id_array(result.dismissed));
    detail.set("sent", id_array(result.sent));
    detail.set("queued", result.queued);
    TRY(insert_audit_event(connection, "sync_event_dismissed", change.aggregate_type, change.aggregate_local_id, detail,
                           actor, now));
    transaction.commit();
    return result;
  });
}

}  // namespace

JsonValue dismiss_result_json(const DismissResult& result) {
  JsonValue json = JsonValue::object();
  json.set("dismissed", id_array(result.dismissed));
  json.set("sent", id_array(result.sent));
  json.set("queued", result.queued);
  return json;
}

Result<void> retry_outbox_event(Connection& connection, const Registry& registry, std::string_view event_id,
                                const JsonValue& detail, Instant now) {
  TRY_ASSIGN(const OutboxEventSummary event, mark_outbox_retry_now(connection, event_id, now));
  // A leased event is the push's and a done one is final: neither moved.
  if (event.state == OutboxState::leased || event.state == OutboxState::done) return {};
  if (event.origin_device_id) {
    TRY(set_branch_event_status(connection, event_id, event.aggregate_local_id, SyncState::queued, std::nullopt, now));
  }
  // An unknown document type is no error here: the event is still retried and audited, and only
  // the document's own state is left alone.
  if (const OutboxPushHandler* const kind = registry.find_push_handler(event.aggregate_type)) {
    TRY(kind->set_sync_state(connection, event.aggregate_local_id, SyncState::queued, std::nullopt, now));
  }
  // No actor is recorded, since this function is not told who asked; whatever the caller wants
  // kept goes into the detail.
  return insert_audit_event(connection, "sync_retry_requested", event.aggregate_type, event.aggregate_local_id, detail,
                            std::nullopt, now);
}

Result<SyncStatus> PosApp::retry_sync_event(std::string_view event_id, SyncEventSeam& seam) {
  TRY_ASSIGN(const std::string id, clean_identifier(event_id, "event id"));
  const Instant now = clock().now();
  TRY(db_task([&](Connection& connection) {
    return sqlite_guarded([&]() -> Result<void> {
      Transaction transaction(connection, TransactionKind::immediate);
      JsonValue detail = JsonValue::object();
      detail.set("event_id", id);
      TRY(retry_outbox_event(connection, *registry_, id, detail, now));
      transaction.commit();
      return {};
    });
  }));
  // Counting and waking come after the commit, so that both the counts and the next sync pass can
  // see the event as due.
  refresh_outbox_counts();
  seam.sync_wakeup();
  return current_sync_status();
}

Result<DismissResult> PosApp::dismiss_sync_event(std::string_view event_id, std::string_view approver,
                                                 std::string_view pin, std::string_view reason,
                                                 std::span<const std::string> approver_roles, SyncEventSeam& seam) {
  TRY_ASSIGN(const std::string id, clean_identifier(event_id, "event id"));
  TRY_ASSIGN(const std::string cleaned_reason, required_text(reason, 140, "Reason"));
  // all_of is true for an empty range, so an empty list is refused just like one holding only
  // blanks. A single named role is enough: {"", "Manager"} passes.
  if (std::ranges::all_of(approver_roles, [](const std::string& role) { return is_blank(role); })) {
    return std::unexpected(CoreError::validation("Name the roles that may approve a dismissal"));
  }
  // The session's user is audited as the actor, separately from the approver whose PIN is proven
  // below; the two may be different people.
  TRY_ASSIGN(const std::optional<std::string> actor,
             require_session_unlocked(config_.session, *this, "the session is not running"));
  // An unknown or unblocked event is turned down before the PIN is checked. The PIN check runs
  // outside any transaction shown here, so dismiss_job has to test the state again.
  TRY(db_task([&](Connection& connection) -> Result<void> {
    TRY_ASSIGN(const auto event, outbox_event_full(connection, id));
    if (!event) return std::unexpected(CoreError::not_found("Sync event not found"));
    if (event->state != OutboxState::blocked) return std::unexpected(CoreError::validation(std::string(kOnlyBlocked)));
    return {};
  }));
  TRY_ASSIGN(const std::string approved_by, seam.verify_approver_pin(*this, approver, pin, approver_roles));
  // Read after the PIN check, so the stored times are those of the dismissal and not of the
  // request.
  const Instant now = clock().now();
  TRY_ASSIGN(DismissResult result, db_task([&](Connection& connection) {
               return dismiss_job(connection, *registry_, id, cleaned_reason, approved_by, actor, now);
             }));
  refresh_outbox_counts();
  seam.sync_wakeup();
  return result;
}

}  // namespace pos
