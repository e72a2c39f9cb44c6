/*
 * Lists the devices paired with a hub till and lets a settings manager confirm, rename or remove
 * them. Each operation first settles who is asking, then that this till is the hub, and only then
 * reads or changes devices. Confirming and removing hand the change to the core, while a rename
 * writes the row and its audit here. Rename and removal end in paired_devices, which runs both
 * checks again and answers with rows read after the change.
 */
#include "restaurant-core/src/service/admin/devices.hpp"

#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "restaurant-core/src/records/setup/device_name.hpp"
#include "restaurant-core/src/records/setup/device_type.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kDeviceGone = "Device not found or already removed";

// An absent platform is no handheld, while " iOS " counts as one.
bool is_phone_or_tablet(std::optional<std::string_view> platform) {
  if (!platform) return false;
  const std::string_view trimmed = pos::trim(*platform);
  return pos::equals_ignoring_ascii_case(trimmed, "android") || pos::equals_ignoring_ascii_case(trimmed, "ios");
}

// The core's refusal with a missing terminal said as the devices screen says it.
RestaurantError device_error(const pos::CoreError& error) {
  // Only not_found gets the screen's wording; any other error goes on as from_core made it.
  RestaurantError converted = RestaurantError::from_core(error);
  if (converted.code == ErrorCode::not_found) return RestaurantError(ErrorCode::not_found, kDeviceGone);
  return converted;
}

std::vector<PairedDeviceView> device_views(const std::vector<pos::PairedDevice>& devices) {
  std::vector<PairedDeviceView> views;
  views.reserve(devices.size());
  for (const pos::PairedDevice& device : devices) views.push_back(paired_device_view(device));
  return views;
}

}  // namespace

std::string suggest_device_type(std::optional<std::string_view> platform,
                                std::optional<std::string_view> claimed_type) {
  // A claimed type that does not parse counts as no claim, so both branches below fall back to
  // their default.
  const std::optional<DeviceType> claimed = claimed_type ? parse_device_type(*claimed_type) : std::nullopt;
  if (is_phone_or_tablet(platform)) {
    // A handheld that claims "restaurant_pos" is still offered "waiter", while the same claim from
    // another platform stands. The claimed text is handed back as it came, not rebuilt from the
    // parsed kind.
    return claimed && *claimed != DeviceType::restaurant_pos ? std::string(*claimed_type) : "waiter";
  }
  return claimed ? std::string(*claimed_type) : "restaurant_pos";
}

// A device awaits confirmation only while it is neither revoked nor given a type. The pending
// count is raised to at least 0 before it turns unsigned: -1 becomes 0, where a bare cast would
// give 18446744073709551615. An unknown count stays absent, so it can be told from a count of 0.
PairedDeviceView paired_device_view(const pos::PairedDevice& device) {
  return PairedDeviceView{
      .terminal_id = device.terminal_id,
      .name = device.name,
      .device_short = device.device_short,
      .device_type = device.confirmed_type,
      .claimed_type = device.claimed_type,
      .confirmed_by = device.confirmed_by,
      .confirmed_at = device.confirmed_at,
      .awaiting_confirmation = !device.revoked && !device.confirmed_type,
      .platform = device.platform,
      .app_version = device.app_version,
      .suggested_type = suggest_device_type(device.platform, device.claimed_type),
      .last_seen_at = device.last_seen_at,
      .online = device.online,
      .pending_at_terminal =
          device.pending
              ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(*device.pending, 0)))
              : std::nullopt,
      .revoked = device.revoked,
  };
}

Result<void> require_outlet_hub(const RestaurantService& service) {
  // The role is read from the database on each call, so a till that has just become the hub, or
  // stopped being it, is judged by its present role.
  TRY_ASSIGN(const pos::DeviceRole role,
             job_result(service.app().db_task([](pos::Connection& db) -> Result<pos::DeviceRole> {
               auto role = pos::load_device_role(db);
               if (!role) return std::unexpected(RestaurantError::from_core(role.error()));
               return *role;
             })));
  if (role != pos::DeviceRole::hub) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, "This device is not the outlet hub: devices pair with the hub till"));
  }
  return {};
}

