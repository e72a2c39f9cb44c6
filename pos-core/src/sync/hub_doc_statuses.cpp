/*
 * Carries the hub's answers into a terminal's own records and picks the documents to ask about
 * next. Each status is routed by its text and aggregate type: synced ones gain their back office
 * name, a refused facility change is undone, and the rest set a sync state through the kind's push
 * handler. The whole list shares one transaction, so the helpers here write on the connection
 * given and commit nothing themselves.
 */
#include "pos-core/src/sync/hub_doc_statuses.hpp"

#include <optional>
#include <string_view>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/branch/hub_doc_status.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sync/sync_cursor.hpp"

namespace pos {

namespace {

constexpr std::string_view kFacilityRefused = "The server refused the House Account";

// The view points into the text given, so the status must outlive it.
std::optional<std::string_view> non_blank(const std::optional<std::string>& text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return std::string_view(*text);
}

// The name is mapped and put on the finished outbox events even for a kind without a push handler;
// only the handler's own update is skipped then. The answer is marked as coming from the hub, so
// the handler can tell its origin.
Result<void> apply_synced(Connection& connection, const OutboxPushHandler* handler, const HubDocStatus& status,
                          std::string_view name, Instant now) {
  TRY(map_erp_identity(connection, status.aggregate_type, status.local_id, name, status.modified, now));
  TRY(name_done_outbox_events(connection, status.aggregate_type, status.local_id, name));
  if (!handler) return {};
  const AnswerRecord answer{
      .erp_name = std::string(name),
      .modified = status.modified,
      .totals = status.totals,
      .fawtara_status = status.fawtara_status,
      .result = status.result,
      .origin = AnswerOrigin::from_hub,
  };
  return handler->apply_answer(connection, status.local_id, answer, now);
}

// The back office took every unanswered change of the facility but the last,
// which it refused: the customer's credit goes back to what it was before.
Result<void> apply_facility_refusal(Connection& connection, const HubDocStatus& status, Instant now) {
  TRY_ASSIGN(const std::vector<std::string> events, unanswered_facility_events(connection, status.local_id));
  // With nothing unanswered there is no change to undo, so a refusal that is given again does
  // nothing. It also keeps the loop and back() below off an empty list.
  if (events.empty()) return {};
  std::string_view facility_name = status.local_id;
  if (facility_name.starts_with(kFacilityAggregatePrefix)) facility_name.remove_prefix(kFacilityAggregatePrefix.size());
  // Stops one short of the end: of events a, b and c, the first two are accepted and c is refused
  // and undone.
  for (auto event = events.begin(); event + 1 != events.end(); ++event) {
    TRY(accept_facility_event(connection, *event, facility_name));
  }
  const std::string& refused = events.back();
  const std::string_view text = non_blank(status.error_message).value_or(kFacilityRefused);
  TRY(refuse_facility_event(connection, refused, text, now));
  TRY(undo_facility_change(connection, refused));
  // The audit entry is written in the same transaction as the undo, so neither is stored without
  // the other.
  JsonValue detail = JsonValue::object();
  detail.set("event_id", refused);
  detail.set("code", "refused");
  detail.set("message", text);
  detail.set("via", "hub");
  return insert_audit_event(connection, "sync_refused_void", kFacilityAggregateType, status.local_id, detail,
                            std::nullopt, now);
}

Result<void> apply_status(Connection& connection, const Registry& registry, const HubDocStatus& status, Instant now) {
  const OutboxPushHandler* const handler = registry.find_push_handler(status.aggregate_type);
  if (status.status == "synced") {
    const std::optional<std::string_view> name = non_blank(status.name);
    // A synced status without a name cannot be mapped, so the document is left as it was.
    if (!name) return {};
    return apply_synced(connection, handler, status, *name, now);
  }
  // Must come before the general states below, which would only mark the facility refused and
  // leave the customer's credit changed.
  if (status.status == "refused" && status.aggregate_type == kFacilityAggregateType) {
    return apply_facility_refusal(connection, status, now);
  }
  std::optional<SyncState> state;
  if (status.status == "at_hub") state = SyncState::at_hub;
  if (status.status == "error") state = SyncState::error;
  if (status.status == "blocked") state = SyncState::blocked;
  if (status.status == "refused") state = SyncState::refused;
  // An unknown status text or a kind without a handler is passed over as success, so that it does
  // not undo the rest of the list.
  if (!state || !handler) return {};
  // The hub's message says why; a document still at the hub has none.
  const std::optional<std::string_view> text =
      *state == SyncState::at_hub ? std::nullopt : std::optional<std::string_view>(status.error_message);
  return handler->set_sync_state(connection, status.local_id, *state, text, now);
}

}  // namespace

Result<std::vector<std::string>> hub_status_candidates(Connection& connection, const Registry& registry) {
  std::vector<std::string_view> tables;
  for (const auto& handler : registry.document_kinds) {
    // Kinds that have no local table are left out of the search.
    if (const auto table = handler->local_table()) tables.push_back(*table);
  }
  return hub_waiting_local_ids(connection, tables, kHubStatusCandidates);
}

Result<void> apply_hub_doc_statuses(Connection& connection, const Registry& registry,
                                    std::span<const HubDocStatus> statuses, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    for (const HubDocStatus& status : statuses) TRY(apply_status(connection, registry, status, now));
    transaction.commit();
    return {};
  });
}

}  // namespace pos
