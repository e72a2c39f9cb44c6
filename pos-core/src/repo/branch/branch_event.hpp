#pragma once

// The branch master's record of its terminals' events (`branch_event`) and the
// branch copies of their documents. Runs on the caller's connection and opens
// no transaction.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/push_result.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// Moves the event and whichever branch copy holds `local_id` to `state`; the
// message is cleared when none is given. Local, queued and at_hub are all
// written 'at_hub'.
Result<void> set_branch_event_status(Connection& connection, std::string_view event_id, std::string_view local_id,
                                     SyncState state, std::optional<std::string_view> message, Instant now);

// The back office's answer for a terminal's event the hub pushed.
struct BranchSyncedAnswer {
  std::string_view erp_name;
  std::optional<std::string_view> modified;
  std::optional<PushTotals> totals;
  std::optional<std::string_view> fawtara_status;
  const JsonValue* result = nullptr;  // kept as `result_json` only when given
};

// The event synced under the answer's name, its error cleared, then the
// branch invoice, shift or receipt holding `local_id` synced with it.
Result<void> record_branch_event_synced(Connection& connection, std::string_view event_id, std::string_view local_id,
                                        const BranchSyncedAnswer& answer, Instant now);

}  // namespace pos
