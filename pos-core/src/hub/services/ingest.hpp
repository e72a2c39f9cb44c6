#pragma once

// The events a paired till pushes to its branch master: each checked,
// recorded once in `branch_event`, queued unchanged in the master's own outbox
// and kept in the branch tables, all or nothing. The checks that need no
// database are made before the caller's database job; the rest runs in it,
// where the requests of several tills that wait together are recorded in one
// transaction, each event under a savepoint of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/app/seams/terminal_access.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// The sending till, from the registry of the authenticated caller.
struct IngestCaller {
  std::string terminal_id;
  std::string device_id;
  std::string name;
  std::optional<std::string> device_short{};
  std::optional<std::string> confirmed_type{};
};

struct IngestedEvent {
  JsonValue answer;  // as the back office answers a pushed event
  bool recorded_before = false;
};

struct IngestOutcome {
  std::vector<IngestedEvent> answers;   // in the order of the events
  std::vector<std::string> item_codes;  // whose branch stock was republished, sorted, once each
};

struct EventRefusal {
  std::string_view code;
  std::string message;
};

// An event as its checks without the database left it: what was read of it,
// or its refusal. Points into the sent event, which outlives it.
struct PreparedEvent {
  std::string sent_event_id;  // as sent, for the answer
  std::optional<EventRefusal> refusal;
  const OutboxPushHandler* handler = nullptr;
  std::string aggregate_type;
  std::string operation;
  std::string local_id;
  const JsonValue* payload = nullptr;
  std::string payload_json;  // canonical, as hashed
  std::string payload_hash;
  std::int64_t sequence_no = 0;
};

std::vector<PreparedEvent> prepare_terminal_events(std::span<const JsonValue> events, const Registry& registry);

// One till's request: its events as prepared, in the order sent, every row
// written for them carrying `now`.
struct IntakeRequest {
  std::span<const PreparedEvent> events;
  const IngestCaller* caller = nullptr;
  const AppProfile* profile = nullptr;
  Instant now;
};

// Runs in the group's transaction, last before it commits, when the group
// recorded an event: what it reads is what the commit leaves.
using BeforeEventCommit = std::function<void(Connection&)>;

// The requests' events recorded in one transaction, one after the other in
// the order of the requests, each under a savepoint (the group's only event
// needs none: a group that records nothing is rolled back). A refused event
// is an answer, its savepoint rolled back, and its request goes on. A
// database failure or a kind's failure other than validation rolls back that
// event and fails its request, the request's events before it staying
// recorded; the other requests go on. The group's commit failing, or SQLite
// undoing the whole transaction, fails every request and records none. An
// outcome per request, in their order; each event's items are republished to
// the relay log with the event.
std::vector<Result<IngestOutcome>> ingest_terminal_events(Connection& connection,
                                                          std::span<const IntakeRequest> requests,
                                                          const Registry& registry,
                                                          const BeforeEventCommit& before_commit);

}  // namespace pos
