#pragma once

// The branch master's record of its terminals' events (`branch_event`) and the
// branch copies of their documents. Runs on the caller's connection and opens
// no transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/erp/push_result.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// A terminal's event as the hub accepts it.
struct NewBranchEvent {
  std::string_view event_id{};
  std::string_view device_id{};
  std::optional<std::string_view> terminal_id{};
  std::string_view aggregate_type{};
  std::string_view local_id{};
  std::int64_t sequence_no = 0;
  std::string_view payload_hash{};  // as the terminal sent it
};

// Recorded 'at_hub'; an event id already recorded fails on the key.
Result<void> insert_branch_event(Connection& connection, const NewBranchEvent& event, Instant now);

struct BranchEventRow {
  std::string event_id{};
  std::string device_id{};
  std::string aggregate_type{};
  std::string local_id{};
  std::string payload_hash{};
  std::string status{};
  std::optional<std::string> erp_name{};

  bool operator==(const BranchEventRow&) const = default;
};

// None when the hub holds no event of that id.
Result<std::optional<BranchEventRow>> get_branch_event(Connection& connection, std::string_view event_id);

// Moves the event and whichever branch copy holds `local_id` to `state`; the
// message is cleared when none is given. Local, queued and at_hub are all
// written 'at_hub'. A copy's first move to synced stamps its `synced_at`.
Result<void> set_branch_event_status(Connection& connection, std::string_view event_id, std::string_view local_id,
                                     SyncState state, std::optional<std::string_view> message, Instant now);

// The back office's answer for a terminal's event the hub pushed.
struct BranchSyncedAnswer {
  std::string_view erp_name{};
  std::optional<std::string_view> modified{};
  std::optional<PushTotals> totals{};
  std::optional<std::string_view> fawtara_status{};
  const JsonValue* result = nullptr;  // kept as `result_json` only when given
};

// The event synced under the answer's name, its error cleared, then the
// branch invoice, shift or receipt holding `local_id` synced with it.
Result<void> record_branch_event_synced(Connection& connection, std::string_view event_id, std::string_view local_id,
                                        const BranchSyncedAnswer& answer, Instant now);

// What the hub knows of each of the device's documents, in the order asked,
// from each one's latest event (highest sequence number, then latest
// received); a document without an event is left out. `result` is read only
// when `with_results`.
Result<std::vector<HubDocStatus>> branch_doc_statuses(Connection& connection, std::string_view device_id,
                                                      std::span<const std::string> local_ids, bool with_results);

// Stored JSON read back leniently: absent or unreadable text is none.
std::optional<JsonValue> json_value_from_text(const std::optional<std::string>& text);

}  // namespace pos
