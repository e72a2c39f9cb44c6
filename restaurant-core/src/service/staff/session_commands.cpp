#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<SetupStatusView> RestaurantService::unlock(std::string_view user, std::string_view pin) const {
  TRY(setup_status());
  TRY(from_core(seams_.session->unlock(user, pin)));
  return setup_status();
}

Result<SetupStatusView> RestaurantService::lock() const {
  seams_.session->lock();
  return setup_status();
}

Result<bool> RestaurantService::pin_check(std::string_view user, std::string_view pin) const {
  return from_core(seams_.session->pin_check(user, pin));
}

}  // namespace restaurant
