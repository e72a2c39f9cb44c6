#pragma once

// The events a paired till pushes to its branch master: each checked,
// recorded once in `branch_event`, queued unchanged in the master's own outbox
// and kept in the branch tables, in a transaction of its own. The checks that
// need no database are made before the caller's database job; the rest runs
// in it, holding the connection for the whole batch.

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

// Runs in the transaction of each event that is recorded, last before it
// commits: what it reads is what the commit leaves.
using BeforeEventCommit = std::function<void(Connection&)>;

// A refused event is an answer and the batch goes on; a database failure or a
// kind's failure other than validation fails the call, the events before it
// staying committed. Each event's items are republished to the relay log in
// the event's own transaction.
Result<IngestOutcome> ingest_terminal_events(Connection& connection, std::span<const PreparedEvent> events,
                                             const IngestCaller& caller, const Registry& registry,
                                             const AppProfile* profile, Instant now,
                                             const BeforeEventCommit& before_commit);

}  // namespace pos
