/*
 * Moves rows of `sync_outbox` between states with single conditional UPDATEs, and guards a sync
 * run with the one row of `sync_lease`. A run takes that lease through `take_sync_lease_job`,
 * which also returns run-out event leases to retry; the events it then leases leave the leased
 * state through a mark function that names the same owner. State is kept as text in the table and
 * as `OutboxState` in memory, and times are written as text and compared as text in SQL. The
 * `event_id` statements are silent when their WHERE matches no row, so a late caller cannot
 * overwrite what happened meanwhile.
 */
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

#include <array>
#include <chrono>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"

namespace pos {

namespace {

// Indexed by the numeric value of `OutboxState`, so the order here must follow the enum: `blocked`
// is 3 and `kStateTexts[3]` is "blocked". The SQL in the outbox files spells the same texts out,
// so renaming one means changing those statements and the stored rows too.
constexpr std::array<std::string_view, 5> kStateTexts = {"pending", "leased", "retry", "blocked", "done"};

}  // namespace

// The index is not range-checked: `state` must be one of the five enumerators.
std::string_view outbox_state_text(OutboxState state) { return kStateTexts[static_cast<std::size_t>(state)]; }

// The position of the match is the enum value, so "retry" found at index 2 becomes
// `OutboxState::retry`. The comparison is exact, case included.
OutboxState outbox_state_from_stored(std::string_view text) {
  for (std::size_t i = 0; i < kStateTexts.size(); ++i) {
    if (kStateTexts[i] == text) return static_cast<OutboxState>(i);
  }
  return OutboxState::pending;
}

// The last WHERE line picks the rule by whether ?8 is null. Without an owner the first arm admits
// pending and retry, and the second cannot match because `lease_owner = NULL` is not true in SQL.
// With an owner only the leased arm can match, so a push whose event was reclaimed or leased by
// another owner changes nothing. The row count is dropped; `outbox_event_leased_by` is the way to
// ask beforehand.
Result<void> outbox_mark_retry(Connection& connection, std::string_view event_id,
                               std::optional<std::string_view> lease_owner, Instant next_attempt_at, bool count_attempt,
                               const OutboxFailure& failure, Instant now) {
  return sqlite_guarded([&] {
    // The flag is bound as 1 or 0 and added: an `attempt_count` of 3 becomes 4 when the attempt
    // counts and stays 3 otherwise, while the failure is recorded either way.
    connection.execute(
        "UPDATE sync_outbox SET state = 'retry', lease_owner = NULL, lease_until = NULL, next_attempt_at = ?1, "
        "attempt_count = attempt_count + ?2, last_http_status = ?3, last_error_code = ?4, last_error_text = ?5, "
        "updated_at = ?6 WHERE event_id = ?7 "
        "AND ((?8 IS NULL AND state IN ('pending', 'retry')) OR (state = 'leased' AND lease_owner = ?8))",
        format_utc_millis(next_attempt_at), std::int64_t{count_attempt ? 1 : 0}, failure.http_status, failure.code,
        failure.text, format_utc_millis(now), event_id, lease_owner);
  });
}

// The null `next_attempt_at` does not make a blocked event due, since the queries that look for
// due events first require pending or retry. Events that depend on this one stay held back too,
// because they wait for its state to be 'done'. It moves again through `mark_outbox_retry_now` or
// `dismiss_outbox_event`.
Result<void> outbox_mark_blocked(Connection& connection, std::string_view event_id,
                                 std::optional<std::string_view> lease_owner, const OutboxFailure& failure,
                                 Instant now) {
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE sync_outbox SET state = 'blocked', lease_owner = NULL, lease_until = NULL, next_attempt_at = NULL, "
        "attempt_count = attempt_count + 1, last_http_status = ?1, last_error_code = ?2, last_error_text = ?3, "
        "updated_at = ?4 WHERE event_id = ?5 "
        "AND ((?6 IS NULL AND state IN ('pending', 'retry')) OR (state = 'leased' AND lease_owner = ?6))",
        failure.http_status, failure.code, failure.text, format_utc_millis(now), event_id, lease_owner);
  });
}

