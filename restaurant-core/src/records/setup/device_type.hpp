#pragma once

// The kinds of device that pair with an outlet hub, by their type names.

#include <cstdint>
#include <optional>
#include <string_view>

namespace restaurant {

enum class DeviceType : std::uint8_t { restaurant_pos, waiter, kds };

// "restaurant_pos", "waiter" or "kds", compared exactly; none for any other
// text.
std::optional<DeviceType> parse_device_type(std::string_view name);

// A till or a waiter phone: the devices that open orders.
bool takes_orders(DeviceType type);

}  // namespace restaurant
