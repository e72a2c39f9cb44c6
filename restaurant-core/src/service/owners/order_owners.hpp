#pragma once

// On the outlet hub: whether a change to an order is refused because of the
// device that opened it, a paired till cut off from the hub or one holding
// changes to the order that the hub has not received. Runs in the caller's
// database job.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The refusal text for an order event made by `device_id` (none: this
// device): a change to what is charged, of the order or of the order it
// merges into, while the till that opened it has not been seen for 120 s;
// then a change to the bill as a whole while the order's opening till or
// waiter phone holds it (unsent changes, or not heard from for 45 s) and no
// manager's override is kept for it and the device. None: it may go ahead.
Result<std::optional<std::string>> order_event_owner_check(pos::Connection& db, std::string_view operation,
                                                           const pos::JsonValue& payload,
                                                           const std::optional<std::string>& device_id,
                                                           pos::Instant now, RestaurantSharedState& shared);

}  // namespace restaurant
