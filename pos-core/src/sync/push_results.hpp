#pragma once

// What a pushed group's answers do to its events and their documents: done
// with the back office's name, done while the hub still holds it, retried
// later, blocked for a person, or refused and voided. Everything runs on the
// caller's connection inside its database job.

#include <optional>
#include <span>
#include <string_view>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/app/runtime/backoff.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/erp/push_result.hpp"
#include "pos-core/src/records/sync_state.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

// The leased events of one group and the owner that leased them.
struct LeasedGroup {
  std::span<const OutboxEvent> events;
  std::string_view lease_owner;
};

// In one transaction: each result matched to its event (by id, or by
// position when it names none; the first to reach an event wins), then each
// event's outcome under a savepoint of its own. An outcome that cannot be
// written blocks its event with "local_apply" and the rest go on. Fails only
// when the transaction or that fallback fails; then nothing is stored.
Result<void> record_push_results(Connection& connection, const Registry& registry, const LeasedGroup& group,
                                 std::span<const PushResult> results, Instant answered_at,
                                 const BackoffAdjuster& backoff);

// Back to retry after a server result: due after the adjusted delay of its
// next attempt, the attempt counted, HTTP status 200; its document in error
// with `text`.
Result<void> retry_after_result(Connection& connection, const Registry& registry, const OutboxEvent& event,
                                std::string_view lease_owner, std::string_view code, std::string_view text,
                                Instant answered_at, const BackoffAdjuster& backoff);

// The document's state follows its event: through its kind's handler on this
// device, through the branch records for an event the hub holds for a
// terminal. A kind without a handler changes nothing.
Result<void> mark_document_sync_state(Connection& connection, const Registry& registry, const OutboxEvent& event,
                                      SyncState state, std::optional<std::string_view> text, Instant now);

}  // namespace pos
