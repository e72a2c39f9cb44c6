/*
 * Builds the JSON objects that report settings and admin access, one set call per key, so the
 * order of the calls is the order of the keys.
 */
#include "restaurant-core/src/records/setup/access_views.hpp"

#include <utility>

#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

pos::JsonValue settings_access_json(const SettingsAccessView& access) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("granted", access.granted);
  // The optional itself is passed on, so the "manager" key is written with or without a manager.
  out.set("manager", manager_entry_value(access.manager));
  out.set("approverRoles", pos::texts_json(access.approver_roles));
  return out;
}

pos::JsonValue admin_access_json(const AdminAccessView& access) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("granted", access.granted);
  out.set("manager", manager_entry_value(access.manager));
  out.set("pinKept", access.pin_kept);
  out.set("online", access.online);
  out.set("available", access.available);
  out.set("staffPage", access.staff_page);
  return out;
}

}  // namespace restaurant
