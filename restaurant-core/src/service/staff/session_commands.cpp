/*
 * Passes unlocking, locking and PIN checks to the cashier session, and drops the service's access
 * grants when the person at the till changes.
 */
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<SetupStatusView> RestaurantService::unlock(std::string_view user, std::string_view pin) const {
  // The status is read before the session is touched, so an error here ends the call with nothing
  // unlocked.
  TRY(setup_status());
  TRY(from_core(seams_.session->unlock(user, pin)));
  // A cashier signing in never inherits the manager's outlet unlock.
  access_grants_.admin.clear();
  return setup_status();
}

void RestaurantService::clear_unlocked_user() const {
  access_grants_.settings.clear();
  access_grants_.admin.clear();
}

Result<SetupStatusView> RestaurantService::lock() const {
  clear_unlocked_user();
  seams_.session->lock();
  return setup_status();
}

Result<bool> RestaurantService::pin_check(std::string_view user, std::string_view pin) const {
  return from_core(seams_.session->pin_check(user, pin));
}

}  // namespace restaurant
