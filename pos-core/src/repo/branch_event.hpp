#pragma once

// The branch master's record of its terminals' events (`branch_event`) and the
// branch copies of their documents. Runs on the caller's connection and opens
// no transaction.

#include <optional>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// Moves the event and whichever branch copy holds `local_id` to `state`; the
// message is cleared when none is given. Local, queued and at_hub are all
// written 'at_hub'.
Result<void> set_branch_event_status(Connection& connection, std::string_view event_id, std::string_view local_id,
                                     SyncState state, std::optional<std::string_view> message, Instant now);

}  // namespace pos
