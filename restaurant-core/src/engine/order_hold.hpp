#pragma once

// On the outlet hub: whether another device holds an order against billing
// here, because it opened the order and is away or has changes to it the hub
// has not received. Each read runs in the caller's database job.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/owner_presence.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// A paired till not heard from within this long is not connected.
inline constexpr int kUnconnectedOpenerSecs = 120;

// The name of the paired till that opened the order, when it is not the
// asking device and the hub has not seen it within 120 seconds.
Result<std::optional<std::string>> unconnected_order_opener(pos::Connection& db, std::string_view order_local_id,
                                                            std::string_view device_id, pos::Instant now);

// The hold of the device that opened the order (a paired till or waiter
// phone, not revoked, not the billing device), by its latest queue report and
// its last-seen time; none when nothing holds the order.
Result<std::optional<OwnerConflict>> find_order_hold(pos::Connection& db, std::string_view order_local_id,
                                                     std::string_view device_id, pos::Instant now,
                                                     const DeviceReportMemory& reports);

// The refusal text of a hold, unless a manager's override lets this device
// bill the order.
Result<std::optional<std::string>> check_order_hold_for_billing(pos::Connection& db, std::string_view order_local_id,
                                                                std::string_view device_id, pos::Instant now,
                                                                RestaurantSharedState& shared);

}  // namespace restaurant
