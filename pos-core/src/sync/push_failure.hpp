#pragma once

// A push request that failed as a whole: its group's events back to retry,
// and the failure in the sync status.

#include <cstdint>
#include <optional>
#include <span>

#include "pos-core/src/app/runtime/backoff.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

class PosApp;

// The HTTP status stored with the failure: auth, server and frappe their
// own, rate_limited 429, rekey_required 403, the others none.
std::optional<std::uint16_t> erp_error_http_status(const ErpError& error);

// Why a group's request failed: the server's or the link's failure, or this
// process stopping its sync while the request was out.
enum class PushFailureCause : std::uint8_t { answer, stopped };

// In one transaction, every event of the group back to retry with the
// error's code, status and text: a refused authorisation or a stopped sync
// due now and not counted, any other failure after the adjusted delay of its
// next attempt (a rate limit's retry-after, at most 300 s, when longer) and
// counted. Only events `lease_owner` holds move. The first failing write
// stores nothing.
Result<void> mark_push_failed(Connection& connection, std::span<const OutboxEvent> events, std::string_view lease_owner,
                              const ErpError& error, Instant now, const BackoffAdjuster& backoff,
                              PushFailureCause cause = PushFailureCause::answer);

// A failed back-office call in the sync status: offline and timeout take the
// link offline and stop the sync `Offline`; a refused authorisation stops it
// `NeedsAttention` and raises auth refused; a rate limit keeps its deadline
// (60 s when not given, at most 300 s) and stops it `Backoff`, as does every
// other failure. Nothing while this thread's sync is being stopped: the
// failure is then the stop's own.
void record_erp_failure(PosApp& app, const ErpError& error);

}  // namespace pos
