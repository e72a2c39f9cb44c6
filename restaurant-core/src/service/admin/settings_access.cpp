/*
 * Decides who counts as the manager for the settings and administration screens. There are two
 * separate grants: the admin one keeps the PIN for later calls, the settings one keeps only the
 * approver. Both unlocks take the same path: approve the manager, read the acting user, replace
 * the grant, then build the view afresh from what is now stored. A signed-in user with an approver
 * role counts as manager without either grant.
 */
#include "restaurant-core/src/service/admin/settings_access.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/server_url.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"

namespace restaurant {

namespace {

std::optional<ManagerEntry> approver_of(const std::optional<SettingsGrant>& grant) {
  if (!grant) return std::nullopt;
  return grant->approver;
}

}  // namespace

Result<std::optional<ManagerEntry>> signed_in_manager(const RestaurantService& service,
                                                      const std::optional<std::string>& user) {
  // Nobody signed in is an answer of none, not an error; errors come only from the lookups below.
  if (!user) return std::nullopt;
  TRY_ASSIGN(const std::vector<std::string> approving, service.approver_roles());
  TRY_ASSIGN(const std::vector<std::string> held, service.cashier_roles(*user));
  // One role in common is enough.
  if (!pos::holds_any_role(held, approving)) return std::nullopt;
  TRY_ASSIGN(const std::optional<StaffEntry> entry, load_staff_entry(service.app(), *user));
  // With no staff entry, or one with a blank full name, the user id stands in, so the screen
  // always has a name to show.
  const bool named = entry && !entry->full_name.empty();
  return ManagerEntry{.user = *user, .full_name = named ? entry->full_name : *user};
}

std::string staff_page(std::string_view site_directory_address) {
  std::string origin;
  // Keeps scheme, host and port and drops any path. An address that does not parse leaves the
  // origin empty, giving the bare path; one that parses without a scheme or host gives "null" in
  // front of it.
  if (const auto parsed = pos::parse_url(site_directory_address)) {
    origin = parsed->scheme.empty() || parsed->host.empty()
                 ? std::string("null")
                 : fmt::format("{}://{}{}", parsed->scheme, parsed->host, parsed->port ? ":" + *parsed->port : "");
  }
  return origin + "/restaurants/staff";
}

Result<AdminAccessView> admin_access_view(const RestaurantService& service) {
  TRY_ASSIGN(const std::optional<std::string> acting, service.acting_user_after_idle_check());
  // An unlock is preferred to the signed-in manager, the same order as admin_actor, so the view
  // shows the manager an edit would name.
  const std::optional<AdminGrant> grant =
      current_admin_grant(service.access_grants().admin, acting, service.clock().now());
  AdminAccessView view;
  if (grant) {
    view.manager = grant->approver;
  } else {
    TRY_ASSIGN(view.manager, signed_in_manager(service, acting));
  }
  view.granted = view.manager.has_value();
  // Can be false while granted is true: a manager who is signed in but has not unlocked may make
  // local edits, but change_outlet_setting will refuse them.
  view.pin_kept = grant.has_value();
  view.online = service.app().sync_status().is_server_online();
  view.available = true;
  view.staff_page = staff_page(service.app().config().site_finder_address);
  return view;
}

Result<AdminAccessView> admin_unlock(const RestaurantService& service, std::string_view user, std::string_view pin) {
  // The grant keeps the PIN, so a signed-in manager's approval without one
  // does not serve here.
  if (pin.empty()) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "Choose a manager and enter the PIN"));
  }
  // The stored grant is replaced only after both lookups succeed, so a wrong PIN leaves an earlier
  // unlock as it was.
  TRY_ASSIGN(ManagerEntry approver, service.manager_approval(user, pin, kApproveVoids));
  TRY_ASSIGN(std::optional<std::string> acting, service.acting_user());
  // Tied to the acting user and an expiry, both of which are looked at again whenever the grant is
  // read.
  service.access_grants().admin.replace(AdminGrant{.approver = std::move(approver),
                                                   .pin = std::string(pin),
                                                   .user = std::move(acting),
                                                   .expires = service.clock().now() + kAccessGrantLife});
  return admin_access_view(service);
}

Result<SettingsAccessView> load_manager_access(const RestaurantService& service) {
  TRY_ASSIGN(const std::optional<std::string> acting, service.acting_user_after_idle_check());
  SettingsAccessView view;
  TRY_ASSIGN(view.approver_roles, service.approver_roles());
  // The signed-in manager comes first here and the grant second, the reverse of admin_access_view.
  // The approver roles are loaded in either case, as the refusal in require_settings_manager lists
  // them.
  TRY_ASSIGN(view.manager, signed_in_manager(service, acting));
  if (!view.manager)
    view.manager = approver_of(service.access_grants().settings.current(acting, service.clock().now()));
  view.granted = view.manager.has_value();
  return view;
}

Result<SettingsAccessView> settings_unlock(const RestaurantService& service, std::string_view user,
                                           std::string_view pin) {
  // An empty PIN is passed on and not refused as in admin_unlock, since this grant keeps no PIN.
  TRY_ASSIGN(ManagerEntry approver, service.manager_approval(user, pin, kApproveVoids));
  TRY_ASSIGN(std::optional<std::string> acting, service.acting_user());
  service.access_grants().settings.replace(SettingsGrant{
      .approver = std::move(approver), .user = std::move(acting), .expires = service.clock().now() + kAccessGrantLife});
  return load_manager_access(service);
}

Result<ManagerEntry> require_settings_manager(const RestaurantService& service) {
  TRY_ASSIGN(SettingsAccessView access, load_manager_access(service));
  if (access.manager) return std::move(*access.manager);
  return std::unexpected(RestaurantError(
      ErrorCode::permission, fmt::format("Only a manager can change this device's settings (needs the {} role)",
                                         fmt::join(access.approver_roles, " or "))));
}

Result<ManagerEntry> settings_actor(const RestaurantService& service) {
  // Run for its refusal alone, which must come before the manager check; the view loaded next asks
  // for the acting user by the idle-check call instead.
  TRY(service.acting_user());
  return require_settings_manager(service);
}

}  // namespace restaurant
