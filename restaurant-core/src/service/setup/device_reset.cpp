#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/setup/till_reset.hpp"

namespace restaurant {

Result<SetupStatusView> RestaurantService::reset_device() const {
  TRY(from_core(reset_till_setup(*app_)));
  return setup_status();
}

}  // namespace restaurant
