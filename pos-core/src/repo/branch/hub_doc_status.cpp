/*
 * Finds what a terminal still waits for and records the answers in `sync_outbox`.
 * hub_waiting_local_ids runs one statement built over the caller's tables plus the facilities;
 * unanswered_facility_events then lists a facility's open events, and accept_facility_event or
 * refuse_facility_event closes them one by one. An event counts as answered once it has a
 * back-office name or an error code, so those two columns drive the reads.
 */
#include "pos-core/src/repo/branch/hub_doc_status.hpp"

#include <cstdint>
#include <tuple>

#include <fmt/core.h>

#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/credit/facility.hpp"

namespace pos {

namespace {

// A table name as an SQL identifier, whatever characters it holds.
std::string quoted_identifier(std::string_view name) {
  // A table name cannot be a bound parameter, so it goes into the text quoted, with inner quotes
  // doubled: a"b becomes "a""b".
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

// Documents of every table, then the facilities, which have none: a facility
// waits at the hub from its oldest done change the back office has not
// answered.
std::string waiting_documents_sql(std::span<const std::string_view> local_tables) {
  std::string sql = "SELECT local_id FROM (";
  for (const std::string_view table : local_tables) {
    // Each part ends in UNION ALL because the facility part follows, so an empty table list still
    // gives a valid statement.
    sql += fmt::format("SELECT local_id, sync_state, updated_at FROM {} UNION ALL ", quoted_identifier(table));
  }
  // MIN places a facility by its oldest open event: changes at 09:00 and 10:00 sort it at 09:00.
  // IS NOT 'dismissed' also holds for a NULL error code, where != would drop the row.
  sql +=
      "SELECT aggregate_local_id AS local_id, 'at_hub' AS sync_state, MIN(updated_at) AS updated_at "
      "FROM sync_outbox WHERE aggregate_type = ?1 AND origin_device_id IS NULL AND state = 'done' "
      "AND aggregate_erp_name IS NULL AND last_error_code IS NULL GROUP BY aggregate_local_id) AS document "
      "WHERE document.sync_state = 'at_hub' OR (document.sync_state IN ('error', 'blocked') AND EXISTS ("
      "SELECT 1 FROM sync_outbox AS event WHERE event.aggregate_local_id = document.local_id "
      "AND event.state = 'done' AND event.last_error_code IS NOT 'dismissed')) "
      "ORDER BY document.updated_at, document.local_id LIMIT ?2";
  return sql;
}

}  // namespace

Result<std::vector<std::string>> hub_waiting_local_ids(Connection& connection,
                                                       std::span<const std::string_view> local_tables,
                                                       std::size_t limit) {
  return sqlite_guarded([&] {
    std::vector<std::string> ids;
    for (auto& [id] : connection.query<std::string>(waiting_documents_sql(local_tables), kFacilityAggregateType,
                                                    static_cast<std::int64_t>(limit))) {
      ids.push_back(std::move(id));
    }
    return ids;
  });
}

// Events in other states keep their name column as it is. For a facility the new name also ends
// its waiting in hub_waiting_local_ids.
Result<void> name_done_outbox_events(Connection& connection, std::string_view aggregate_type, std::string_view local_id,
                                     std::string_view erp_name) {
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE sync_outbox SET aggregate_erp_name = ?3 "
        "WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 AND state = 'done'",
        aggregate_type, local_id, erp_name);
  });
}

// The conditions match the facility part of waiting_documents_sql and must change with it, or a
// facility could be listed as waiting with no event to ask about.
Result<std::vector<std::string>> unanswered_facility_events(Connection& connection, std::string_view local_id) {
  return sqlite_guarded([&] {
    std::vector<std::string> ids;
    for (auto& [id] : connection.query<std::string>(
             "SELECT event_id FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
             "AND origin_device_id IS NULL AND state = 'done' AND aggregate_erp_name IS NULL "
             "AND last_error_code IS NULL ORDER BY sequence_no",
             kFacilityAggregateType, local_id)) {
      ids.push_back(std::move(id));
    }
    return ids;
  });
}

// Two statements without a transaction of their own: the caller's keeps the name and the removal
// of the undo row together.
Result<void> accept_facility_event(Connection& connection, std::string_view event_id, std::string_view facility_name) {
  return sqlite_guarded([&] {
    connection.execute("UPDATE sync_outbox SET aggregate_erp_name = ?2 WHERE event_id = ?1", event_id, facility_name);
    connection.execute("DELETE FROM facility_undo WHERE event_id = ?1", event_id);
  });
}

Result<void> refuse_facility_event(Connection& connection, std::string_view event_id, std::string_view text,
                                   Instant now) {
  return sqlite_guarded([&] {
    // The event stays 'done' and unnamed; the error code alone takes it off the unanswered list.
    // Its `facility_undo` row is left for the caller.
    connection.execute(
        "UPDATE sync_outbox SET last_error_code = 'refused', last_error_text = ?2, updated_at = ?3, done_at = ?3 "
        "WHERE event_id = ?1",
        event_id, text, format_utc_millis(now));
  });
}

}  // namespace pos
