/*
 * Decides whether a bill may go ahead, answering with an empty result to pass or an error to
 * refuse. The hub rule asks the service alone, while the day gate runs on a database connection
 * and goes from the cheapest question to the dearest: is an open day required, is a shift open, is
 * its day behind, and did an audit row let billing continue. Each step that settles the matter
 * returns at once, and a failed read is returned as an error, so it does not pass the gate.
 */
#include "restaurant-core/src/service/settle/billing_gates.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/sales/shift.hpp"
#include "restaurant-core/src/service/day_header_read.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

Result<bool> day_continued(pos::Connection& db, std::string_view shift_local_id, std::string_view business_date) {
  TRY_ASSIGN(const auto rows, store_guarded([&] {
               return db.query<std::optional<std::string>>(
                   "SELECT detail_json FROM audit_event WHERE event_type = ?1\n"
                   "                 AND entity_type = 'Tovira POS Shift' AND entity_id = ?2",
                   "day_continued_unclosed", shift_local_id);
             }));
  for (const auto& [detail_text] : rows) {
    if (!detail_text) continue;
    // A detail that does not parse continues nothing.
    const auto detail = pos::parse_json(*detail_text);
    if (!detail || !detail->is_object()) continue;
    const pos::JsonValue* date = detail->find("business_date");
    // The dates are compared as text, so leave given for Monday's date does not cover the same
    // shift once Tuesday's date is asked about.
    if (date != nullptr && date->is_string() && date->as_string() == business_date) return true;
  }
  return false;
}

Result<void> check_bill_allowed_if_hub_down(const RestaurantService& service, std::string_view order_local_id) {
  if (!service.working_offline()) return {};
  return service.check_bill_allowed_offline(order_local_id);
}

Result<void> billing_day_gate(pos::Connection& db, pos::Instant now, const pos::Bootstrap* profile) {
  // A profile handed in tells at once whether the day must be open at all;
  // only then is the shift read.
  if (profile != nullptr) {
    const pos::JsonValue* settings = profile->extension("restaurant");
    // A profile without restaurant settings passes, the same as one that does not require an open
    // day.
    if (settings == nullptr || !day_open_required(*settings)) return {};
  }
  // The open shift's row is all the gate needs: its summary sums every sale of
  // the shift.
  TRY_ASSIGN(const std::optional<pos::ShiftRow> open, from_core(pos::current_open_shift(db)));
  const std::optional<std::string> opened_at = open ? std::optional(open->opened_at) : std::nullopt;
  DayHeader day;
  if (profile != nullptr) {
    day = day_dates(*profile, now, opened_at);
  } else {
    TRY_ASSIGN(day, read_day_dates(db, now, opened_at));
  }
  // This comes before the test for an open shift, so an outlet that requires no open day can bill
  // with no shift at all.
  if (!day.day_open_required) return {};
  if (!open) return std::unexpected(RestaurantError(ErrorCode::validation, kOpenTheDayFirst));
  if (!day.behind()) return {};
  // Reading the shift's id is sound here because a missing shift was refused above.
  TRY_ASSIGN(const bool continued, day_continued(db, open->local_id, day.business_date));
  if (continued) return {};
  return std::unexpected(RestaurantError(
      ErrorCode::validation,
      fmt::format("Close the earlier day in Day Close first, or a manager lets billing continue into it: {}",
                  day.given_date.value_or(""))));
}

Result<void> require_billing_day(const RestaurantService& service) {
  // The time is taken before the job is handed over, so the gate judges the moment of the request.
  const pos::Instant now = service.clock().now();
  return job_result(service.app().db_task([&](pos::Connection& db) { return billing_day_gate(db, now); }));
}

}  // namespace restaurant
