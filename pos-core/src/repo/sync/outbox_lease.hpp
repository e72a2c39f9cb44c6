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

// In one immediate transaction: the next events that may go now (waiting or
// due for another try, their dependency done), by sequence number, at most
// kOutboxBatchSize of them and none of `skipped`, each leased to `owner` for
// kOutboxBatchLeaseSecs. An event whose stored payload does not parse is not
// leased but blocked ("payload_unreadable", "payload unreadable: {parser
// message}"). A failure leases nothing.
Result<std::vector<OutboxEvent>> lease_outbox_batch(Connection& connection, std::string_view owner, Instant now,
                                                    const std::set<std::string, std::less<>>& skipped);

}  // namespace pos
