/*
 * Writes audit events as rows of `audit_event`, with the detail as JSON text. Store control events
 * go through the same insert after the open shift has been added to their detail.
 */
#include "pos-core/src/repo/audit.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/shift.hpp"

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
  // A failed lookup returns here, before anything is written. Having no open shift is not a
  // failure.
  TRY_ASSIGN(const auto shift, current_open_shift(connection));
  // The key is set even without a shift, as null, and takes the place of any "shift" the caller
  // passed.
  detail.set("shift", shift ? JsonValue(shift->local_id) : JsonValue(nullptr));
  return insert_audit_event(connection, event, "Store Control", event, detail, actor, at);
}

}  // namespace pos
