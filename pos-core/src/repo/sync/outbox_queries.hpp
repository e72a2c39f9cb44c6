#pragma once

// Reading the outbox: counts, single events, the problem list, and readers of
// rows other modules select. Reads only, on the caller's connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

namespace pos {

// One event as the lists of events read it.
struct OutboxEventView {
  std::string event_id;
  std::string aggregate_type;
  std::string operation;
  std::string aggregate_local_id;
  std::int64_t sequence_no = 0;
  JsonValue payload;  // null when the stored text is not JSON
  OutboxState state = OutboxState::pending;
  std::optional<std::string> last_error_text;
  std::optional<std::string> origin_device_id;
  std::optional<std::string> depends_on_event_id;
};

// The columns of an OutboxEventView in reading order, for "SELECT {} FROM
// sync_outbox ...".
inline constexpr std::string_view kOutboxEventColumns =
    "event_id, aggregate_type, operation, aggregate_local_id, sequence_no, payload_json, state, last_error_text, "
    "origin_device_id, depends_on_event_id";

// Reads a row selected with kOutboxEventColumns. Throws SqliteError, as
// Row::get does, when a column has another type.
OutboxEventView read_outbox_event_view(const Row& row);

struct OutboxCounts {
  std::int64_t to_send = 0;  // pending, retry or leased
  std::int64_t blocked = 0;

  bool operator==(const OutboxCounts&) const = default;
};

struct AggregateOutboxStatus {
  std::int64_t waiting = 0;  // pending, retry or leased
  // The earliest blocked event: its id and last error text ("" when none).
  std::optional<std::pair<std::string, std::string>> first_blocked;
};

Result<OutboxCounts> outbox_counts(Connection& connection);

Result<AggregateOutboxStatus> aggregate_outbox_status(Connection& connection, std::string_view aggregate_type,
                                                      std::string_view aggregate_local_id);

// The document's newest event, whatever its state: its id and payload text.
Result<std::optional<std::pair<std::string, std::string>>> last_outbox_event_for(Connection& connection,
                                                                                 std::string_view aggregate_type,
                                                                                 std::string_view aggregate_local_id);

// The document's newest event by sequence number, whatever its state.
struct LatestOutboxEvent {
  std::string event_id;
  OutboxState state = OutboxState::pending;
  std::int64_t sequence_no = 0;

  bool operator==(const LatestOutboxEvent&) const = default;
};

Result<std::optional<LatestOutboxEvent>> latest_outbox_event_state(Connection& connection,
                                                                   std::string_view aggregate_type,
                                                                   std::string_view aggregate_local_id);

// The document's newest event unless it is done.
Result<std::optional<LatestOutboxEvent>> latest_open_outbox_event(Connection& connection,
                                                                  std::string_view aggregate_type,
                                                                  std::string_view aggregate_local_id);

Result<std::optional<OutboxEventView>> outbox_event_full(Connection& connection, std::string_view event_id);

// Every event but `event_id` that is neither leased nor done, in outbox order.
Result<std::vector<OutboxEventView>> open_outbox_events_except(Connection& connection, std::string_view event_id);

// Whether the hub's outbox already holds this terminal's expense, relayed
// from that terminal.
Result<bool> expense_sent_by_device(Connection& connection, std::string_view local_id,
                                    std::string_view origin_device_id);

// An event as the device sending it holds it.
struct OutboxEvent {
  std::string event_id;
  std::string aggregate_type;
  std::string operation;
  std::string aggregate_local_id;
  std::int64_t sequence_no = 0;
  std::string payload_hash;
  JsonValue payload;
  std::int64_t attempt_count = 0;
  std::optional<std::string> origin_device_id{};  // on a hub: the terminal that recorded it
  std::optional<std::int64_t> origin_sequence_no{};
};

// The event as it travels to another device, its members in key order; an
// event a terminal handed the hub goes under the terminal's sequence number.
JsonValue outbox_event_json(const OutboxEvent& event);

// One row of the sync problem list.
struct OutboxProblemRow {
  std::string event_id;
  std::string aggregate_type;
  std::string aggregate_local_id;
  std::string label;
  OutboxState state = OutboxState::pending;
  std::int64_t attempt_count = 0;
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> last_error_code;
  std::optional<std::string> last_error_text;
  std::string created_at;

  bool operator==(const OutboxProblemRow&) const = default;
};

// Reads event_id, aggregate_type, aggregate_local_id, label, state,
// attempt_count, next_attempt_at, last_error_code, last_error_text, created_at.
// Throws SqliteError when a column has another type.
OutboxProblemRow read_outbox_problem_row(const Row& row);

// A return whose credit went back to the customer's account. It names the
// sale it returns in any of three ways, kept as stored.
struct OnAccountReturnRow {
  std::optional<std::string> return_against_local_id;
  std::optional<std::string> return_against_branch_id;
  std::optional<std::string> return_against_erp;
  std::int64_t on_account_minor = 0;
  bool synced = false;

  bool operator==(const OnAccountReturnRow&) const = default;
};

// Reads return_against_local_id, return_against_branch_id,
// return_against_erp, on_account_minor, (sync_state = 'synced'). Throws
// SqliteError when a column has another type.
OnAccountReturnRow read_on_account_return_row(const Row& row);

}  // namespace pos
