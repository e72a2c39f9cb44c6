#pragma once

// The till's outbox counts taken again on the connection of a job that has
// just queued events, so that they need no database job of their own. A job
// may read them in its turn and leave them to be shown once the turn is
// over, so that the status listener does not hold the writer up.

#include <cstdint>
#include <memory>
#include <optional>

#include "pos-core/src/app.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

// Which turn of the writer last read the counts, and which turn's counts
// were shown last; kept for the writer's connection.
struct OutboxCountTurns;

// Counts as one turn of the writer read them. The turns come one at a time,
// so a later turn's counts are of a later state.
struct ReadOutboxCounts {
  OutboxCounts counts;
  std::uint64_t turn = 0;
  std::shared_ptr<const OutboxCountTurns> turns;
};

// In a write job; none when the read fails.
std::optional<ReadOutboxCounts> read_outbox_counts(Connection& connection);
// Counts the job read in its turn otherwise, numbered with the turn.
ReadOutboxCounts outbox_counts_of_turn(Connection& connection, const OutboxCounts& counts);

// In the job that read them or after it, the counts unless a later turn's
// were shown already.
void show_outbox_counts(PosApp& app, const ReadOutboxCounts& read);

// A failed count leaves the counts as they were.
inline void recount_outbox(PosApp& app, Connection& connection) {
  if (const auto read = read_outbox_counts(connection)) show_outbox_counts(app, *read);
}

}  // namespace pos
