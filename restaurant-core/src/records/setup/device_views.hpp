#pragma once

// The devices paired with this outlet hub as the devices screen lists them,
// and a fresh pairing code for a new one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/device.hpp"

namespace restaurant {

struct PairedDeviceView {
  std::string terminal_id;
  std::string name;
  std::optional<std::string> device_short;
  std::optional<std::string> device_type;   // as a manager confirmed it
  std::optional<std::string> claimed_type;  // as the device said it was
  std::optional<std::string> confirmed_by;
  std::optional<std::string> confirmed_at;
  bool awaiting_confirmation = false;
  std::optional<std::string> platform;
  std::optional<std::string> app_version;
  std::string suggested_type;
  std::optional<std::string> last_seen_at;
  bool online = false;
  std::optional<std::uint64_t> pending_at_terminal;
  bool revoked = false;
};

struct PairingCodeView {
  std::string code;
  std::string expires_at;  // UTC
  std::vector<std::string> addresses;
  std::string fingerprint;
};

// How this till stands as the outlet hub or towards it, for the settings
// screen.
struct OutletHubService {
  bool listening = false;
  std::vector<std::string> addresses;  // empty while not listening
  std::uint16_t port = 0;
  std::string fingerprint;  // display form; empty without stored settings
  std::uint32_t devices = 0;
  std::uint32_t devices_online = 0;
};

struct OutletHubLink {
  std::string name;
  std::string address;
  std::optional<std::string> fingerprint;  // display form
  bool online = false;
  std::optional<std::string> last_contact_at;
  bool revoked = false;
};

struct OutletHubView {
  pos::DeviceRole role = pos::DeviceRole::standalone;
  std::optional<OutletHubService> service;  // a hub's alone
  std::optional<OutletHubLink> hub;         // a terminal's alone
  std::uint64_t pending = 0;
  std::uint64_t blocked = 0;
};

// "role", "service", "hub", "pending", "blocked", in that order; the parts
// in their fields' order.
pos::JsonValue outlet_hub_json(const OutletHubView& view);

// "terminalId" ... "revoked", in that order.
pos::JsonValue paired_device_json(const PairedDeviceView& device);
pos::JsonValue paired_devices_json(const std::vector<PairedDeviceView>& devices);
// "code", "expiresAt", "addresses", "fingerprint", in that order.
pos::JsonValue pairing_code_json(const PairingCodeView& code);

}  // namespace restaurant
