#pragma once

// An order event (operation and payload) applied to this device's stored
// orders. Runs inside the caller's transaction and writes no outbox event; on
// failure nothing has been saved that the caller's rollback would not discard.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

struct OrderEventResult {
  // Each changed order as stored afterwards, in the order the event changed them.
  std::vector<OrderRecord> records;
  // Local ids of the kitchen tickets to print (create and fire only).
  std::vector<std::string> tickets;
  // A create whose order was already stored: nothing applied, no outbox event.
  bool already_stored = false;
};

// Validates, applies and saves one of create, update, fire, void, transfer,
// close; engine failures arrive converted, storage failures unchanged.
// `loaded` is the order the event names as the caller's transaction has just
// read it, when the caller has: the event applies to it rather than reading
// and parsing the row again. `named` is what the write does to the sync
// columns of the order the payload names (the others keep theirs).
Result<OrderEventResult> apply_order_event(pos::Connection& db, const OutletEnv& env, std::string_view operation,
                                           const pos::JsonValue& payload, const EventOrigin& origin,
                                           std::optional<StoredOrder> loaded = std::nullopt,
                                           SyncMark named = SyncMark::kept);

}  // namespace restaurant
