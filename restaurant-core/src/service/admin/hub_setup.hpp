#pragma once

// The outlet hub as the settings screen runs it: its status view, making
// this till the hub and switching it off, and the codes other devices pair
// or come back with. Each change asks settings_actor first and is audited;
// once the core's change is committed, a failed audit or status refresh is
// logged and the answer stands.

#include <cstdint>
#include <optional>
#include <string_view>

#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/device_views.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<OutletHubView> outlet_hub_view(const RestaurantService& service);

// Refused on a terminal; the view after.
Result<OutletHubView> hub_enable(const RestaurantService& service, std::optional<std::uint16_t> port);

// Refused unless this till is the hub.
Result<void> hub_disable(const RestaurantService& service);

Result<PairingCodeView> device_pairing_code(const RestaurantService& service);
// For a removed terminal, by its id as the screen sent it.
Result<PairingCodeView> device_repair_code(const RestaurantService& service, std::string_view terminal_id);

}  // namespace restaurant
