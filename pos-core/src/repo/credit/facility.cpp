/*
 * Saves a customer's credit columns under a facility event and puts them back when that event is
 * refused. The calls belong around the change in this order: record_facility_undo before it,
 * stamp_facility_undo after it, and undo_facility_change once a refusal arrives. Undo rows are
 * tied to the outbox by event_id, and the outbox sequence decides which later change inherits the
 * saved values. facility_change_pending reads the outbox alone.
 */
#include "pos-core/src/repo/credit/facility.hpp"

#include <chrono>
#include <cstdint>
#include <tuple>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;
using Integer = std::optional<std::int64_t>;

// What a customer row held before one facility change.
struct FacilityUndo {
  std::string customer_local_id;
  Integer prev_credit_enabled;
  Integer prev_limit_minor;
  Text prev_limit_updated_at;
  // Unset until stamp_facility_undo runs; undo_facility_change compares it with the customer's
  // updated_at to tell whether the change is still the last write.
  Text applied_updated_at;
};

std::optional<FacilityUndo> load_facility_undo(Connection& connection, std::string_view event_id) {
  const auto row = connection.query_row<std::string, Integer, Integer, Text, Text>(
      "SELECT customer_local_id, prev_credit_enabled, prev_limit_minor, prev_limit_updated_at, applied_updated_at "
      "FROM facility_undo WHERE event_id = ?1",
      event_id);
  if (!row) return std::nullopt;
  auto& [local_id, enabled, limit, limit_updated_at, applied] = *row;
  return FacilityUndo{local_id, enabled, limit, limit_updated_at, applied};
}

// The next facility change of the same customer, after this event, that still waits for its answer.
Text next_undoable_change(Connection& connection, std::string_view event_id) {
  // Starts from the event's own outbox row, so that row must still exist. With events of one
  // customer at sequence 5, 8 and 9, undoing 5 picks 8, or 9 when 8 has no undo row left.
  const auto row = connection.query_row<std::string>(
      "SELECT n.event_id FROM sync_outbox e "
      "JOIN sync_outbox n ON n.aggregate_type = e.aggregate_type AND n.aggregate_local_id = e.aggregate_local_id "
      "AND n.sequence_no > e.sequence_no "
      "JOIN facility_undo u ON u.event_id = n.event_id "
      "WHERE e.event_id = ?1 ORDER BY n.sequence_no LIMIT 1",
      event_id);
  if (!row) return std::nullopt;
  return std::get<0>(*row);
}

}  // namespace

Result<void> record_facility_undo(Connection& connection, std::string_view event_id,
                                  std::string_view customer_local_id) {
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO facility_undo (event_id, customer_local_id, prev_credit_enabled, prev_limit_minor, "
        "prev_limit_updated_at) SELECT ?1, local_id, credit_enabled, credit_limit_minor, credit_limit_updated_at "
        "FROM customer WHERE local_id = ?2",
        event_id, customer_local_id);
  });
}

Result<void> stamp_facility_undo(Connection& connection, std::string_view event_id) {
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE facility_undo SET applied_updated_at = "
        "(SELECT updated_at FROM customer WHERE local_id = facility_undo.customer_local_id) WHERE event_id = ?1",
        event_id);
  });
}

Result<void> undo_facility_change(Connection& connection, std::string_view event_id) {
  return sqlite_guarded([&] {
    const auto undo = load_facility_undo(connection, event_id);
    if (!undo) return;
    // The values are already in memory, so the row can go before either branch; a repeated call
    // then stops at the check above.
    connection.execute("DELETE FROM facility_undo WHERE event_id = ?1", event_id);
    if (const auto later = next_undoable_change(connection, event_id)) {
      // Say the limit went from 100 to 200 and then to 300, so the second change saved 200. If the
      // first is refused, the second's saved value becomes 100 and the customer stays at 300; a
      // refusal of the second then restores 100, not the refused 200. Its applied_updated_at is
      // left alone because it still describes the second write.
      connection.execute(
          "UPDATE facility_undo SET prev_credit_enabled = ?2, prev_limit_minor = ?3, prev_limit_updated_at = ?4 "
          "WHERE event_id = ?1",
          *later, undo->prev_credit_enabled, undo->prev_limit_minor, undo->prev_limit_updated_at);
      return;
    }
    // A row written since the change (a pull) holds the server's word; an unstamped change restores nothing.
    connection.execute(
        "UPDATE customer SET credit_enabled = ?2, credit_limit_minor = ?3, credit_limit_updated_at = ?4 "
        "WHERE local_id = ?1 AND updated_at IS ?5",
        undo->customer_local_id, undo->prev_credit_enabled, undo->prev_limit_minor, undo->prev_limit_updated_at,
        undo->applied_updated_at);
  });
}

Result<bool> facility_change_pending(Connection& connection, const std::optional<std::string>& customer, Instant now) {
  if (!customer || trim(*customer).empty()) return false;
  const std::string aggregate_local_id = std::string(kFacilityAggregatePrefix) + std::string(trim(*customer));
  const std::string since = format_utc_millis(now - std::chrono::seconds(86400));
  // SELECT EXISTS yields exactly one row, so the result is dereferenced without a test.
  return sqlite_guarded([&] {
    // Done at a hub, with neither an ERPNext name nor an error, is not answered yet.
    return std::get<0>(*connection.query_row<bool>(
        "SELECT EXISTS (SELECT 1 FROM sync_outbox WHERE aggregate_local_id = ?1 AND created_at >= ?2 "
        "AND aggregate_type = ?3 AND origin_device_id IS NULL "
        "AND (state != 'done' OR (aggregate_erp_name IS NULL AND last_error_code IS NULL)))",
        aggregate_local_id, since, kFacilityAggregateType));
  });
}

}  // namespace pos
