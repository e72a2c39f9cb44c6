/*
 * Picks the next sendable events and marks them leased to one owner, in two stages.
 * `find_outbox_batch` selects and parses candidates without writing; `lease_found` then takes each
 * one with an UPDATE that repeats the conditions, and blocks those whose payload did not parse.
 * `lease_found_outbox_batch` runs only the second stage in its transaction, so the parsing can
 * happen before the write lock is held, while `lease_outbox_batch` does both under the lock.
 * Events returned to the caller are those whose UPDATE changed a row.
 */
#include "pos-core/src/repo/sync/outbox_lease.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

namespace pos {

namespace {

// `read_event` takes these columns by position, so a new one belongs at the end. The LEFT JOIN
// keeps events that have no dependency. If an event names a dependency that has no row, `d.state`
// is null and the event is held back. The conditions must stay in step with `kLease`, or events
// would be found that cannot be leased.
constexpr std::string_view kEligibleEvents =
    R"sql(SELECT o.event_id, o.aggregate_type, o.aggregate_local_id, o.sequence_no, o.payload_json, o.payload_hash,
             o.attempt_count, o.origin_device_id, o.origin_sequence_no, o.operation
      FROM sync_outbox o
      LEFT JOIN sync_outbox d ON d.event_id = o.depends_on_event_id
      WHERE o.state IN ('pending', 'retry')
        AND (o.next_attempt_at IS NULL OR o.next_attempt_at <= ?1)
        AND (o.depends_on_event_id IS NULL OR d.state = 'done')
      ORDER BY o.sequence_no
      LIMIT ?2)sql";

// The event is leased only while it may still go: what was found on a read
// beside the writer may have been refused, retried behind another event or
// taken since.
constexpr std::string_view kLease =
    R"sql(UPDATE sync_outbox SET state = 'leased', lease_owner = ?1, lease_until = ?2, updated_at = ?3
          WHERE event_id = ?4 AND state IN ('pending', 'retry')
            AND (next_attempt_at IS NULL OR next_attempt_at <= ?3)
            AND (depends_on_event_id IS NULL
                 OR (SELECT d.state FROM sync_outbox d WHERE d.event_id = sync_outbox.depends_on_event_id) = 'done'))sql";

// Looser than `kLease`: due time and dependency do not matter for blocking an event that cannot be
// parsed.
constexpr std::string_view kStillWaiting =
    "SELECT 1 FROM sync_outbox WHERE event_id = ?1 AND state IN ('pending', 'retry')";

constexpr std::string_view kUnreadablePayloadCode = "payload_unreadable";

// The event of a row, or the parser's message when its stored payload does
// not parse.
std::expected<OutboxEvent, std::string> read_event(const Row& row) {
  auto payload = parse_json(row.get<std::string>(4));
  if (!payload) return std::unexpected(payload.error().text());
  // Designated initializers have to follow the declaration order of `OutboxEvent`, not the order
  // of the SELECT, which is why the column numbers jump: `operation` is column 9, and column 4 was
  // parsed above.
  return OutboxEvent{
      .event_id = row.get<std::string>(0),
      .aggregate_type = row.get<std::string>(1),
      .operation = row.get<std::string>(9),
      .aggregate_local_id = row.get<std::string>(2),
      .sequence_no = row.get<std::int64_t>(3),
      .payload_hash = row.get<std::string>(5),
      .payload = std::move(*payload),
      .attempt_count = row.get<std::int64_t>(6),
      .origin_device_id = row.get<std::optional<std::string>>(7),
      .origin_sequence_no = row.get<std::optional<std::int64_t>>(8),
  };
}