// Makes the same test as the leased arm of the mark statements. `lease_until` is not looked at, so
// a lease that has run out still counts as held until `reclaim_expired_leases` or another
// statement clears it.
Result<bool> outbox_event_leased_by(Connection& connection, std::string_view event_id, std::string_view owner) {
  return sqlite_guarded([&] {
    return connection
        .query_row<std::int64_t>(
            "SELECT 1 FROM sync_outbox WHERE event_id = ?1 AND state = 'leased' AND lease_owner = ?2", event_id, owner)
        .has_value();
  });
}

Result<void> outbox_mark_done(Connection& connection, std::string_view event_id,
                              std::optional<std::string_view> lease_owner, std::optional<std::string_view> erp_name,
                              const std::optional<OutboxFailure>& refusal, Instant now) {
  // Both views borrow from `refusal` and are bound before this function returns. Without a refusal
  // they are null, which is what clears an error left by an earlier attempt. The refusal's own
  // `http_status` is not used here.
  const std::optional<std::string_view> code = refusal ? std::optional(refusal->code) : std::nullopt;
  const std::optional<std::string_view> text = refusal ? std::optional(refusal->text) : std::nullopt;
  return sqlite_guarded([&] {
    // COALESCE keeps a name already stored when `erp_name` is absent, so finishing an event
    // without a name does not erase one. `updated_at` and `done_at` share one parameter and are
    // equal. Reaching 'done' also releases the events that name this one in `depends_on_event_id`.
    connection.execute(
        "UPDATE sync_outbox SET state = 'done', aggregate_erp_name = COALESCE(?1, aggregate_erp_name), "
        "lease_owner = NULL, lease_until = NULL, next_attempt_at = NULL, attempt_count = attempt_count + 1, "
        "last_http_status = 200, last_error_code = ?2, last_error_text = ?3, updated_at = ?4, done_at = ?4 "
        "WHERE event_id = ?5 "
        "AND ((?6 IS NULL AND state IN ('pending', 'retry')) OR (state = 'leased' AND lease_owner = ?6))",
        erp_name, code, text, format_utc_millis(now), event_id, lease_owner);
  });
}

// No owner is asked for, so this ends a leased event as well. Clearing `lease_owner` means that a
// push still working on it finds no row for its own mark afterwards. Events depending on the
// dismissed one become free to go, since they test only for 'done'.
Result<void> dismiss_outbox_event(Connection& connection, std::string_view event_id, std::string_view text,
                                  Instant now) {
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE sync_outbox SET state = 'done', lease_owner = NULL, lease_until = NULL, next_attempt_at = NULL, "
        "last_error_code = 'dismissed', last_error_text = ?1, updated_at = ?2, done_at = ?2 "
        "WHERE event_id = ?3 AND state <> 'done'",
        text, format_utc_millis(now), event_id);
  });
}

// With `at` 10:00, an event due 10:05 moves to 10:00 and one due 09:58 stays. An event without a
// time is given `at`, and from then on `next_outbox_due_job` sees it. The subquery follows
// dependencies one step: if A waits for B and B for C, hurrying A's document reaches A and B, but
// C only when it belongs to the same document.
Result<std::int64_t> hurry_outbox_events(Connection& connection, std::string_view aggregate_type,
                                         std::string_view aggregate_local_id, Instant at) {
  return sqlite_guarded([&] {
    return connection.execute(
        "UPDATE sync_outbox SET next_attempt_at = ?3, updated_at = ?3 "
        "WHERE state IN ('pending', 'retry') AND (next_attempt_at IS NULL OR next_attempt_at > ?3) "
        "AND ((aggregate_type = ?1 AND aggregate_local_id = ?2) OR event_id IN ("
        "SELECT depends_on_event_id FROM sync_outbox "
        "WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 AND depends_on_event_id IS NOT NULL))",
        aggregate_type, aggregate_local_id, format_utc_millis(at));
  });
}

// The end is inclusive: an event leased at 10:00:00 for 120 seconds can be reclaimed from 10:02:00
// on. Attempt count and last error are left alone. Since `lease_owner` is cleared, a later mark by
// the old owner matches nothing.
Result<std::int64_t> reclaim_expired_leases(Connection& connection, Instant now) {
  return sqlite_guarded([&] {
    return connection.execute(
        "UPDATE sync_outbox SET state = 'retry', lease_owner = NULL, lease_until = NULL, next_attempt_at = ?1, "
        "updated_at = ?1 WHERE state = 'leased' AND (lease_until IS NULL OR lease_until <= ?1)",
        format_utc_millis(now));
  });
}

