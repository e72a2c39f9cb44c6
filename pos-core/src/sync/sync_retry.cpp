/*
 * Turns a pulled page of retry requests into retries of outbox events. The handler gets the sync
 * registry back from the page's context and hands the page on to a walk over its records. Each
 * named event is looked up, and a blocked one is retried with a small detail object that says who
 * asked and when. A database or retry error ends the walk, so the records after it are not looked
 * at.
 */
#include "pos-core/src/sync/sync_retry.hpp"

#include <fmt/core.h>

#include "pos-core/src/app/handlers/outbox_retry.hpp"
#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

namespace pos {

namespace {

// The event a record names: a text member "event_id" that is not blank.
std::optional<std::string_view> requested_event(const JsonValue& record) {
  // The result is a trimmed view into the record's own text, so the record must outlive it.
  if (!record.is_object()) return std::nullopt;
  const JsonValue* const id = record.find("event_id");
  if (!id || !id->is_string() || is_blank(id->as_string())) return std::nullopt;
  return trim(id->as_string());
}

// `requested_at` is set even when the record lacks the time, so the detail has the same members
// for each request.
JsonValue retry_detail(std::string_view event_id, const JsonValue& record) {
  const JsonValue* const requested_at = record.find("retry_requested_at");
  JsonValue detail = JsonValue::object();
  detail.set("event_id", event_id);
  detail.set("from", "tovira erp");
  detail.set("requested_at", requested_at ? *requested_at : JsonValue());
  return detail;
}

}  // namespace

Result<void> apply_sync_retries(Connection& connection, const Registry& registry, const PullPage& page, Instant now) {
  for (const JsonValue& record : page.records) {
    const std::optional<std::string_view> event_id = requested_event(record);
    if (!event_id) {
      log_warn(fmt::format("sync_retry record without event_id skipped: {}", write_json(record)));
      continue;
    }
    // The state is read anew for each record, so a second request for the same event in one page
    // is judged after the first retry.
    TRY_ASSIGN(const std::optional<OutboxEventSummary> event, outbox_event_by_id(connection, *event_id));
    // The back office may name events this till never had or has moved on.
    if (!event || event->state != OutboxState::blocked) continue;
    TRY(retry_outbox_event(connection, registry, *event_id, retry_detail(*event_id, record), now));
  }
  return {};
}

Result<void> SyncRetryPullHandler::apply_page(Connection& connection, const PullPage& page,
                                              const PullApplyContext& context) const {
  // The context holds the registry by a more general type; the pointer form of the cast gives null
  // on a mismatch, which becomes an error result instead of an exception.
  const auto* const registry = dynamic_cast<const Registry*>(&context.registry);
  if (!registry) return std::unexpected(CoreError::database("sync_retry needs the sync registry"));
  return apply_sync_retries(connection, *registry, page, context.now);
}

}  // namespace pos
