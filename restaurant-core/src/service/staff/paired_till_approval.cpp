// The outlet hub checks a manager's PIN for a paired till before a void the
// till sends later: the hub's own session verifies it, the till counted as a
// remote caller, and the approval is kept here for that till and manager
// until a void spends it. No PIN is ever logged.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<HubApproval> RestaurantService::approve_for_paired_till(const PairedTillCaller& caller, std::string_view user,
                                                               std::string_view pin) const {
  TRY_ASSIGN(const CheckedManager manager, check_manager_pin(user, pin, kApproveVoids));
  const std::string caller_key = fmt::format("terminal:{}", caller.terminal_id);
  TRY_ASSIGN(ManagerEntry approver,
             from_core(seams_.session->verify_approver_pin(manager.user, pin, manager.approver_roles, caller_key)));

  const pos::Instant now = clock_->now();
  TRY_ASSIGN(std::string token, job_result(app_->db_task([&](pos::Connection& db) {
               return issue_hub_approval(db, caller.device_id, approver.user, now);
             })));
  pos::log_info("manager approval for a paired till", {{"device", caller.device_id}, {"approver", approver.user}});
  return HubApproval{
      .token = std::move(token), .user = std::move(approver.user), .full_name = std::move(approver.full_name)};
}

}  // namespace restaurant