Result<std::optional<OutboxEventSummary>> outbox_event_by_id(Connection& connection, std::string_view event_id) {
  return sqlite_guarded([&]() -> std::optional<OutboxEventSummary> {
    auto row = connection.query_row<std::string, std::string, std::string, std::optional<std::string>>(
        "SELECT aggregate_type, aggregate_local_id, state, origin_device_id FROM sync_outbox WHERE event_id = ?1",
        event_id);
    if (!row) return std::nullopt;
    auto& [aggregate_type, local_id, state, origin_device_id] = *row;
    // The strings are moved out of the local row, which is not read again.
    return OutboxEventSummary{std::move(aggregate_type), std::move(local_id), outbox_state_from_stored(state),
                              std::move(origin_device_id)};
  });
}

Result<OutboxEventSummary> mark_outbox_retry_now(Connection& connection, std::string_view event_id, Instant now) {
  TRY_ASSIGN(auto event, outbox_event_by_id(connection, event_id));
  if (!event) return std::unexpected(CoreError::not_found("Sync event not found"));
  // This test is what keeps leased and done events out, as the UPDATE below matches on the id
  // alone. A blocked event needs the new time as well as the new state, because blocking cleared
  // its `next_attempt_at`.
  if (event->state == OutboxState::pending || event->state == OutboxState::retry ||
      event->state == OutboxState::blocked) {
    TRY(sqlite_guarded([&] {
      connection.execute(
          "UPDATE sync_outbox SET state = 'retry', next_attempt_at = ?1, updated_at = ?1 "
          "WHERE event_id = ?2",
          format_utc_millis(now), event_id);
    }));
  }
  return std::move(*event);
}

// Test and take are one statement, so two callers cannot both find the lease free. If another
// owner's lease ends at 10:02, a call at 10:01 changes no row and gives false; at 10:02 it changes
// one and gives true. The row with id 1 must exist: it is updated here, not inserted, and without
// it the answer is false.
Result<bool> acquire_sync_lease(Connection& connection, std::string_view owner, Instant lease_until, Instant now) {
  return sqlite_guarded([&] {
    return connection.execute(
               "UPDATE sync_lease SET owner = ?1, lease_until = ?2 WHERE id = 1 "
               "AND (owner IS NULL OR owner = ?1 OR lease_until IS NULL OR lease_until <= ?3)",
               owner, format_utc_millis(lease_until), format_utc_millis(now)) == 1;
  });
}

// The owner test matters for a run that finishes late: if its lease ran out and another owner took
// it, the release must not free the new holder's lease. The row itself stays, for the next acquire
// to update.
Result<void> release_sync_lease(Connection& connection, std::string_view owner) {
  return sqlite_guarded([&] {
    connection.execute("UPDATE sync_lease SET owner = NULL, lease_until = NULL WHERE id = 1 AND owner = ?1", owner);
  });
}

Result<bool> take_sync_lease_job(Database& database, std::string_view owner, Instant now) {
  return database.run([&](Connection& connection) -> Result<bool> {
    TRY_ASSIGN(const bool taken,
               acquire_sync_lease(connection, owner, now + std::chrono::seconds(SYNC_LEASE_SECS), now));
    // A caller that did not get the lease leaves the events alone. Event leases have their own
    // end: with the sync lease taken at 10:00 and a batch leased at 10:01, a new owner at 10:02
    // does not get that batch back, as it is leased until 10:03.
    if (taken) TRY(reclaim_expired_leases(connection, now));
    return taken;
  });
}

// Events the owner still has leased are not touched; they wait for a mark or for
// `reclaim_expired_leases`.
Result<void> release_sync_lease_job(Database& database, std::string_view owner) {
  return database.run([&](Connection& connection) { return release_sync_lease(connection, owner); });
}

Result<std::optional<std::string>> next_outbox_due_job(Database& database) {
  return database.run([](Connection& connection) {
    return sqlite_guarded([&] {
      // MIN without GROUP BY gives exactly one row, so the dereference holds on an empty outbox
      // too; the value inside is then null. MIN skips nulls: of null, 10:05 and 10:01 it returns
      // 10:01. An event still waiting for its dependency counts as well.
      return std::get<0>(*connection.query_row<std::optional<std::string>>(
          "SELECT MIN(next_attempt_at) FROM sync_outbox WHERE state IN ('pending', 'retry')"));
    });
  });
}

}  // namespace pos
