#pragma once

// The hub's orders fetched onto a terminal, and a whole list scope refreshed
// from the hub (RestaurantService::refresh_scope_from_hub).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The hub's records of the orders named ("get_orders"), possibly fewer than
// asked for. None, with nothing sent, off a terminal or for no ids; none when
// the request fails (debug "hub orders: {}"), the hub is away, or the answer
// is no list of order records (warn "hub orders unreadable: {}").
std::optional<std::vector<OrderRecord>> fetch_hub_orders(const RestaurantService& service,
                                                         std::span<const std::string> local_ids);

}  // namespace restaurant
