// The manager a cashier picks before a void, proven by PIN. A terminal has
// its outlet hub check the PIN, so that the hub holds the approval the later
// void spends: only the name, the PIN's length, the role and a PIN its typing
// run proves wrong are refused here before the hub is asked.

#include <string_view>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<ManagerEntry> RestaurantService::verify_manager_pin(std::string_view user, std::string_view pin) const {
  if (device_role() != pos::DeviceRole::terminal) return manager_approval(user, pin, kApproveVoids);

  TRY(acting_user());
  TRY_ASSIGN(const CheckedManager manager, check_manager_pin(user, pin, kApproveVoids));
  TRY_ASSIGN(const HubApproval approval, manager_approval_via_hub(manager.user, pin));
  return ManagerEntry{.user = approval.user, .full_name = approval.full_name};
}

}  // namespace restaurant
