#pragma once

// What the sync does when the server says it does not offer an entity: the
// entity's handler records it, on a turn of the database of its own.

#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"

namespace pos {

// Logs the entity with the server's `reason`, then runs the handler's
// `mark_unsupported` and gives its result.
Result<void> entity_not_offered_job(Database& database, const PullEntityHandler& handler, std::string_view reason,
                                    Instant now);

}  // namespace pos
