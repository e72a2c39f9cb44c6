/*
 * Takes a till through its setup and later sign-ins. The page first looks up a site with a user's
 * credentials, picks one of the profiles in the answer, and registers the till under it. The
 * remaining commands sign in again with a password and check a manager's PIN.
 */
#include <utility>

#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

namespace {

// Builds the answer of setup_find_site. A user without profiles gives an empty "profiles" array,
// so the page can always loop over it.
pos::JsonValue site_sign_in_value(const restaurant::SiteSignIn& found) {
  pos::JsonValue profiles = pos::JsonValue::array();
  for (const restaurant::PosProfileChoice& profile : found.profiles) {
    pos::JsonValue entry = pos::JsonValue::object();
    entry.set("name", profile.name);
    entry.set("company", profile.company);
    entry.set("currency", profile.currency);
    entry.set("restaurantMode", profile.restaurant_mode);
    // Both flags go out as found: a false "restaurantMode" is not held back when this one is false
    // too, so a reader has to look at the pair.
    entry.set("restaurantModeKnown", profile.restaurant_mode_known);
    profiles.push_back(std::move(entry));
  }
  pos::JsonValue out = pos::JsonValue::object();
  out.set("user", found.user);
  out.set("serverVersion", found.server_version);
  // A missing site name becomes null and the member stays.
  out.set("siteName", pos::json_or_null(found.site_name));
  out.set("profiles", std::move(profiles));
  return out;
}

}  // namespace

Answer setup_find_site(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SiteSignIn found,
             input.service().find_site(input.text("username"), input.text("password")));
  return value_answer(site_sign_in_value(found));
}

// Gets the chosen profile and a device name only; the user and password of setup_find_site are not
// passed again.
Answer setup_register(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SetupStatusView status,
             input.service().register_till(input.text("posProfile"), input.text("deviceName")));
  return status.to_json();
}

Answer sign_in_again(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::HubStatusView status, input.service().sign_in_again(input.text("password")));
  return status.to_json();
}

Answer verify_manager_pin(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::ManagerEntry manager,
             input.service().verify_manager_pin(input.text("user"), input.text("pin")));
  return manager.to_json();
}

}  // namespace tovira::commands
