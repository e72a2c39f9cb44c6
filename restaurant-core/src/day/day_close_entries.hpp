#pragma once

// The recent day closes of this till with the business dates each covered,
// its times on the outlet's clock and who approved it, built on the caller's
// connection inside one read job.

#include <span>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/reports/day_views.hpp"

namespace restaurant {

// The entries of the closed shifts, in order: not_configured "Set up this
// till with an outlet first" without a cached outlet profile; database
// failures as "database error: {}". Reads only.
Result<std::vector<DayCloseEntry>> day_close_entries(pos::Connection& db,
                                                     std::span<const pos::ShiftSummaryView> closed);

}  // namespace restaurant
