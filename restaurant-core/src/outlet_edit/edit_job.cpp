/*
 * Gives the save jobs their time text and puts an edit into the outbox as an "upsert" event, on
 * the caller's connection and at the caller's time.
 */
#include "restaurant-core/src/outlet_edit/edit_job.hpp"

#include "pos-core/src/repo/sync/outbox.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/outlet_edit.hpp"

namespace restaurant {

std::string edit_time_text(pos::Instant now) { return engine_time_text(now); }

Result<void> queue_outlet_edit(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                               std::string_view document_type, std::string_view local_id, const pos::JsonValue& payload,
                               pos::Instant now) {
  pos::EventQueue queue{.connection = db, .registry = registry, .queued = 0, .now = now};
  const pos::NewOutboxEvent event{.label = outlet_edit_label(document_type, payload),
                                  .depends_on_event_id = std::nullopt,
                                  .aggregate_type = std::string(document_type),
                                  .operation = "upsert",
                                  .aggregate_local_id = std::string(local_id),
                                  .payload = payload};
  // A failure is handed back rather than swallowed, so that a save running in in_edit_transaction
  // rolls back and no edit is kept without its event.
  TRY(pos::queue_sync_event(queue, event));
  return {};
}

}  // namespace restaurant
