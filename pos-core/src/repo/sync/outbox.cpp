/*
 * Writes sync events to the outbox in three ways: new events made here, prepared events that bring
 * their own number, and events relayed from a terminal. New and relayed events draw from one
 * shared counter, so their numbers form a single sequence, while prepared events are stored under
 * the number they carry. Counter and row are written on the same connection, so the caller's
 * transaction covers both.
 */
#include "pos-core/src/repo/sync/outbox.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/row_counter.hpp"
#include "pos-core/src/json/canonical.hpp"

namespace pos {

namespace {

// Names the counter row behind sequence_no; another name here would start the numbering again from
// 1.
constexpr std::string_view kOutboxSequence = "outbox_seq";

// Shared by the three functions that store a new event. The local id and payload text come in
// separately because they may differ from the event's own fields: the id may be cleaned, and the
// payload is already text.
Result<std::string> insert_new_event(Connection& connection, const NewOutboxEvent& event, std::string_view local_id,
                                     std::string_view payload_json, Instant now) {
  if (!is_snake_name(event.operation)) {
    return std::unexpected(CoreError::validation(fmt::format("Invalid event operation \"{}\"", event.operation)));
  }
  std::string event_id = new_uuid_v7(now);
  TRY_ASSIGN(const std::int64_t sequence_no, next_local_counter(connection, kOutboxSequence));
  // Hashes the exact text that is stored, so hash and payload_json stay in step.
  const std::string payload_hash = sha256_hex(payload_json);
  const std::string at = format_utc_millis(now);
  TRY(sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, depends_on_event_id, label, state, attempt_count, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'pending', 0, ?10, ?10)",
        event_id, event.aggregate_type, local_id, event.operation, payload_json, payload_hash, sequence_no,
        event.depends_on_event_id, event.label, at);
  }));
  return event_id;
}

}  // namespace

Result<std::int64_t> next_local_counter(Connection& connection, std::string_view name) {
  // Holds only the table and column names; the count itself lives in the database row, so sharing
  // one object across calls is fine.
  static const RowCounter counter("local_counter", "name", "value");
  return sqlite_guarded([&] { return counter.next(connection, name); });
}

// The event's local id is stored untouched and its type is not checked against a registry;
// queue_sync_event does both.
Result<std::string> insert_outbox_event(Connection& connection, const NewOutboxEvent& event, Instant now) {
  return insert_new_event(connection, event, event.aggregate_local_id, canonical_json(event.payload), now);
}

Result<std::string> insert_outbox_event_json(Connection& connection, const NewOutboxEvent& event,
                                             std::string_view payload_json, Instant now) {
  return insert_new_event(connection, event, event.aggregate_local_id, payload_json, now);
}

Result<std::string> queue_sync_event(EventQueue& queue, const NewOutboxEvent& event) {
  TRY(check_aggregate_operation(queue.registry, event.aggregate_type, event.operation, event.aggregate_local_id));
  // The check above validates the id but does not hand back the cleaned form, which is what gets
  // stored.
  TRY_ASSIGN(const std::string local_id, clean_identifier(event.aggregate_local_id, "local id"));
  TRY_ASSIGN(std::string event_id,
             insert_new_event(queue.connection, event, local_id, canonical_json(event.payload), queue.now));
  // Counted only after the insert succeeded, so a refused event leaves the total unchanged.
  ++queue.queued;
  return event_id;
}

Result<bool> insert_outbox_event_with_id(Connection& connection, const OutboxEventRecord& record, bool done,
                                         Instant now) {
  TRY_ASSIGN(const auto stored, sqlite_guarded([&] {
               return connection.query_row<std::string>("SELECT payload_hash FROM sync_outbox WHERE event_id = ?1",
                                                        record.event_id);
             }));
  // Makes a repeat harmless: the same id with the same hash reports false and writes nothing,
  // whatever state the stored event has reached. Only the hash is compared, not the other fields.
  if (stored) {
    if (std::get<0>(*stored) == record.payload_hash) return false;
    return std::unexpected(CoreError::validation("The event id is already used by another event"));
  }
  const std::string at = format_utc_millis(now);
  // A delivered event is stored as if one attempt had succeeded just now: state "done", attempt
  // count 1, done_at set and HTTP status 200. A pending one gets count 0 and neither of the last
  // two.
  const std::optional<std::string> done_at = done ? std::optional(at) : std::nullopt;
  const std::optional<std::int64_t> http_status = done ? std::optional<std::int64_t>(200) : std::nullopt;
  TRY(sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, depends_on_event_id, label, state, attempt_count, created_at, updated_at, "
        "done_at, last_http_status) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13, ?14)",
        record.event_id, record.aggregate_type, record.aggregate_local_id, record.operation, record.payload_json,
        record.payload_hash, record.sequence_no, record.depends_on_event_id, record.label, done ? "done" : "pending",
        std::int64_t{done ? 1 : 0}, at, done_at, http_status);
  }));
  return true;
}

Result<void> insert_relayed_outbox_event(Connection& connection, const RelayedOutboxEvent& event, Instant now) {
  // The event gets a local number for its place in this outbox, while the terminal's number goes
  // to origin_sequence_no. A terminal's event 7 may thus be stored here as 120 with origin number
  // 7.
  TRY_ASSIGN(const std::int64_t sequence_no, next_local_counter(connection, kOutboxSequence));
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, depends_on_event_id, label, state, attempt_count, created_at, updated_at, "
        "origin_device_id, origin_sequence_no) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'pending', 0, ?10, ?10, ?11, ?12)",
        event.event_id, event.aggregate_type, event.aggregate_local_id, event.operation, event.payload_json,
        event.payload_hash, sequence_no, event.depends_on_event_id, event.label, at, event.origin_device_id,
        event.origin_sequence_no);
  });
}

}  // namespace pos
