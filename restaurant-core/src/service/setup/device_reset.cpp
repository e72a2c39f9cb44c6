#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/setup/till_reset.hpp"

namespace restaurant {

Result<SetupStatusView> RestaurantService::reset_device() const {
  {
    TRY_ASSIGN(const auto setup, from_core(take_setup_lock(*app_)));
    TRY(from_core(app_->reset_device()));
  }
  return setup_status();
}

}  // namespace restaurant
