/*
 * Answers what the rest of the day code asks about the till's shifts, by pairing database reads
 * with plain picks over the rows they return. The usual path runs last_closed_shift first and
 * hands its result to last_counted_cash and closed_today, so that both speak of the same shift.
 * Nothing is kept between calls.
 */
#include "restaurant-core/src/service/day/day_lookups.hpp"

#include <algorithm>
#include <vector>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "restaurant-core/src/service/settle/billing_gates.hpp"

namespace restaurant {

namespace {

// The shifts the latest closed one is looked for among.
constexpr std::int64_t kRecentShifts = 5;

}  // namespace

Result<DayHeader> day_open_requirement(const RestaurantService& service,
                                       const std::optional<pos::ShiftSummaryView>& shift) {
  // A shift counts for the day it was opened on: opened_at, not the time of its close, goes in as
  // the stored time that given_date is worked out from.
  return service.day_header(shift ? std::optional(shift->opened_at) : std::nullopt);
}

Result<bool> day_continued(const RestaurantService& service, std::string_view shift_local_id,
                           std::string_view business_date) {
  // The inner call takes the connection and so picks another overload; this function does not call
  // itself.
  return job_result(
      service.app().db_task([&](pos::Connection& db) { return day_continued(db, shift_local_id, business_date); }));
}

Result<std::optional<pos::ShiftSummaryView>> open_shift_summary(const RestaurantService& service) {
  return from_core(pos::day_close_lookup(service.app()));
}

std::optional<pos::ShiftSummaryView> first_closed_shift(std::span<const pos::ShiftSummaryView> shifts) {
  // For a list of open, closed A, closed B the answer is A, so the caller's order decides which
  // shift is "latest".
  const auto found = std::ranges::find_if(shifts, &pos::ShiftSummaryView::closed);
  if (found == shifts.end()) return std::nullopt;
  return *found;
}

std::optional<std::string> counted_amount_for_mode(std::span<const pos::ShiftAmount> counted, std::string_view mode) {
  const auto found = std::ranges::find(counted, mode, &pos::ShiftAmount::mode_of_payment);
  if (found == counted.end()) return std::nullopt;
  return found->amount;
}

Result<std::optional<pos::ShiftSummaryView>> last_closed_shift(const RestaurantService& service) {
  TRY_ASSIGN(const std::vector<pos::ShiftSummaryView> recent,
             from_core(service.app().db_task([](pos::Connection& db) { return pos::list_shifts(db, kRecentShifts); })));
  return first_closed_shift(recent);
}

std::optional<std::string> last_counted_cash(const std::optional<pos::ShiftSummaryView>& last_closed,
                                             std::string_view cash_mode) {
  if (!last_closed || !last_closed->counted) return std::nullopt;
  return counted_amount_for_mode(*last_closed->counted, cash_mode);
}

Result<bool> closed_today(const RestaurantService& service, std::string_view business_date,
                          const std::optional<pos::ShiftSummaryView>& last_closed) {
  if (!last_closed) return false;
  // A shift opened for 4 March and closed during 5 March still gives 4 March, so on 5 March the
  // answer is false. An unknown date also gives false.
  TRY_ASSIGN(const DayHeader closed, day_open_requirement(service, last_closed));
  return closed.given_date && *closed.given_date == business_date;
}

}  // namespace restaurant
