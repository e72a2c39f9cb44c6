#include "pos-core/src/app/outbox_counts.hpp"

#include <atomic>

#include "pos-core/src/db/connection_memo.hpp"

namespace pos {

struct OutboxCountTurns {
  // Taken in the writer's turns, one at a time.
  mutable std::atomic<std::uint64_t> read{0};
  // Changed under the status record's mutex.
  mutable std::uint64_t shown = 0;
};

namespace {

constexpr char kCountTurns = 0;

std::shared_ptr<const OutboxCountTurns> count_turns(Connection& connection) {
  auto kept = std::static_pointer_cast<const OutboxCountTurns>(kept_for_connection(connection, &kCountTurns));
  if (kept) return kept;
  auto made = std::make_shared<const OutboxCountTurns>();
  keep_for_connection(connection, &kCountTurns, made);
  return made;
}

}  // namespace

std::optional<ReadOutboxCounts> read_outbox_counts(Connection& connection) {
  const auto counts = outbox_counts(connection);
  if (!counts) return std::nullopt;
  return outbox_counts_of_turn(connection, *counts);
}

ReadOutboxCounts outbox_counts_of_turn(Connection& connection, const OutboxCounts& counts) {
  auto turns = count_turns(connection);
  const std::uint64_t turn = turns->read.fetch_add(1) + 1;
  return ReadOutboxCounts{.counts = counts, .turn = turn, .turns = std::move(turns)};
}

void show_outbox_counts(PosApp& app, const ReadOutboxCounts& read) {
  app.sync_status().update([&](SyncStatus& status) {
    if (read.turn <= read.turns->shown) return;
    read.turns->shown = read.turn;
    status.pending = static_cast<std::uint64_t>(read.counts.to_send);
    status.blocked = static_cast<std::uint64_t>(read.counts.blocked);
  });
}

}  // namespace pos
