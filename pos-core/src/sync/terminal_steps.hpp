#pragma once

// What a terminal of a branch hub does with its hub between the push and the
// pull of a sync pass: the heartbeat with the number of changes it still has
// to send, the branch's device list from the answer, and the results of the
// documents that still wait at the hub, asked in chunks.

#include <cstddef>
#include <string_view>

#include "pos-core/src/erp/client.hpp"

namespace pos {

class PosApp;

inline constexpr std::string_view kHeartbeatMethod = "hub.heartbeat";
inline constexpr std::string_view kHubDocStatusMethod = "hub.invoice_status";
inline constexpr std::size_t kHubStatusChunk = 50;

// True when the pass must stop, the reason then being in the sync status:
// the hub unreachable, timed out or refusing authorisation, or the waiting
// documents not listed or their statuses not applied. Any other refusal of
// the hub is logged and the terminal goes on.
bool run_terminal_steps(PosApp& app, const ErpClient& client);

}  // namespace pos
