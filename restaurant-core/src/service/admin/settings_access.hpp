#pragma once

// Who may open this till's protected screens: a signed-in cashier with an
// approver role counts as manager; otherwise a manager's unlock of the
// administration screens (keeping the PIN) or of the device settings, each
// for 15 minutes. Every device-settings change asks settings_actor.

#include <optional>
#include <string>
#include <string_view>

#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/access_views.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The user as manager when one of their roles is an approver role, named as
// the staff list names them (else by the user id); none without a user.
Result<std::optional<ManagerEntry>> signed_in_manager(const RestaurantService& service,
                                                      const std::optional<std::string>& user);

// The staff page on the site directory whose address is given: its origin
// (scheme, host, and the port unless it is the scheme's default), "null" for
// an address without one, "" for one that does not parse, then
// "/restaurants/staff".
std::string staff_page(std::string_view site_directory_address);

// The administration screens' access for the acting user, after the idle lock.
Result<AdminAccessView> admin_access_view(const RestaurantService& service);
// The chosen manager's PIN proven, the admin grant replaced for the acting
// user; validation "Choose a manager and enter the PIN" for an empty PIN.
Result<AdminAccessView> admin_unlock(const RestaurantService& service, std::string_view user, std::string_view pin);

// The device settings' access for the acting user, after the idle lock.
Result<SettingsAccessView> load_manager_access(const RestaurantService& service);
// The manager's approval (with an empty PIN only the signed-in manager), the
// settings grant replaced for the acting user.
Result<SettingsAccessView> settings_unlock(const RestaurantService& service, std::string_view user,
                                           std::string_view pin);

// The manager present for the device settings; permission "Only a manager can
// change this device's settings (needs the {roles joined by " or "} role)".
Result<ManagerEntry> require_settings_manager(const RestaurantService& service);
// The manager who authorises a device-settings change: the till must be
// usable (activity recorded), then require_settings_manager.
Result<ManagerEntry> settings_actor(const RestaurantService& service);

}  // namespace restaurant
