#include "restaurant-pos/src/commands/day_commands.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/day/day_close_queries.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/records/local_time.hpp"
#include "restaurant-pos/src/commands/json_lists.hpp"

namespace tovira::commands {

namespace {

std::optional<std::string> business_date(const pos::Bootstrap& profile, std::string_view stored, std::uint32_t start) {
  const auto date = restaurant::business_date_of_text(profile, stored, start);
  if (!date) return std::nullopt;
  return restaurant::date_text(*date);
}

// A stored time that does not read as one is shown trimmed.
std::string local_time_text(std::string_view stored, const pos::Bootstrap& profile) {
  return restaurant::format_time_text(pos::trim(stored), &profile);
}

restaurant::Result<std::optional<std::string>> close_approver(pos::Connection& db, std::string_view shift_local_id) {
  TRY_ASSIGN(const std::optional<pos::JsonValue> detail, restaurant::latest_day_closed_detail(db, shift_local_id));
  if (!detail || !detail->is_object()) return std::nullopt;
  const pos::JsonValue* approver = detail->find("approved_by");
  if (approver == nullptr || !approver->is_string()) return std::nullopt;
  return restaurant::user_display_name(db, approver->as_string());
}

pos::JsonValue shift_or_null(const std::optional<pos::ShiftSummaryView>& shift) {
  return shift ? pos::shift_summary_view_json(*shift) : pos::JsonValue(nullptr);
}

}  // namespace

std::uint32_t day_close_count(std::int64_t limit) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(limit, 1, kMaxDayCloses));
}

std::vector<pos::ShiftSummaryView> closed_shifts(std::vector<pos::ShiftSummaryView> shifts) {
  std::erase_if(shifts, [](const pos::ShiftSummaryView& shift) { return !shift.closed; });
  return shifts;
}

restaurant::Result<std::vector<DayCloseEntry>> day_close_entries(pos::Connection& db,
                                                                 std::span<const pos::ShiftSummaryView> closed) {
  auto cached = pos::Bootstrap::load_cached(db);
  if (!cached) return std::unexpected(restaurant::RestaurantError::from_core(cached.error()));
  if (!*cached) {
    return std::unexpected(
        restaurant::RestaurantError(restaurant::ErrorCode::not_configured, std::string(restaurant::kNoOutletMessage)));
  }
  const pos::Bootstrap& profile = **cached;
  const pos::JsonValue* settings = profile.extension("restaurant");
  const std::uint32_t start = settings != nullptr ? restaurant::business_day_start(*settings) : 0;

  std::vector<DayCloseEntry> entries;
  entries.reserve(closed.size());
  for (const pos::ShiftSummaryView& shift : closed) {
    DayCloseEntry entry;
    entry.shift = shift;
    entry.business_date_from = business_date(profile, shift.opened_at, start).value_or("");
    entry.business_date_to = entry.business_date_from;
    if (shift.closed_at) {
      // "YYYY-MM-DD" texts order as their dates do.
      const auto to = business_date(profile, *shift.closed_at, start);
      if (to && *to > entry.business_date_from) entry.business_date_to = *to;
      entry.closed_at = local_time_text(*shift.closed_at, profile);
    }
    entry.opened_at = local_time_text(shift.opened_at, profile);
    TRY_ASSIGN(entry.approved_by, close_approver(db, shift.local_id));
    entries.push_back(std::move(entry));
  }
  return entries;
}

pos::JsonValue day_close_entry_json(const DayCloseEntry& entry) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("shift", pos::shift_summary_view_json(entry.shift));
  out.set("businessDateFrom", entry.business_date_from);
  out.set("businessDateTo", entry.business_date_to);
  out.set("openedAt", entry.opened_at);
  out.set("closedAt", pos::json_or_null(entry.closed_at));
  out.set("approvedBy", pos::json_or_null(entry.approved_by));
  return out;
}

pos::JsonValue day_close_entries_json(const std::vector<DayCloseEntry>& entries) {
  return list_json(entries, day_close_entry_json);
}

pos::JsonValue day_open_status_json(const DayOpenStatusView& status) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("required", status.required);
  out.set("shift", shift_or_null(status.shift));
  out.set("businessDate", status.business_date);
  out.set("businessDayStart", status.business_day_start);
  out.set("shiftBusinessDate", pos::json_or_null(status.shift_business_date));
  out.set("cashMode", status.cash_mode);
  out.set("lastClosed", shift_or_null(status.last_closed));
  out.set("lastCountedCash", pos::json_or_null(status.last_counted_cash));
  out.set("behind", status.behind);
  out.set("continued", status.continued);
  out.set("counterName", status.counter_name);
  out.set("closedToday", status.closed_today);
  return out;
}

}  // namespace tovira::commands
