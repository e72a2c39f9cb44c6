/*
 * Answers questions about `sync_outbox` without changing it, and turns rows and events into the
 * structs and JSON that other code uses. The queries for one document match on `aggregate_type`
 * and `aggregate_local_id` and take the highest `sequence_no` as the newest event. The row readers
 * go by column position, so each is bound to the column order of the SELECT that feeds it. Where a
 * struct carries a state, the stored text passes through `outbox_state_from_stored`.
 */
#include "pos-core/src/repo/sync/outbox_queries.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"

namespace pos {

// The numbers are positions in `kOutboxEventColumns`; `outbox_event_full` and
// `open_outbox_events_except` build their SELECT from that list. A new column goes at the end of
// the list and gets the next number here, or the later fields would read the wrong column.
OutboxEventView read_outbox_event_view(const Row& row) {
  // A payload that does not parse becomes a null value instead of an error, so one bad row does
  // not fail a whole list. Leasing is stricter and blocks such an event.
  auto payload = parse_json(row.get<std::string>(5));
  return OutboxEventView{
      .event_id = row.get<std::string>(0),
      .aggregate_type = row.get<std::string>(1),
      .operation = row.get<std::string>(2),
      .aggregate_local_id = row.get<std::string>(3),
      .sequence_no = row.get<std::int64_t>(4),
      .payload = payload ? std::move(*payload) : JsonValue(),
      .state = outbox_state_from_stored(row.get<std::string>(6)),
      .last_error_text = row.get<std::optional<std::string>>(7),
      .origin_device_id = row.get<std::optional<std::string>>(8),
      .depends_on_event_id = row.get<std::optional<std::string>>(9),
  };
}

Result<OutboxCounts> outbox_counts(Connection& connection) {
  return sqlite_guarded([&] {
    // The counts kept per state with every change of an event: a till
    // that has not reached the back office for a day reads as few rows as
    // one that keeps up. The view gives a row per state counted (the five
    // always, at zero too), so the states are told apart here: an IN list
    // in the query would have SQLite build a temporary table at every
    // count, and this runs after every write.
    const auto rows = connection.query<std::string, std::int64_t>("SELECT state, events FROM sync_outbox_state_count");
    OutboxCounts counts{0, 0};
    for (const auto& [state, count] : rows) {
      // 'done' matches neither branch and is left out. With 4 pending, 2 retry, 1 leased, 3
      // blocked and 90 done, the result is `to_send` 7 and `blocked` 3.
      if (state == "blocked") {
        counts.blocked += count;
      } else if (state == "pending" || state == "retry" || state == "leased") {
        counts.to_send += count;
      }
    }
    return counts;
  });
}

Result<AggregateOutboxStatus> aggregate_outbox_status(Connection& connection, std::string_view aggregate_type,
                                                      std::string_view aggregate_local_id) {
  return sqlite_guarded([&] {
    AggregateOutboxStatus status;
    // COUNT gives one row even when nothing matches, so the dereference holds and a document
    // without events has 0 waiting. Leased events are included, since they are not delivered yet.
    status.waiting = std::get<0>(*connection.query_row<std::int64_t>(
        "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
        "AND state IN ('pending', 'retry', 'leased')",
        aggregate_type, aggregate_local_id));
    // COALESCE turns a missing error text into "", because the column is read as a plain string.
    // The lowest `sequence_no` comes first, so this is the blocked event that was queued earliest.
    auto blocked = connection.query_row<std::string, std::string>(
        "SELECT event_id, COALESCE(last_error_text, '') FROM sync_outbox "
        "WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 AND state = 'blocked' "
        "ORDER BY sequence_no LIMIT 1",
        aggregate_type, aggregate_local_id);
    // Left empty when nothing is blocked, which keeps "no blocked event" apart from "blocked
    // without a text".
    if (blocked) status.first_blocked.emplace(std::move(std::get<0>(*blocked)), std::move(std::get<1>(*blocked)));
    return status;
  });
}

// The payload is handed back as the stored text and is not parsed, so a caller that needs JSON has
// to parse it and deal with a failure.
Result<std::optional<std::pair<std::string, std::string>>> last_outbox_event_for(Connection& connection,
                                                                                 std::string_view aggregate_type,
                                                                                 std::string_view aggregate_local_id) {
  return sqlite_guarded([&]() -> std::optional<std::pair<std::string, std::string>> {
    auto row = connection.query_row<std::string, std::string>(
        "SELECT event_id, payload_json FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
        "ORDER BY sequence_no DESC LIMIT 1",
        aggregate_type, aggregate_local_id);
    if (!row) return std::nullopt;
    return std::pair{std::move(std::get<0>(*row)), std::move(std::get<1>(*row))};
  });
}

// Differs from `last_outbox_event_for` in what it reads of the same row: state and sequence number
// in place of the payload, so a caller that only needs to know where the document stands does not
// load the document.
Result<std::optional<LatestOutboxEvent>> latest_outbox_event_state(Connection& connection,
                                                                   std::string_view aggregate_type,
                                                                   std::string_view aggregate_local_id) {
  return sqlite_guarded([&]() -> std::optional<LatestOutboxEvent> {
    auto row = connection.query_row<std::string, std::string, std::int64_t>(
        "SELECT event_id, state, sequence_no FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
        "ORDER BY sequence_no DESC LIMIT 1",
        aggregate_type, aggregate_local_id);
    if (!row) return std::nullopt;
    auto& [event_id, state, sequence_no] = *row;
    return LatestOutboxEvent{std::move(event_id), outbox_state_from_stored(state), sequence_no};
  });
}

// Looks at the newest event alone and does not search further back. If a document has event 7
// blocked and event 9 done, the result is empty, although 7 is still open;
// `aggregate_outbox_status` would report that one.
Result<std::optional<LatestOutboxEvent>> latest_open_outbox_event(Connection& connection,
                                                                  std::string_view aggregate_type,
                                                                  std::string_view aggregate_local_id) {
  TRY_ASSIGN(auto latest, latest_outbox_event_state(connection, aggregate_type, aggregate_local_id));
  if (latest && latest->state == OutboxState::done) return std::nullopt;
  // Also covers a document without any event, where `latest` is already empty.
  return latest;
}

Result<std::optional<OutboxEventView>> outbox_event_full(Connection& connection, std::string_view event_id) {
  // Built on the first call and reused afterwards; C++ makes the initialization of a local static
  // safe across threads.
  static const std::string sql = fmt::format("SELECT {} FROM sync_outbox WHERE event_id = ?1", kOutboxEventColumns);
  return sqlite_guarded([&]() -> std::optional<OutboxEventView> {
    auto statement = connection.prepare(sql);
    statement.bind(event_id);
    // No row means an unknown id and gives an empty optional, not an error.
    if (!statement.step()) return std::nullopt;
    return read_outbox_event_view(statement.row());
  });
}

Result<std::vector<OutboxEventView>> open_outbox_events_except(Connection& connection, std::string_view event_id) {
  // Of the five states this leaves pending, retry and blocked. There is no LIMIT, and every row's
  // payload is parsed, so the cost grows with the backlog.
  static const std::string sql = fmt::format(
      "SELECT {} FROM sync_outbox WHERE event_id <> ?1 AND state NOT IN ('leased', 'done') "
      "ORDER BY sequence_no",
      kOutboxEventColumns);
  return sqlite_guarded([&] {
    std::vector<OutboxEventView> events;
    auto statement = connection.prepare(sql);
    statement.bind(event_id);
    while (statement.step()) events.push_back(read_outbox_event_view(statement.row()));
    return events;
  });
}

Result<bool> expense_sent_by_device(Connection& connection, std::string_view local_id,
                                    std::string_view origin_device_id) {
  return sqlite_guarded([&] {
    // EXISTS yields one row, 0 or 1, so the dereference holds. The state is not asked for: an
    // event already done, or blocked, counts as held too. A row whose `origin_device_id` is null
    // does not match, as null equals nothing in SQL.
    return std::get<0>(*connection.query_row<bool>(
        "SELECT EXISTS (SELECT 1 FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
        "AND origin_device_id = ?3)",
        "POS Expense", local_id, origin_device_id));
  });
}

// The members are set in alphabetical order, and a new one should be put at its place in that
// order. `aggregate_local_id` goes out under the shorter key "local_id". Attempt count and
// `origin_device_id` are not included. For the number, an event stored here as 340 that carries
// origin number 12 goes out as 12; without an origin number it goes out as 340.
JsonValue outbox_event_json(const OutboxEvent& event) {
  JsonValue object = JsonValue::object();
  object.set("aggregate_type", event.aggregate_type);
  object.set("event_id", event.event_id);
  object.set("local_id", event.aggregate_local_id);
  object.set("operation", event.operation);
  object.set("payload", event.payload);
  // The hash is sent as stored and is not computed again from `payload`.
  object.set("payload_hash", event.payload_hash);
  // A terminal's event relayed by its hub keeps the terminal's own number.
  object.set("sequence_no", event.origin_sequence_no.value_or(event.sequence_no));
  return object;
}

// The SELECT must deliver its columns in exactly this order. Columns 6 to 8 are optional because
// the outbox clears them: a blocked event has no `next_attempt_at`, and a failure code or text is
// null when none is recorded.
OutboxProblemRow read_outbox_problem_row(const Row& row) {
  return OutboxProblemRow{
      .event_id = row.get<std::string>(0),
      .aggregate_type = row.get<std::string>(1),
      .aggregate_local_id = row.get<std::string>(2),
      .label = row.get<std::string>(3),
      .state = outbox_state_from_stored(row.get<std::string>(4)),
      .attempt_count = row.get<std::int64_t>(5),
      .next_attempt_at = row.get<std::optional<std::string>>(6),
      .last_error_code = row.get<std::optional<std::string>>(7),
      .last_error_text = row.get<std::optional<std::string>>(8),
      .created_at = row.get<std::string>(9),
  };
}

// The three references are passed on side by side, with no preference among them and no check that
// one is set; choosing is left to the caller. Column 4 is the result of a comparison made in the
// SELECT, so a query that put the raw `sync_state` text there would not fit the bool.
OnAccountReturnRow read_on_account_return_row(const Row& row) {
  return OnAccountReturnRow{
      .return_against_local_id = row.get<std::optional<std::string>>(0),
      .return_against_branch_id = row.get<std::optional<std::string>>(1),
      .return_against_erp = row.get<std::optional<std::string>>(2),
      .on_account_minor = row.get<std::int64_t>(3),
      .synced = row.get<bool>(4),
  };
}

}  // namespace pos
