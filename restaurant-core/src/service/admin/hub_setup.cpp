/*
 * Moves a till between its roles in the outlet: making it the hub or ending that, issuing codes
 * for other devices, and joining, repairing or leaving a hub as a terminal. Where a manager is
 * needed, the actor is settled first, then the role or state, then the core makes its change, and
 * the audit, the log and a fresh view follow. Pairing, repairing and unpairing hold the setup lock
 * around the core's step and release it before the status is read. After a change in the core, a
 * failed audit or status refresh is logged and does not turn the answer into an error.
 */
#include "restaurant-core/src/service/admin/hub_setup.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "pos-core/src/app/services/device_reset.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/client/terminal.hpp"
#include "pos-core/src/hub/enable.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/hub/services/pairing.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "restaurant-core/src/records/setup/device_name.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/src/service/setup/till_reset.hpp"

namespace restaurant {

namespace {

// The role stored on the device row.
Result<pos::DeviceRole> device_role(const RestaurantService& service) {
  return from_core(service.app().db_task([](pos::Connection& db) { return pos::load_device_role(db); }));
}

constexpr std::string_view kNotTheHub = "This device is not the outlet hub: devices pair with the hub till";

// Reads the stored role anew on each call, so the answer follows a till that has just been made
// the hub or ceased to be it.
Result<void> require_outlet_hub(const RestaurantService& service) {
  TRY_ASSIGN(const pos::DeviceRole role, device_role(service));
  if (role != pos::DeviceRole::hub) return std::unexpected(RestaurantError(ErrorCode::validation, kNotTheHub));
  return {};
}

// The restaurant's own audit row of a hub change; after the core's change is
// committed its failure is only logged.
void record_hub_audit(const RestaurantService& service, std::string_view event, std::string_view entity_id,
                      const pos::JsonValue& detail, std::string_view actor) {
  // Read before the job is queued, so the row carries the time of the change and not the time at
  // which the database got to it.
  const pos::Instant now = service.clock().now();
  const auto written = service.app().db_task([&](pos::Connection& db) {
    return pos::insert_audit_event(db, event, "Branch Terminal", entity_id, detail, actor, now);
  });
  if (!written) pos::log_warn(fmt::format("{} not audited: {}", event, written.error().message));
}

// Calls setup_status and drops the view it returns. A failure is only logged, because the hub
// change before it has already been made.
void refresh_setup_status(const RestaurantService& service) {
  if (auto status = service.setup_status(); !status) {
    pos::log_warn(fmt::format("setup status not refreshed: {}", status.error().message));
  }
}

// Takes the code by value so that its texts and addresses can be moved into the view.
PairingCodeView code_view(pos::IssuedPairingCode code) {
  return PairingCodeView{.code = std::move(code.code),
                         .expires_at = std::move(code.expires_at),
                         .addresses = std::move(code.addresses),
                         .fingerprint = std::move(code.fingerprint)};
}

// The signed-in cashier, when PINs lock the till; a locked till fails.
Result<std::optional<std::string>> require_unlocked_till(const RestaurantService& service) {
  pos::PosApp& app = service.app();
  // Without a configured session there is no PIN lock to pass: the call succeeds with no user.
  // Callers must therefore read an absent user as "nobody known", not as "locked", which comes
  // back as an error.
  if (const auto& session = app.config().session) return from_core(session->require_unlocked(app));
  return std::optional<std::string>();
}

}  // namespace

Result<OutletHubView> outlet_hub_view(const RestaurantService& service) {
  // One loaded context feeds the whole view, so the role, the service, the link and the sync
  // counts belong to the same reading.
  TRY_ASSIGN(const pos::CoreContext context, from_core(service.app().load_context()));
  // Asking for the view also updates the link state that the service object keeps.
  service.store_hub_link_state(context.hub_status);
  const pos::HubStatus& status = context.hub_status;
  OutletHubView view;
  view.role = status.role;
  if (status.service) {
    const pos::HubService& s = *status.service;
    view.service = OutletHubService{.listening = s.listening,
                                    .addresses = s.addresses,
                                    .port = s.port,
                                    .fingerprint = s.fingerprint,
                                    .devices = s.devices,
                                    .devices_online = s.devices_online};
  }
  if (status.link) {
    const pos::HubLink& l = *status.link;
    std::optional<std::string> fingerprint;
    // The fingerprint comes from the device row, not from the link status. A missing or blank one
    // leaves the field absent, so the screen does not get an empty fingerprint to show.
    if (context.device && context.device->hub_fingerprint && !pos::is_blank(*context.device->hub_fingerprint)) {
      fingerprint = pos::fingerprint_display(*context.device->hub_fingerprint);
    }
    view.hub = OutletHubLink{.name = l.name,
                             .address = l.address,
                             .fingerprint = std::move(fingerprint),
                             .online = l.online,
                             .last_contact_at = l.last_contact_at,
                             .revoked = l.revoked};
  }
  view.pending = context.sync_status.pending;
  view.blocked = context.sync_status.blocked;
  return view;
}

Result<OutletHubView> hub_enable(const RestaurantService& service, std::optional<std::uint16_t> port) {
  TRY_ASSIGN(const ManagerEntry actor, settings_actor(service));
  TRY_ASSIGN(const pos::DeviceRole role, device_role(service));
  // Only a terminal is turned away here; a till that is already the hub goes on to pos::hub_enable
  // like any other.
  if (role == pos::DeviceRole::terminal) {
    return std::unexpected(RestaurantError(
        ErrorCode::validation, "This till is paired with the outlet hub; unpair it before making it the hub"));
  }
  const std::shared_ptr<pos::PosApp> app = service.shared_app();
  TRY(from_core(pos::hub_enable(app, pos::configured_hub_options(*app, port))));
  pos::JsonValue detail = pos::JsonValue::object();
  // Records the port that was asked for, not the one the options settled on: a request for 9000 is
  // written as 9000, a request without a port as null.
  detail.set("port", port ? pos::JsonValue(*port) : pos::JsonValue());
  // Written only after the core's step has succeeded, so a refused attempt leaves no
  // "outlet_hub_enabled" row.
  record_hub_audit(service, "outlet_hub_enabled", "1", detail, actor.user);
  pos::log_info("this till is now the outlet hub", {{"by", actor.user}});
  refresh_setup_status(service);
  return outlet_hub_view(service);
}

Result<void> hub_disable(const RestaurantService& service) {
  TRY_ASSIGN(const ManagerEntry actor, settings_actor(service));
  TRY(require_outlet_hub(service));
  // The manager's right alone is not enough: where PINs lock the till, it must also be unlocked.
  // The signed-in cashier goes to the core, while the audit row below names the manager, and the
  // two may differ.
  TRY_ASSIGN(std::optional<std::string> signed_in, require_unlocked_till(service));
  TRY(from_core(pos::hub_disable(service.shared_app(), std::move(signed_in), service.clock().now())));
  record_hub_audit(service, "outlet_hub_disabled", "1", pos::JsonValue::object(), actor.user);
  pos::log_info("this till is no longer the outlet hub", {{"by", actor.user}});
  refresh_setup_status(service);
  return {};
}

Result<PairingCodeView> device_pairing_code(const RestaurantService& service) {
  TRY(settings_actor(service));
  TRY(require_outlet_hub(service));
  // No terminal id is given, so this code is not tied to a known device; device_repair_code passes
  // one.
  TRY_ASSIGN(pos::IssuedPairingCode code, from_core(pos::create_pairing_code(service.app(), std::nullopt)));
  return code_view(std::move(code));
}

Result<PairingCodeView> device_repair_code(const RestaurantService& service, std::string_view terminal_id) {
  TRY_ASSIGN(const ManagerEntry actor, settings_actor(service));
  TRY(require_outlet_hub(service));
  // Two results are nested here. The outer one carries failures of the database and the core, the
  // inner one a refusal in the restaurant's own terms, so a refused repair is a job that succeeded
  // and holds an error. TRY inside the lambda returns through the outer one, which is why refusals
  // are built explicitly.
  TRY_ASSIGN(
      const pos::HubTerminal row,
      job_result(service.app().db_task([&](pos::Connection& db) -> pos::Result<Result<pos::HubTerminal>> {
        // Looked up ahead of the repair check so that an unknown device answers not_found, while a
        // known one that may not be repaired answers validation with the core's reason.
        TRY_ASSIGN(const auto found, pos::get_hub_terminal(db, terminal_id));
        if (!found)
          return Result<pos::HubTerminal>(std::unexpected(RestaurantError(ErrorCode::not_found, "Device not found")));
        TRY_ASSIGN(pos::RepairCheck check, pos::check_terminal_repairable(db, terminal_id));
        if (const auto* refused = std::get_if<pos::RepairRefusal>(&check)) {
          return Result<pos::HubTerminal>(std::unexpected(RestaurantError(ErrorCode::validation, refused->text)));
        }
        return Result<pos::HubTerminal>(std::get<pos::HubTerminal>(std::move(check)));
      })));
  TRY_ASSIGN(const std::string cleaned, from_core(pos::clean_identifier(terminal_id, "terminal id")));
  TRY_ASSIGN(pos::IssuedPairingCode code, from_core(pos::create_pairing_code(service.app(), cleaned)));
  pos::JsonValue detail = pos::JsonValue::object();
  // The row read above supplies the device's identity for the audit, as the new code itself says
  // nothing of it.
  detail.set("device_id", row.device_id);
  detail.set("device_short", pos::json_or_null(row.device_short));
  record_hub_audit(service, "device_repair_code", terminal_id, detail, actor.user);
  pos::log_info("repair code for a removed device", {{"terminal", terminal_id}, {"by", actor.user}});
  return code_view(std::move(code));
}

Result<SetupStatusView> pair_with_hub(const RestaurantService& service, std::string_view address, std::string_view code,
                                      std::string_view fingerprint, std::string_view device_name) {
  // Checked before the lock is taken, so a bad name is refused without holding up other setup work
  // or starting the pairing.
  TRY_ASSIGN(const std::string name, clean_device_name(device_name));
  {
    // `setup` is never read; it holds the lock until the block closes. The inner block must stay,
    // or the wake-up and the status below would run with the lock still held.
    TRY_ASSIGN(const auto setup, from_core(take_setup_lock(service.app())));
    TRY(from_core(pos::pair_with_hub(service.app(), address, code, fingerprint, name)));
  }
  // Reached only when pairing succeeded; a failed attempt returns above and does not wake the
  // sync.
  service.events().wake_sync();
  return service.setup_status();
}

Result<SetupStatusView> repair_hub_link(const RestaurantService& service, std::string_view code) {
  {
    // The same lock as for pairing, so that a repair and a pairing cannot change the stored link
    // at the same time.
    TRY_ASSIGN(const auto setup, from_core(take_setup_lock(service.app())));
    TRY(from_core(pos::repair_hub_link(service.app(), code)));
  }
  return service.setup_status();
}

Result<SetupStatusView> unpair_from_hub(const RestaurantService& service) {
  // Read before the setup is cleared and kept as a value, because the log line after the clearing
  // still names the manager.
  TRY_ASSIGN(const ManagerEntry actor, settings_actor(service));
  pos::PosApp& app = service.app();
  {
    TRY_ASSIGN(const auto setup, from_core(take_setup_lock(app)));
    // The stored link and whether the till may be cleared, read at once.
    struct Leaving {
      std::optional<pos::DeviceProfile> device;
      // Kept as a result and not returned at once, which fixes the order of refusals: a till that
      // is not paired hears that first, then a locked one, and only then one that may not be
      // cleared.
      pos::Result<void> clearable;
    };
    // Both answers come from one database job, so the profile and the clearing check describe the
    // same moment.
    TRY_ASSIGN(const Leaving leaving, from_core(app.db_task([](pos::Connection& db) -> pos::Result<Leaving> {
                 TRY_ASSIGN(std::optional<pos::DeviceProfile> device, pos::load_device_profile(db));
                 return Leaving{.device = std::move(device), .clearable = pos::check_setup_clearable(db, true)};
               })));
    if (!leaving.device || leaving.device->role != pos::DeviceRole::terminal) {
      return std::unexpected(RestaurantError(ErrorCode::validation, "This till is not paired with a branch master"));
    }
    TRY(require_unlocked_till(service));
    TRY(from_core(leaving.clearable));
    // Comes after the last refusal, so the hub does not hear of an unpairing that was then turned
    // down, and before the clearing, from the profile read earlier. No answer is looked at, so the
    // till goes on to clear itself whatever the hub says.
    pos::tell_hub_unpaired(app, *leaving.device);
    // The restaurant's own setup is cleared in the same transaction.
    TRY(from_core(app.clear_setup(true)));
  }
  pos::log_info("unpaired from the outlet hub", {{"by", actor.user}});
  // Forgets the unlocked user before the status is read, so that the new status is not built for
  // someone who unlocked the setup that is now gone.
  service.clear_unlocked_user();
  return service.setup_status();
}

Result<SetupStatusView> reset_to_pair(const RestaurantService& service) {
  // As in unpair_from_hub, the manager is settled while the old setup still exists, and the log
  // line uses that copy afterwards.
  TRY_ASSIGN(const ManagerEntry actor, settings_actor(service));
  // The core refuses the hub and a terminal itself.
  TRY(from_core(reset_till_setup(service.app())));
  pos::log_info("reset to pair with the outlet hub", {{"by", actor.user}});
  service.clear_unlocked_user();
  return service.setup_status();
}

}  // namespace restaurant
