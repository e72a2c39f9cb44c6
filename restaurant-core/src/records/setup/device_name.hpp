#pragma once

// The rule for a device's name, shared by pairing and by renaming a paired
// device on the hub.

#include <cstddef>
#include <string>
#include <string_view>

#include "restaurant-core/src/error.hpp"

namespace restaurant {

inline constexpr std::size_t kDeviceNameMax = 64;

// The trimmed name; validation "Enter a name for the device" when empty, "A
// device name is at most 64 characters" beyond 64 code points, "A device name
// cannot contain control characters".
Result<std::string> clean_device_name(std::string_view name);

}  // namespace restaurant