// Inside the caller's transaction.
Result<std::vector<OutboxEvent>> lease_found(Connection& connection, std::string_view owner, Instant now,
                                             FoundOutboxBatch found) {
  // Both texts are made once, so the whole batch shares one end: leased at 10:00:00, every event
  // in it runs out at 10:02:00.
  const std::string at = format_utc_millis(now);
  const std::string until = format_utc_millis(now + std::chrono::seconds(kOutboxBatchLeaseSecs));
  // Sent as null it would reach the site as an empty document: held back
  // for a person to look at, while the rest of the batch goes.
  for (const UnreadableOutboxEvent& event : found.unreadable) {
    // The event may have been dismissed, blocked or leased since it was found. The null owner in
    // the call below fits this check: the event was not leased, and `outbox_mark_blocked` then
    // accepts the same two states. It adds one to `attempt_count`, although nothing was sent.
    if (!connection.query_row<std::int64_t>(kStillWaiting, event.event_id)) continue;
    TRY(outbox_mark_blocked(
        connection, event.event_id, std::nullopt,
        OutboxFailure{.code = kUnreadablePayloadCode, .text = event.message, .http_status = std::nullopt}, now));
  }
  std::vector<OutboxEvent> leased;
  leased.reserve(found.events.size());
  for (OutboxEvent& event : found.events) {
    // One changed row means the event is now this owner's; zero means it no longer qualifies, and
    // it is dropped without an error. Payload and attempt count are those read by the find and are
    // not read again here.
    if (connection.execute(kLease, owner, until, at, event.event_id) == 1) leased.push_back(std::move(event));
  }
  return leased;
}

}  // namespace

Result<FoundOutboxBatch> find_outbox_batch(Connection& connection, Instant now,
                                           const std::set<std::string, std::less<>>& skipped) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&]() -> Result<FoundOutboxBatch> {
    FoundOutboxBatch found;
    auto statement = connection.prepare(kEligibleEvents);
    // The limit makes room for skipped events: with 3 skipped it is 23, so even if all three come
    // first, 20 others can follow. Unreadable events get no such room: with nothing skipped and 2
    // unreadable among the first 20 rows, the batch has 18 events.
    statement.bind(at, static_cast<std::int64_t>(kOutboxBatchSize + skipped.size()));
    // The size is tested before `step()`, so a full batch fetches no further row.
    while (found.events.size() < kOutboxBatchSize && statement.step()) {
      // Read ahead of parsing, because a failed `read_event` returns just the parser's message and
      // the id is needed to block the event.
      std::string event_id = statement.row().get<std::string>(0);
      if (skipped.contains(event_id)) continue;
      auto event = read_event(statement.row());
      if (event) {
        found.events.push_back(std::move(*event));
      } else {
        found.unreadable.push_back(
            {.event_id = std::move(event_id), .message = fmt::format("payload unreadable: {}", event.error())});
      }
    }
    return found;
  });
}

Result<std::vector<OutboxEvent>> lease_found_outbox_batch(Connection& connection, std::string_view owner, Instant now,
                                                          FoundOutboxBatch found) {
  return sqlite_guarded([&]() -> Result<std::vector<OutboxEvent>> {
    // Immediate takes SQLite's write lock at the start, so no other connection can change an event
    // between its check and its update.
    Transaction transaction(connection, TransactionKind::immediate);
    TRY_ASSIGN(std::vector<OutboxEvent> leased, lease_found(connection, owner, now, std::move(found)));
    // Reached only when `lease_found` succeeded. An error returns before it, so a batch is not
    // left half leased.
    transaction.commit();
    return leased;
  });
}

Result<std::vector<OutboxEvent>> lease_outbox_batch(Connection& connection, std::string_view owner, Instant now,
                                                    const std::set<std::string, std::less<>>& skipped) {
  return sqlite_guarded([&]() -> Result<std::vector<OutboxEvent>> {
    Transaction transaction(connection, TransactionKind::immediate);
    // The find runs after the write lock is taken and uses the same `now` as the leasing, so what
    // it finds still meets the conditions of `kLease`. The price is that up to a whole batch of
    // payloads is parsed while other writers wait.
    TRY_ASSIGN(FoundOutboxBatch found, find_outbox_batch(connection, now, skipped));
    TRY_ASSIGN(std::vector<OutboxEvent> leased, lease_found(connection, owner, now, std::move(found)));
    transaction.commit();
    return leased;
  });
}

}  // namespace pos
