#pragma once

// The outlet hub's devices screen: the paired devices with the kind to offer
// each, and a manager confirming, renaming and removing them. The guard, the
// core's step, the audit and the listing are separate jobs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/hub/services/admin.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/device_views.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// A phone or tablet ("android" or "ios", trimmed, any case) is offered
// "waiter" unless it claimed "waiter" or "kds"; anything else its claimed
// type when that is one of the three, else "restaurant_pos".
std::string suggest_device_type(std::optional<std::string_view> platform, std::optional<std::string_view> claimed_type);

// The core's entry with its device id replaced by the suggestion.
PairedDeviceView paired_device_view(const pos::PairedDevice& device);

// Validation "This device is not the outlet hub: devices pair with the hub
// till" for any role but hub, read in a database job.
Result<void> require_outlet_hub(const RestaurantService& service);

// Each needs the settings manager (the changes their actor) and refuses a
// till that is not the outlet hub; a device missing or removed is not_found
// "Device not found or already removed".
Result<std::vector<PairedDeviceView>> paired_devices(const RestaurantService& service);
// The device's row after the core confirmed it; the "device_confirmed" audit
// afterwards is logged when it fails, the answer stands.
Result<PairedDeviceView> confirm_device(const RestaurantService& service, std::string_view terminal_id,
                                        std::string_view device_type);
// The name checked, then the row renamed with its "device_renamed" audit in
// one transaction; the listing after.
Result<std::vector<PairedDeviceView>> rename_device(const RestaurantService& service, std::string_view terminal_id,
                                                    std::string_view name);
Result<std::vector<PairedDeviceView>> revoke_device(const RestaurantService& service, std::string_view terminal_id);

}  // namespace restaurant
