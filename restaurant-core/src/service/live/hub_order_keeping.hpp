#pragma once

// A terminal's copies of its outlet hub's orders and their bill holds,
// refreshed by order id: the ids asked for in requests of at most 200, as
// the hub answers no more in one.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant-core/src/engine/holds.hpp"

namespace restaurant {

class RestaurantService;

inline constexpr std::size_t kHubIdsPerRequest = 200;

// The hub's orders fetched and kept here; a failed keep is logged
// ("hub orders not kept: {}"), the rest by the fetch.
void refresh_orders_from_hub(const RestaurantService& service, std::span<const std::string> local_ids);

// The refresh list taken and, when it holds ids, refreshed from the hub.
void refresh_listed_orders(const RestaurantService& service);

// Replaces each order's holds here with the hub's (`holds[i]` for
// `local_ids[i]`, holds of other orders skipped), in one job, each order on
// its own; a failure is logged "hub reservations not kept: {}".
void keep_hub_holds(const RestaurantService& service, std::span<const std::string> local_ids,
                    std::span<const std::vector<Hold>> holds);

// "get_holds" for the ids; each order's holds replaced by the answer's
// member of its id, a missing or unreadable one, or an answer that is no
// object, counting as none. A failed request or an away hub keeps nothing.
void refresh_hub_holds(const RestaurantService& service, std::span<const std::string> local_ids);

}  // namespace restaurant
