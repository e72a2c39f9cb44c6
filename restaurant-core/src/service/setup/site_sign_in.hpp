#pragma once

// What signing in to a site at set-up hands the interface, and the Restaurant
// Mode of each POS Profile the last sign-in listed (kept for the run only).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/records/device/registration.hpp"
#include "restaurant-core/src/gateway/site_finder.hpp"
#include "restaurant-core/src/records/setup/known_sites.hpp"

namespace restaurant {

// A POS Profile the till may be registered on.
struct PosProfileChoice {
  std::string name;
  std::string company;
  std::string currency;
  bool restaurant_mode = true;         // unless the profile says it is off
  bool restaurant_mode_known = false;  // the profile says one way or the other

  bool operator==(const PosProfileChoice&) const = default;
};

// The outcome of signing in to a site.
struct SiteSignIn {
  std::string user;            // as the site reports it
  std::string server_version;  // "frappe {} / erpnext {}", "?" for a version not given
  std::optional<std::string> site_name;
  std::vector<PosProfileChoice> profiles;  // in the site's order
  bool fawtara = false;

  bool operator==(const SiteSignIn&) const = default;
};

// POS Profile name -> Restaurant Mode, as the latest site sign-in listed them.
// Replaced whole under its lock, so no reader sees two sign-ins mixed.
class ProfileModes {
 public:
  void replace(std::map<std::string, pos::RestaurantMode, std::less<>> modes);
  // None for a profile the last sign-in did not list.
  std::optional<pos::RestaurantMode> find(std::string_view profile) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, pos::RestaurantMode, std::less<>> modes_;
};

}  // namespace restaurant
