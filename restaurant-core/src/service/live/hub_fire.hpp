#pragma once

// Firing an order to the kitchen: on a terminal through its outlet hub, one
// station's fire at a time, and on this till when the hub is away or lost
// during the fire; elsewhere on this till.

#include <optional>
#include <string>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/fire_result.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

class RestaurantService;

// `payload` is a fire's payload with its "local_id". On a terminal the
// order's queued changes go first (a fire waits for none: conflict), the
// order is fetched afresh, and each prepared fire is sent as "order_fire",
// the hub's answer kept here; the results joined.
Result<FireResult> fire_order_anywhere(const RestaurantService& service, const std::optional<std::string>& actor,
                                       const pos::JsonValue& payload);

}  // namespace restaurant
