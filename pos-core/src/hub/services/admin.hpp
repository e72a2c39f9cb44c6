#pragma once

// The branch master's own view of its paired devices, for its managers: the
// listing with who is online and who waits for a confirmation, the short
// list, and removing a device. Blocking; each step one database job.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"

namespace pos {

struct PairedDevice {
  std::optional<std::int64_t> pending;
  std::string terminal_id;
  std::string name;
  std::string device_id;
  std::optional<std::string> device_short;
  std::optional<std::string> last_seen_at;
  std::optional<std::string> claimed_type;
  std::optional<std::string> confirmed_type;
  std::optional<std::string> confirmed_by;
  std::optional<std::string> confirmed_at;
  std::optional<std::string> platform;
  std::optional<std::string> app_version;
  bool online = false;
  bool revoked = false;
  bool awaiting_confirmation = false;

  bool operator==(const PairedDevice&) const = default;
};

struct HubTerminalSummary {
  std::optional<std::int64_t> pending;
  std::string terminal_id;
  std::string name;
  std::optional<std::string> device_short;
  std::optional<std::string> last_seen_at;
  bool online = false;
  bool revoked = false;

  bool operator==(const HubTerminalSummary&) const = default;
};

// Live devices first by name ignoring ASCII case, then pairing time; online
// when seen within the last 120 seconds and not revoked.
Result<std::vector<PairedDevice>> paired_devices(PosApp& app);
Result<std::vector<HubTerminalSummary>> hub_terminals(PosApp& app);

// Revokes the terminal and audits "terminal_revoked" in one transaction; not
// found "Terminal not found or already revoked" the second time. The short
// list afterwards.
Result<std::vector<HubTerminalSummary>> revoke_terminal(PosApp& app, std::string_view terminal_id);

// A manager confirms what kind of device a live terminal is: the profile's
// rule first, then, unless the back office registered it as that kind
// already, the device registered again (and its kept bootstrap refreshed
// where the hub keeps one per terminal), then the row and "terminal_confirmed"
// in one transaction. The terminal's listing entry after.
Result<PairedDevice> confirm_terminal(PosApp& app, std::string_view terminal_id, std::string_view device_type);

}  // namespace pos
