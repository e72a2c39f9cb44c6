#pragma once

// A terminal's side of its hub's document statuses: which documents still
// wait for the back office's final answer, and applying the answers the hub
// gives for them.

#include <span>
#include <string>
#include <vector>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/erp/push_result.hpp"

namespace pos {

inline constexpr std::size_t kHubStatusCandidates = 200;

// The local ids of documents waiting at the hub, or in error or blocked
// while one of their events is done with an error other than a dismissal,
// across every registered kind's table and the House Account facilities'
// events; the oldest by last change first, at most kHubStatusCandidates.
Result<std::vector<std::string>> hub_status_candidates(Connection& connection, const Registry& registry);

// Applies the hub's statuses in one transaction, in order; the first failing
// write stores nothing.
Result<void> apply_hub_doc_statuses(Connection& connection, const Registry& registry,
                                    std::span<const HubDocStatus> statuses, Instant now);

}  // namespace pos
