#pragma once

// Where this device stands towards its branch hub, as the hub's services
// compute it; the facade's context carries it. The hub sits above the facade
// and implements the source.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

class PosApp;

// The branch master's own service.
struct HubService {
  bool listening = false;
  std::vector<std::string> addresses{};  // empty when not listening
  std::uint16_t port = 0;
  std::string fingerprint{};  // display form; empty before the hub has a certificate
  std::uint32_t devices = 0;
  std::uint32_t devices_online = 0;

  bool operator==(const HubService&) const = default;
};

// A terminal's link to its master.
struct HubLink {
  std::string name{};
  std::string address{};
  bool online = false;
  std::optional<std::string> last_contact_at{};
  bool revoked = false;  // the master removed this device

  bool operator==(const HubLink&) const = default;
};

struct HubStatus {
  DeviceRole role = DeviceRole::standalone;
  std::optional<HubService> service{};  // a hub's alone
  std::optional<HubLink> link{};        // a terminal's alone

  bool operator==(const HubStatus&) const = default;
};

class HubStatusSource {
 public:
  virtual ~HubStatusSource() = default;
  virtual Result<HubStatus> load_hub_status(PosApp& app) = 0;
};

}  // namespace pos
