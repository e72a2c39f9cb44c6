#pragma once

// Where the till stands in its business day, for the Day Open and Day Close
// screens, and a manager letting billing continue into an earlier day that
// was not closed. Reads are jobs of their own; none takes the day lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/records/reports/day_views.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The action a manager approves a continuation for.
inline constexpr std::string_view kApproveContinuation = "let billing continue into a day not closed";

// The shift with every row of `mode` taken out of its expected, counted and
// difference lists; unchanged without a mode.
pos::ShiftSummaryView drop_payment_mode(pos::ShiftSummaryView shift, const std::optional<std::string>& mode);

Result<DayOpenStatusView> day_open_status(const RestaurantService& service);
Result<DayStatusView> day_status(const RestaurantService& service);
// Validation "No day is open on this till", or "The open day is today's:
// billing goes on" when nothing needs continuing; then the manager's
// approval recorded as a "day_continued_unclosed" row. The day open status.
Result<DayOpenStatusView> continue_open_day(const RestaurantService& service, const DayOpenApproval& approval);

}  // namespace restaurant
