#pragma once

// One sync pass: the outlet profile fetched, checked and cached (the till's
// key traded for a device key when the server asks), the server's
// capabilities once per process, the outbox pushed, a terminal's hub steps,
// every registered entity pulled, the cashier re-checked and the e-invoicing
// statuses asked for. Steps run one after another on the calling thread.

#include <chrono>
#include <stop_token>
#include <string_view>

#include "pos-core/src/erp/client.hpp"

namespace pos {

class PosApp;
class Session;

// After a failed trade of a user's key, the next try waits this long.
inline constexpr std::chrono::seconds kRekeyRetryAfterFailure{3600};

// True when the pass stopped early, its reason then in the sync status;
// false when it ran to its end (idle, with the last sync time). `session`
// (null: none) seals pulled PIN hashes and is re-checked after the pull. A
// stop request ends the pass before its next step.
bool run_sync_pass(PosApp& app, ErpClient client, std::string_view device_id, Session* session, std::stop_token stop);

}  // namespace pos
