#include "pos-core/src/repo/audit.hpp"

#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/write.hpp"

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

}  // namespace pos
