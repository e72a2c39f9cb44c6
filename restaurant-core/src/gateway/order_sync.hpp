#pragma once

// What the sync's outcomes for an order's events mean for the order on this
// device: the server's answer, a new sync state (a refusal holds the order's
// later changes, a retry takes them along) and the dismissal of a refused
// change. Each runs inside the sync's write transaction.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sync_state.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/gateway/order_document.hpp"

namespace restaurant {

// One of an order's held events as the retry walks them.
struct HeldEventRow {
  std::string event_id;
  std::string state;
  std::optional<std::string> last_error_code;

  // Reads event_id, state, last_error_code; throws SqliteError on a column of
  // another type.
  static HeldEventRow read(const pos::Row& row);
};

// Takes the server's kitchen ticket numbers, and its statuses while no change
// of the order waits, then marks the order synced or still queued. Every
// origin is applied alike: the hub keeps its own copy of the orders its
// terminals change, so the hub's answer for a terminal's event holds for it.
Result<void> apply_order_answer(pos::Connection& db, RestaurantSharedState& shared, std::string_view order_local_id,
                                const pos::AnswerRecord& answer, pos::Instant now);

// Writes the order's sync state. Queued after a refusal makes the changes
// held behind the retried one due; blocked holds the order's waiting changes
// and, on a terminal, queues cancellation slips for tickets it printed that
// the refusal undoes.
Result<void> mark_order_sync_state(pos::Connection& db, RestaurantSharedState& shared, std::string_view order_local_id,
                                   pos::SyncState state, std::optional<std::string_view> message, pos::Instant now);

// Lets the server's copy of the order win and answers the waiting events that
// go on: those of other documents or orders.
Result<std::set<std::string>> dismiss_refused_order_change(pos::Connection& db, RestaurantSharedState& shared,
                                                           const pos::DismissedChange& change, pos::Instant now);

}  // namespace restaurant
