/*
 * Turns the device, pairing code and hub views into JSON for the settings and devices screens. The
 * functions only copy what the views hold: they derive no value and check none, so the view must
 * be complete before it gets here. An optional field still gets its key, with null standing for no
 * value, so a reader finds the same keys in each object of a kind.
 */
#include "restaurant-core/src/records/setup/device_views.hpp"

#include <utility>

#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

pos::JsonValue paired_device_json(const PairedDeviceView& device) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("terminalId", device.terminal_id);
  out.set("name", device.name);
  out.set("deviceShort", pos::json_or_null(device.device_short));
  out.set("deviceType", pos::json_or_null(device.device_type));
  out.set("claimedType", pos::json_or_null(device.claimed_type));
  out.set("confirmedBy", pos::json_or_null(device.confirmed_by));
  out.set("confirmedAt", pos::json_or_null(device.confirmed_at));
  out.set("awaitingConfirmation", device.awaiting_confirmation);
  out.set("platform", pos::json_or_null(device.platform));
  out.set("appVersion", pos::json_or_null(device.app_version));
  out.set("suggestedType", device.suggested_type);
  out.set("lastSeenAt", pos::json_or_null(device.last_seen_at));
  out.set("online", device.online);
  out.set("pendingAtTerminal", pos::json_or_null(device.pending_at_terminal));
  out.set("revoked", device.revoked);
  return out;
}

pos::JsonValue paired_devices_json(const std::vector<PairedDeviceView>& devices) {
  return pos::list_json(devices, paired_device_json);
}

pos::JsonValue pairing_code_json(const PairingCodeView& code) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("code", code.code);
  out.set("expiresAt", code.expires_at);
  out.set("addresses", pos::texts_json(code.addresses));
  out.set("fingerprint", code.fingerprint);
  return out;
}

pos::JsonValue outlet_hub_json(const OutletHubView& view) {
  // The role's numeric value is the index, so the names must stand in the order of
  // pos::DeviceRole's values. A role added there needs its name here too, or the lookup reads past
  // the end of the array.
  static constexpr std::string_view kRoles[] = {"standalone", "hub", "terminal"};
  pos::JsonValue out = pos::JsonValue::object();
  out.set("role", kRoles[static_cast<std::size_t>(view.role)]);
  // Becomes an object only when the view has a service; the "service" key is set below in either
  // case, which keeps the key order fixed. The hub part works the same way.
  pos::JsonValue service;
  if (view.service) {
    const OutletHubService& s = *view.service;
    service = pos::JsonValue::object();
    service.set("listening", s.listening);
    service.set("addresses", pos::texts_json(s.addresses));
    // Widened to 64 bits, which holds each 16-bit port and 32-bit device count unchanged.
    service.set("port", static_cast<std::uint64_t>(s.port));
    service.set("fingerprint", s.fingerprint);
    service.set("devices", static_cast<std::uint64_t>(s.devices));
    service.set("devicesOnline", static_cast<std::uint64_t>(s.devices_online));
  }
  out.set("service", std::move(service));
  pos::JsonValue hub;
  if (view.hub) {
    const OutletHubLink& h = *view.hub;
    hub = pos::JsonValue::object();
    hub.set("name", h.name);
    hub.set("address", h.address);
    hub.set("fingerprint", pos::json_or_null(h.fingerprint));
    hub.set("online", h.online);
    hub.set("lastContactAt", pos::json_or_null(h.last_contact_at));
    hub.set("revoked", h.revoked);
  }
  out.set("hub", std::move(hub));
  out.set("pending", view.pending);
  out.set("blocked", view.blocked);
  return out;
}

}  // namespace restaurant
