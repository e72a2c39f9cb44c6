#pragma once

// Opening the business day: the opening float checked, a manager's PIN and
// reason asked for where the outlet's rules need one, the core's shift
// opened, then the approval and the Day Open event recorded together. Runs
// under the day lock.

#include <optional>
#include <string_view>

#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The action a manager approves an opening cash for.
inline constexpr std::string_view kApproveOpeningCash = "approve the opening cash";

// The opened shift. Once the core committed it the answer stands: a failure
// to record the approval or the Day Open is logged ("day open not recorded:
// {}") and the reconcile queues the event later.
Result<pos::ShiftSummaryView> open_day(const RestaurantService& service, std::string_view opening_float,
                                       const std::optional<DayOpenApproval>& approval);

}  // namespace restaurant
