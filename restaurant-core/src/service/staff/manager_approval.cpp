// A manager's approval of a guarded action: on this till by PIN or by the
// manager signed in as the acting cashier, or through the outlet hub on a
// terminal. The name, the PIN's length and the role are checked before the PIN
// reaches the session, so a refusal for another reason counts no wrong PIN.
// No PIN and no request carrying one is ever logged.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kChooseManager = "Choose a manager and enter the PIN";
constexpr std::size_t kMaxPinBytes = 32;

RestaurantError choose_manager() { return {ErrorCode::validation, kChooseManager}; }

}  // namespace

Result<std::string> named_approver(std::string_view approver, std::string_view pin) {
  const std::string_view trimmed = pos::trim(approver);
  if (trimmed.empty() || pin.empty() || pin.size() > kMaxPinBytes) return std::unexpected(choose_manager());
  return std::string(trimmed);
}

Result<std::vector<std::string>> RestaurantService::approver_roles() const {
  return from_core(app_->db_task([](pos::Connection& db) -> pos::Result<std::vector<std::string>> {
    TRY_ASSIGN(const auto profile, pos::Bootstrap::load_cached(db));
    const pos::JsonValue* settings = profile ? profile->extension("restaurant") : nullptr;
    return void_approver_roles(settings != nullptr ? *settings : pos::JsonValue());
  }));
}

Result<std::vector<std::string>> RestaurantService::cashier_roles(std::string_view user) const {
  return from_core(seams_.session->cashier_roles(user));
}

Result<std::vector<std::string>> RestaurantService::require_approver_role(std::string_view user,
                                                                          std::string_view action) const {
  TRY_ASSIGN(std::vector<std::string> approving, approver_roles());
  TRY_ASSIGN(const std::vector<std::string> held, from_core(seams_.session->cashier_roles(user)));
  if (pos::holds_any_role(held, approving)) return approving;

  TRY_ASSIGN(const std::optional<StaffEntry> entry, load_staff_entry(*app_, user));
  if (!entry || entry->full_name.empty()) {
    return std::unexpected(RestaurantError(ErrorCode::auth, "Unknown user"));
  }
  return std::unexpected(RestaurantError(
      ErrorCode::permission,
      fmt::format("{} may not {} (needs the {} role)", entry->full_name, action, fmt::join(approving, " or "))));
}

Result<CheckedManager> RestaurantService::check_manager_pin(std::string_view user, std::string_view pin,
                                                            std::string_view action) const {
  TRY_ASSIGN(std::string manager, named_approver(user, pin));
  TRY_ASSIGN(std::vector<std::string> roles, require_approver_role(manager, action));
  return CheckedManager{.user = std::move(manager), .approver_roles = std::move(roles)};
}

Result<ManagerEntry> RestaurantService::prove_manager_pin(const CheckedManager& manager, std::string_view pin) const {
  TRY(from_core(seams_.session->check_pin(manager.user, pin)));
  return from_core(seams_.session->verify_approver_pin(manager.user, pin, manager.approver_roles));
}

Result<ManagerEntry> RestaurantService::manager_approval(std::string_view user, std::string_view pin,
                                                         std::string_view action) const {
  if (!pin.empty()) {
    TRY(acting_user());
    TRY_ASSIGN(const CheckedManager manager, check_manager_pin(user, pin, action));
    return prove_manager_pin(manager, pin);
  }

  // Without a PIN only the manager who signed in here by PIN approves: the
  // device's own site user is never taken for one.
  const std::string manager(pos::trim(user));
  if (manager.empty()) return std::unexpected(choose_manager());
  TRY_ASSIGN(const std::optional<std::string> signed_in, from_core(seams_.session->require_unlocked(true)));
  if (signed_in != manager) return std::unexpected(choose_manager());
  TRY(require_approver_role(manager, action));
  // The approver's name as the staff list has it, else the user.
  TRY_ASSIGN(const std::optional<StaffEntry> entry, load_staff_entry(*app_, manager));
  ManagerEntry approver{.user = manager, .full_name = entry && !entry->full_name.empty() ? entry->full_name : manager};

  const pos::Instant now = clock_->now();
  pos::JsonValue detail = pos::JsonValue::object();
  detail.set("what", action);
  TRY(from_core(app_->db_task([&](pos::Connection& db) {
    return pos::insert_audit_event(db, "manager_approved_in_session", "Cashier", manager, detail, manager, now);
  })));
  return approver;
}

Result<HubApproval> RestaurantService::manager_approval_via_hub(std::string_view user, std::string_view pin) const {
  TRY(from_core(seams_.session->check_pin(user, pin)));
  pos::JsonValue request = pos::JsonValue::object();
  request.set("user", user);
  request.set("pin", pin);
  TRY_ASSIGN(const HubReply reply, seams_.hub->call_outlet_hub("approve", request));
  if (reply.hub_away) return std::unexpected(RestaurantError(ErrorCode::offline, kHubChecksPinAway));
  auto approval = read_hub_approval(reply.answer);
  if (!approval) return std::unexpected(serialization_error(approval.error().message));
  hub_approvals_.keep(*approval, clock_->now());
  return std::move(*approval);
}

}  // namespace restaurant
