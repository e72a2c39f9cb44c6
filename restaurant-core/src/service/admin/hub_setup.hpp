#pragma once

// The outlet hub as the settings screen runs it: its status view, making
// this till the hub and switching it off, and the codes other devices pair
// or come back with. Each change asks settings_actor first and is audited;
// once the core's change is committed, a failed audit or status refresh is
// logged and the answer stands. And a till's own link to the hub: pairing
// with it, coming back after removal, leaving it, and clearing a till set up
// on its own so that it can pair.

#include <cstdint>
#include <optional>
#include <string_view>

#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/device_views.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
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

// An unregistered till becomes a terminal of the hub at `address`.
Result<SetupStatusView> pair_with_hub(const RestaurantService& service, std::string_view address, std::string_view code,
                                      std::string_view fingerprint, std::string_view device_name);

// A terminal the hub removed comes back with a repair code.
Result<SetupStatusView> repair_hub_link(const RestaurantService& service, std::string_view code);

// A terminal tells the hub it leaves (never held up by the hub) and becomes
// an unregistered till on its own. Refused while a shift is open or
// documents have not reached the hub.
Result<SetupStatusView> unpair_from_hub(const RestaurantService& service);

// A till set up on its own is cleared, ready to pair with the hub.
Result<SetupStatusView> reset_to_pair(const RestaurantService& service);

}  // namespace restaurant
