#pragma once

// The events a push sends in one batch, taken out of the shared outbox so
// that no other pass sends them at the same time.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

inline constexpr std::size_t kOutboxBatchSize = 20;
inline constexpr int kOutboxBatchLeaseSecs = 120;

struct UnreadableOutboxEvent {
  std::string event_id;
  std::string message;  // "payload unreadable: {parser message}"
};

// The next events that may go now (waiting or due for another try, their
// dependency done), by sequence number, at most kOutboxBatchSize of them and
// none of `skipped`; and those among them whose stored payload does not parse.
struct FoundOutboxBatch {
  std::vector<OutboxEvent> events;
  std::vector<UnreadableOutboxEvent> unreadable;
};

// Reads only, so it may run on a read connection beside the writer.
Result<FoundOutboxBatch> find_outbox_batch(Connection& connection, Instant now,
                                           const std::set<std::string, std::less<>>& skipped);

// In one immediate transaction: each found event that may still go now is
// leased to `owner` for kOutboxBatchLeaseSecs, in the order found; one that
// was refused, put behind another event or taken since it was found is left
// out. A found event whose payload does not parse is blocked
// ("payload_unreadable") if it still waits. A failure leases nothing.
Result<std::vector<OutboxEvent>> lease_found_outbox_batch(Connection& connection, std::string_view owner, Instant now,
                                                          FoundOutboxBatch found);

// Both in one immediate transaction.
Result<std::vector<OutboxEvent>> lease_outbox_batch(Connection& connection, std::string_view owner, Instant now,
                                                    const std::set<std::string, std::less<>>& skipped);

}  // namespace pos
