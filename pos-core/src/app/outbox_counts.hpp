#pragma once

// The till's outbox counts taken again on the connection of a job that has
// just queued events, so that they need no database job of their own.

#include <cstdint>

#include "pos-core/src/app.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

inline void show_outbox_counts(PosApp& app, const OutboxCounts& counts) {
  app.sync_status().set_outbox_counts(static_cast<std::uint64_t>(counts.to_send),
                                      static_cast<std::uint64_t>(counts.blocked));
}

// A failed count leaves the counts as they were.
inline void recount_outbox(PosApp& app, Connection& connection) {
  if (const auto counts = outbox_counts(connection)) show_outbox_counts(app, *counts);
}

}  // namespace pos
