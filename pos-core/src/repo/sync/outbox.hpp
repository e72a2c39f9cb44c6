#pragma once

// Writing events to the outbox (`sync_outbox`), and the local counters their
// numbers come from. Every function below writes inside the caller's
// transaction and opens none of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/document_kinds.hpp"

namespace pos {

// Draws the next value of a named counter; the first value is 1.
Result<std::int64_t> next_local_counter(Connection& connection, std::string_view name);

// An event made on this device.
struct NewOutboxEvent {
  std::string label;  // the document as lists of sync problems name it
  std::optional<std::string> depends_on_event_id;
  std::string aggregate_type;
  std::string operation;
  std::string aggregate_local_id;
  JsonValue payload;
};

// An event prepared earlier, or received again, with its id, sequence number
// and payload text and hash already made.
struct OutboxEventRecord {
  std::string event_id;
  std::string aggregate_type;
  std::string operation;
  std::string aggregate_local_id;
  std::string payload_json;
  std::string payload_hash;
  std::string label;
  std::optional<std::string> depends_on_event_id;
  std::int64_t sequence_no = 0;
};

// An event a terminal sent that the hub passes on unchanged.
struct RelayedOutboxEvent {
  std::string event_id;
  std::string aggregate_type;
  std::string aggregate_local_id;
  std::string operation;
  std::string payload_json;
  std::string payload_hash;
  std::optional<std::string> depends_on_event_id;
  std::string label;
  std::string origin_device_id;
  std::int64_t origin_sequence_no = 0;
};

// The events one write job queues: its transaction, the registered document
// types, how many were queued so far and the one time they all get.
struct EventQueue {
  Connection& connection;
  const DocumentKindRegistry& registry;
  std::int64_t queued = 0;
  Instant now;
};

// Records a pending event with a new v7 id and the next "outbox_seq" number;
// the payload is stored in canonical form with its SHA-256. Returns the id.
// An operation that is not a snake name is refused before anything is drawn.
Result<std::string> insert_outbox_event(Connection& connection, const NewOutboxEvent& event, Instant now);

// The same for a payload its caller wrote as canonical text already: the text
// is stored and hashed as it is, and the event's `payload` is not read.
Result<std::string> insert_outbox_event_json(Connection& connection, const NewOutboxEvent& event,
                                             std::string_view payload_json, Instant now);

// Checks the event against the registered types, stores it with its local id
// trimmed and counts it in the queue. Returns the id.
Result<std::string> queue_sync_event(EventQueue& queue, const NewOutboxEvent& event);

// Stores a prepared event as given, pending or, with `done`, as delivered.
// False when an event with that id and hash is already there; another hash
// under the id is refused.
Result<bool> insert_outbox_event_with_id(Connection& connection, const OutboxEventRecord& record, bool done,
                                         Instant now);

// Stores a terminal's event as pending under the hub's next sequence number,
// keeping the terminal's id and its number. A repeated id fails on the key.
Result<void> insert_relayed_outbox_event(Connection& connection, const RelayedOutboxEvent& event, Instant now);

}  // namespace pos
