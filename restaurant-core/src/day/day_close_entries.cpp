/*
 * Builds one display entry per closed shift by joining the shift's own data with the outlet
 * profile and the audit trail. The profile and day start are loaded once, so all entries are dated
 * by the same rule. Stored times that do not read are tolerated, but a failed database read
 * abandons the whole list.
 */
#include "restaurant-core/src/day/day_close_entries.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/day/day_close_queries.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/records/local_time.hpp"

namespace restaurant {

namespace {

std::optional<std::string> business_date(const pos::Bootstrap& profile, std::string_view stored, std::uint32_t start) {
  const auto date = business_date_of_text(profile, stored, start);
  if (!date) return std::nullopt;
  return date_text(*date);
}

// A stored time that does not read as one is shown trimmed.
std::string local_time_text(std::string_view stored, const pos::Bootstrap& profile) {
  return format_time_text(pos::trim(stored), &profile);
}

// Takes the approver from the latest "day_closed" audit record of the shift. No record, a detail
// that is not an object, or an approver that is not text all mean no approver; only a failed query
// is an error.
Result<std::optional<std::string>> close_approver(pos::Connection& db, std::string_view shift_local_id) {
  TRY_ASSIGN(const std::optional<pos::JsonValue> detail, latest_shift_audit_detail(db, "day_closed", shift_local_id));
  if (!detail || !detail->is_object()) return std::nullopt;
  const pos::JsonValue* approver = detail->find("approved_by");
  if (approver == nullptr || !approver->is_string()) return std::nullopt;
  return user_display_name(db, approver->as_string());
}

}  // namespace

Result<std::vector<DayCloseEntry>> day_close_entries(pos::Connection& db,
                                                     std::span<const pos::ShiftSummaryView> closed) {
  auto cached = pos::Bootstrap::load_cached(db);
  if (!cached) return std::unexpected(RestaurantError::from_core(cached.error()));
  if (!*cached) return std::unexpected(RestaurantError(ErrorCode::not_configured, std::string(kNoOutletMessage)));
  const pos::Bootstrap& profile = **cached;
  const pos::JsonValue* settings = profile.extension("restaurant");
  // Without restaurant settings the business day starts at midnight.
  const std::uint32_t start = settings != nullptr ? business_day_start(*settings) : 0;

  std::vector<DayCloseEntry> entries;
  entries.reserve(closed.size());
  for (const pos::ShiftSummaryView& shift : closed) {
    DayCloseEntry entry;
    entry.shift = shift;
    entry.business_date_from = business_date(profile, shift.opened_at, start).value_or("");
    // The range starts out as a single day, which also covers a shift without a closing time or
    // with one that does not read.
    entry.business_date_to = entry.business_date_from;
    if (shift.closed_at) {
      // "YYYY-MM-DD" texts order as their dates do.
      const auto to = business_date(profile, *shift.closed_at, start);
      // With a day start of 04:00, a shift open from 18:00 on the 1st to 02:00 on the 2nd covers
      // only the 1st; closed at 05:00 it runs to the 2nd. A closing date before the opening one is
      // ignored.
      if (to && *to > entry.business_date_from) entry.business_date_to = *to;
      entry.closed_at = local_time_text(*shift.closed_at, profile);
    }
    entry.opened_at = local_time_text(shift.opened_at, profile);
    TRY_ASSIGN(entry.approved_by, close_approver(db, shift.local_id));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace restaurant
