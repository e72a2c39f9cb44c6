#pragma once

// Device profile reads as jobs of their own, failing with the restaurant
// layer's errors.

#include <optional>

#include "pos-core/src/db/database.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The device profile, none before the first start.
Result<std::optional<pos::DeviceProfile>> load_device_profile_job(pos::Database& database);

}  // namespace restaurant
