#include "restaurant-core/src/service/setup/device_jobs.hpp"

namespace restaurant {

Result<std::optional<pos::DeviceProfile>> load_device_profile_job(pos::Database& database) {
  auto profile = database.run([](pos::Connection& connection) { return pos::load_device_profile(connection); });
  if (!profile) return std::unexpected(RestaurantError::from_core(profile.error()));
  return std::move(*profile);
}

}  // namespace restaurant
