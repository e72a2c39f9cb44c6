#pragma once

// Whether a manager has unlocked the settings or the admin screens, as those
// screens ask for it.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

struct SettingsAccessView {
  bool granted = false;
  std::optional<ManagerEntry> manager;
  std::vector<std::string> approver_roles;
};

struct AdminAccessView {
  bool granted = false;
  std::optional<ManagerEntry> manager;
  bool pin_kept = false;
  bool online = false;
  bool available = false;
  std::string staff_page;
};

// Keys in the order listed, "manager" ("user", "fullName") null without one.
// "granted", "manager", "approverRoles".
pos::JsonValue settings_access_json(const SettingsAccessView& access);
// "granted", "manager", "pinKept", "online", "available", "staffPage".
pos::JsonValue admin_access_json(const AdminAccessView& access);

}  // namespace restaurant
