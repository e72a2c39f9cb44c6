/*
 * Maps type names to device types and tells which types take orders; a type added to the enum is
 * unknown to both functions until listed here.
 */
#include "restaurant-core/src/records/setup/device_type.hpp"

namespace restaurant {

std::optional<DeviceType> parse_device_type(std::string_view name) {
  if (name == "restaurant_pos") return DeviceType::restaurant_pos;
  if (name == "waiter") return DeviceType::waiter;
  if (name == "kds") return DeviceType::kds;
  return std::nullopt;
}

bool takes_orders(DeviceType type) { return type == DeviceType::restaurant_pos || type == DeviceType::waiter; }

}  // namespace restaurant
