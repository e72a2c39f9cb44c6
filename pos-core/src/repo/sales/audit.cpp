/*
 * Writes rows to the `audit_event` table and reads back those that belong to one shift. The two
 * sides meet in the detail JSON: audit_store_control puts the open shift's local id under "shift"
 * and hands the row to insert_audit_event, and shift_store_control_events later selects on that
 * same key, so the key and the entity type text must stay equal in both.
 */
#include "pos-core/src/repo/sales/audit.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sales/shift.hpp"

namespace pos {

Result<void> insert_audit_event(Connection& connection, std::string_view event_type, std::string_view entity_type,
                                std::string_view entity_id, const JsonValue& detail,
                                std::optional<std::string_view> actor, Instant at) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute(
        "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, actor, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        event_type, entity_type, entity_id, write_json(detail), actor, format_utc_millis(at));
    return {};
  });
}

Result<void> audit_store_control(Connection& connection, std::string_view event, JsonValue detail,
                                 std::string_view actor, Instant at) {
  TRY_ASSIGN(const auto shift, current_open_shift(connection));
  // With no open shift the key holds a JSON null, whose json_type is not 'text', so the row is
  // kept in the log but matches no shift's query.
  detail.set("shift", shift ? JsonValue(shift->local_id) : JsonValue(nullptr));
  return insert_audit_event(connection, event, "Store Control", event, detail, actor, at);
}

Result<std::vector<StoreControlEvent>> shift_store_control_events(Connection& connection,
                                                                  std::string_view shift_local_id) {
  // An amount stored as the text "5.00" comes back as "5.00", while a JSON number 5 or a missing
  // key gives none; the event itself is still listed.
  return sqlite_guarded([&] {
    // json_extract fails on malformed JSON, so every read of the detail is
    // behind json_valid.
    const auto rows = connection.query<std::string, std::optional<std::string>>(
        "SELECT event_type, CASE WHEN json_valid(detail_json) AND json_type(detail_json, '$.amount') = 'text' "
        "THEN json_extract(detail_json, '$.amount') END FROM audit_event "
        "WHERE entity_type = 'Store Control' "
        "AND event_type IN ('line_voided', 'bill_cleared', 'no_sale', 'approval_used') "
        "AND CASE WHEN json_valid(detail_json) AND json_type(detail_json, '$.shift') = 'text' "
        "THEN json_extract(detail_json, '$.shift') END = ?1 ORDER BY id",
        shift_local_id);
    std::vector<StoreControlEvent> events;
    events.reserve(rows.size());
    for (const auto& [event_type, amount] : rows) events.push_back({.event_type = event_type, .amount = amount});
    return events;
  });
}

}  // namespace pos
