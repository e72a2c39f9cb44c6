#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<SetupStatusView> RestaurantService::reset_device() const {
  TRY(from_core(app_->reset_device()));
  return setup_status();
}

}  // namespace restaurant
