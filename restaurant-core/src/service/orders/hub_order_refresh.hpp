#pragma once

// The hub's orders fetched onto a terminal, and a whole list scope refreshed
// from the hub (refresh_hub_scope, RestaurantService::refresh_scope_from_hub).

#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// On a terminal, the hub's orders of a screen's scope ("list_orders") kept
// here, and the live orders here it no longer lists fetched again. False when
// that was not done whole: the request failed or the hub is away, the answer
// is unreadable (both logged as above), keeping failed (warn "hub orders not
// kept: {}") or the orders here were not read. True, with nothing sent, off a
// terminal.
bool refresh_hub_scope(const RestaurantService& service, std::string_view scope);

}  // namespace restaurant
