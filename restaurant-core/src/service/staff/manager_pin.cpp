// The manager a cashier picks before a void, proven by PIN. A terminal has
// its outlet hub check the PIN, so that the hub holds the approval the later
// void spends: only the name, the PIN's length, the role and a PIN its typing
// run proves wrong are refused here before the hub is asked. Elsewhere the
// till keeps the approval bound to itself and the manager, and the later
// change naming the manager spends it in its own write.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<ManagerEntry> RestaurantService::verify_manager_pin(std::string_view user, std::string_view pin) const {
  if (device_role() != pos::DeviceRole::terminal) {
    TRY_ASSIGN(ManagerEntry approver, manager_approval(user, pin, kApproveVoids));
    const pos::Instant now = clock_->now();
    TRY(job_result(app_->db_task([&](pos::Connection& db) -> Result<void> {
      TRY_ASSIGN(const auto device, from_core(pos::load_device_profile(db)));
      if (!device) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNoOutletMessage));
      TRY(issue_hub_approval(db, device->device_id, approver.user, now, kTillApprovalLifetime));
      return {};
    })));
    return approver;
  }

  TRY(acting_user());
  TRY_ASSIGN(const CheckedManager manager, check_manager_pin(user, pin, kApproveVoids));
  TRY_ASSIGN(const HubApproval approval, manager_approval_via_hub(manager.user, pin));
  return ManagerEntry{.user = approval.user, .full_name = approval.full_name};
}

Result<NamedApproverProof> RestaurantService::named_approver_proof(std::string_view approver, std::string_view pin,
                                                                   std::string_view action,
                                                                   const std::optional<std::string>& actor,
                                                                   std::string_view hub_must_check) const {
  NamedApproverProof out;
  if (device_role() == pos::DeviceRole::terminal) {
    out.held = hub_approvals_.take_usable(approver, clock_->now());
    if (!out.held) return std::unexpected(RestaurantError(ErrorCode::permission, std::string(hub_must_check)));
    out.proof.hub_granted_for = std::string(approver);
    return out;
  }
  if (!pin.empty() || actor == approver) {
    TRY(manager_approval(approver, pin, action));
    out.proof.pin_checked_for = std::string(approver);
  }
  return out;
}

void RestaurantService::give_back_approval(const NamedApproverProof& proof) const {
  if (proof.held) hub_approvals_.give_back(*proof.held, clock_->now());
}

}  // namespace restaurant