Result<std::vector<PairedDeviceView>> paired_devices(const RestaurantService& service) {
  // With the manager check first, a caller who fails both checks gets the manager's refusal.
  TRY(require_settings_manager(service));
  TRY(require_outlet_hub(service));
  auto devices = pos::paired_devices(service.app());
  if (!devices) return std::unexpected(RestaurantError::from_core(devices.error()));
  return device_views(*devices);
}

Result<PairedDeviceView> confirm_device(const RestaurantService& service, std::string_view terminal_id,
                                        std::string_view device_type) {
  // The actor is kept, not just checked, because the audit row and the log line both name the
  // approving manager.
  TRY_ASSIGN(const ManagerEntry actor, settings_actor(service));
  TRY(require_outlet_hub(service));
  auto confirmed = pos::confirm_terminal(service.app(), terminal_id, device_type);
  if (!confirmed) return std::unexpected(device_error(confirmed.error()));
  // The device is confirmed whatever becomes of this second audit row.
  auto audited = service.app().db_task([&](pos::Connection& db) {
    pos::JsonValue detail = pos::JsonValue::object();
    detail.set("device_type", device_type);
    detail.set("approved_by", actor.user);
    return pos::insert_audit_event(db, "device_confirmed", "Branch Terminal", terminal_id, detail, actor.user,
                                   service.clock().now());
  });
  // Only a warning, since returning an error here would tell the screen that a confirmed device
  // was not confirmed.
  if (!audited) pos::log_warn(fmt::format("device confirmation not audited: {}", audited.error().message));
  pos::log_info("paired device confirmed",
                {{"terminal", terminal_id}, {"device_type", device_type}, {"by", actor.user}});
  return paired_device_view(*confirmed);
}

Result<std::vector<PairedDeviceView>> rename_device(const RestaurantService& service, std::string_view terminal_id,
                                                    std::string_view name) {
  TRY_ASSIGN(const ManagerEntry actor, settings_actor(service));
  TRY(require_outlet_hub(service));
  // A refused name ends the call before the device row is looked at; from here on the cleaned name
  // is the one stored and audited.
  TRY_ASSIGN(const std::string cleaned, clean_device_name(name));
  // Taken once, so that the renamed row and its audit row get the same instant.
  const pos::Instant now = service.clock().now();
  TRY(job_result(service.app().db_task([&](pos::Connection& db) -> Result<void> {
    // The row is read ahead of the rename for two reasons: a missing and a revoked device are both
    // refused as gone, and the old name is needed as "from" in the audit.
    auto row = pos::get_hub_terminal(db, terminal_id);
    if (!row) return std::unexpected(RestaurantError::from_core(row.error()));
    if (!*row || (*row)->revoked) return std::unexpected(RestaurantError(ErrorCode::not_found, kDeviceGone));
    auto renamed = pos::sqlite_guarded([&]() -> pos::Result<void> {
      // An immediate transaction takes SQLite's write lock at the start, not at the first write. A
      // step that fails returns before commit, so a new name does not stand without its audit row.
      pos::Transaction transaction(db, pos::TransactionKind::immediate);
      TRY(pos::rename_hub_terminal(db, terminal_id, cleaned, now));
      pos::JsonValue detail = pos::JsonValue::object();
      detail.set("from", (*row)->name);
      detail.set("to", cleaned);
      TRY(pos::insert_audit_event(db, "device_renamed", "Branch Terminal", terminal_id, detail, actor.user, now));
      transaction.commit();
      return {};
    });
    if (!renamed) return std::unexpected(RestaurantError::from_core(renamed.error()));
    return {};
  })));
  // The rename is committed by now, so an error from this listing does not mean that the name was
  // left unchanged.
  return paired_devices(service);
}

Result<std::vector<PairedDeviceView>> revoke_device(const RestaurantService& service, std::string_view terminal_id) {
  TRY_ASSIGN(const ManagerEntry actor, settings_actor(service));
  TRY(require_outlet_hub(service));
  // The core carries out the removal, and its not_found is reworded by device_error as in
  // confirm_device.
  auto revoked = pos::revoke_terminal(service.app(), terminal_id);
  if (!revoked) return std::unexpected(device_error(revoked.error()));
  pos::log_info("paired device revoked", {{"terminal", terminal_id}, {"by", actor.user}});
  return paired_devices(service);
}

}  // namespace restaurant
