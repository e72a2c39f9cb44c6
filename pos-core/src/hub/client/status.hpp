#pragma once

// Where this device stands towards its branch hub, the branch master's
// description of itself to its tills, and a till's heartbeat. Each read is one
// database job; the last published status keeps its own lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/seams/hub_status.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/device/registration.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"

namespace pos {

inline constexpr std::uint16_t kDefaultHubPort = 8456;

// The running service's addresses; none while it does not run.
std::optional<std::vector<std::string>> running_hub_addresses(const PosApp& app);

// The status of this device as the database and the running service say.
Result<HubStatus> load_hub_status(PosApp& app);

// The oldest last contact of a terminal still online at `now`: 120 s before.
std::string hub_online_cutoff(Instant now);
// Not revoked and heard from at or after the cutoff.
bool hub_terminal_online(const HubTerminal& row, std::string_view cutoff);

// The status source the core's contexts read.
class StoredHubStatus final : public HubStatusSource {
 public:
  Result<HubStatus> load_hub_status(PosApp& app) override { return pos::load_hub_status(app); }
};

// Has the product layer publish the status when it changed (the device
// reset's refresh); nothing without one.
void refresh_hub_status(PosApp& app);

// The branch master's "sync.get_sync_capabilities" answer; not configured
// "This till is not registered yet" before it is registered. Blocking.
Result<JsonValue> hub_capabilities(PosApp& app, std::string_view app_version, Instant now);
// {"name","fingerprint","version"} for "hub.info". Blocking.
Result<JsonValue> hub_information(PosApp& app, std::string_view app_version);

struct TerminalHeartbeat {
  std::int64_t relay_seq = 0;
  std::optional<std::vector<BranchDevice>> devices{};
};

// Stamps the till as seen (a negative pending count stored as 0) and reads
// the relay log's last sequence and, `with_devices`, the branch's devices:
// the master first, then one entry per paired device named by its last row.
// Runs in the caller's job.
Result<TerminalHeartbeat> record_terminal_heartbeat(Connection& connection, std::string_view terminal_id,
                                                    std::optional<std::int64_t> pending, Instant now,
                                                    bool with_devices);

}  // namespace pos
