/*
 * Inserts one audit event per call in a database job, with a fixed document type and the shift as
 * the document; the day-closed variant only fills in the event type.
 */
#include "restaurant-core/src/day/shift_audit.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace restaurant {

Result<void> record_shift_audit(pos::Database& database, std::string_view event_type, std::string_view shift_id,
                                const pos::JsonValue& detail, std::optional<std::string_view> actor, pos::Instant at) {
  // The lambda borrows the arguments by reference, so they must outlive the job.
  TRY(database.run([&](pos::Connection& connection) {
    return pos::insert_audit_event(connection, event_type, "Tovira POS Shift", shift_id, detail, actor, at);
  }));
  return {};
}

Result<void> record_day_closed(pos::Database& database, std::string_view shift_id, const pos::JsonValue& detail,
                               std::optional<std::string_view> actor, pos::Instant at) {
  return record_shift_audit(database, "day_closed", shift_id, detail, actor, at);
}

}  // namespace restaurant
