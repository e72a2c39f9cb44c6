#pragma once

// Delivery of outbox events: their states, failures and retries, and the one
// sync lease. The functions taking a connection run on the caller's and open
// no transaction; each `_job` runs as a job of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// Where an event stands on its way out. `done` is final: delivered, recorded
// as delivered, or dismissed.
enum class OutboxState : std::uint8_t { pending, leased, retry, blocked, done };

std::string_view outbox_state_text(OutboxState state);

// Exactly one of the five texts; anything else reads as pending.
OutboxState outbox_state_from_stored(std::string_view text);

// Why an attempt failed, borrowed by the failure statements.
struct OutboxFailure {
  std::string_view code;
  std::string_view text;
  std::optional<std::uint16_t> http_status;
};

// What `outbox_event_by_id` reads of an event.
struct OutboxEventSummary {
  std::string aggregate_type;
  std::string aggregate_local_id;
  OutboxState state = OutboxState::pending;
  std::optional<std::string> origin_device_id;

  bool operator==(const OutboxEventSummary&) const = default;
};

// Length of the sync lease a sync run takes.
inline constexpr std::int64_t SYNC_LEASE_SECS = 120;

// The failure statements move an event only while it is the caller's: with a
// `lease_owner` (the push) only an event that owner holds leased, without one
// only a waiting (pending or retry) event. A done event never moves, and an
// id that matches nothing changes nothing.

// Back to retry at `next_attempt_at`, the lease cleared; the attempt counts
// when `count_attempt`.
Result<void> outbox_mark_retry(Connection& connection, std::string_view event_id,
                               std::optional<std::string_view> lease_owner, Instant next_attempt_at, bool count_attempt,
                               const OutboxFailure& failure, Instant now);

// Whether `owner` still holds the event leased.
Result<bool> outbox_event_leased_by(Connection& connection, std::string_view event_id, std::string_view owner);

// Delivered, or refused and voided: done at `now`, lease and next attempt
// cleared, one more attempt, HTTP status 200. With `erp_name` the back
// office's name is kept; with `refusal` its code and text stay on the event,
// otherwise the last error is cleared.
Result<void> outbox_mark_done(Connection& connection, std::string_view event_id,
                              std::optional<std::string_view> lease_owner, std::optional<std::string_view> erp_name,
                              const std::optional<OutboxFailure>& refusal, Instant now);

// Refused for good: blocked, lease and next attempt cleared, one more attempt.
Result<void> outbox_mark_blocked(Connection& connection, std::string_view event_id,
                                 std::optional<std::string_view> lease_owner, const OutboxFailure& failure,
                                 Instant now);

// Given up by a person: done with code 'dismissed' and `text`. Attempts and
// the last HTTP status stay; an event already done is left as it is.
Result<void> dismiss_outbox_event(Connection& connection, std::string_view event_id, std::string_view text,
                                  Instant now);

// Makes the aggregate's waiting events, and the events they depend on, due
// at `at` unless they are due earlier. Returns the rows changed.
Result<std::int64_t> hurry_outbox_events(Connection& connection, std::string_view aggregate_type,
                                         std::string_view aggregate_local_id, Instant at);

// Leased events whose lease has no end or has run out go back to retry, due
// now. Returns the rows changed.
Result<std::int64_t> reclaim_expired_leases(Connection& connection, Instant now);

Result<std::optional<OutboxEventSummary>> outbox_event_by_id(Connection& connection, std::string_view event_id);

// A person's "try again": a pending, retry or blocked event becomes retry, due
// now, keeping its attempts and last error; leased and done events stay.
// Returns the event as read before; "Sync event not found" when unknown.
Result<OutboxEventSummary> mark_outbox_retry_now(Connection& connection, std::string_view event_id, Instant now);

// Takes the one sync lease until `lease_until` when it is free, has run out
// or is already the owner's (then renewed). True when it is now the owner's.
Result<bool> acquire_sync_lease(Connection& connection, std::string_view owner, Instant lease_until, Instant now);

// Frees the lease if `owner` holds it; anyone else's call changes nothing.
Result<void> release_sync_lease(Connection& connection, std::string_view owner);

// Takes the lease for SYNC_LEASE_SECS and, when taken, reclaims the events
// an earlier run left leased past their lease.
Result<bool> take_sync_lease_job(Database& database, std::string_view owner, Instant now);

Result<void> release_sync_lease_job(Database& database, std::string_view owner);

// The earliest scheduled attempt among waiting events; events due at once
// (no time) do not count.
Result<std::optional<std::string>> next_outbox_due_job(Database& database);

}  // namespace pos
