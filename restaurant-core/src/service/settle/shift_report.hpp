#pragma once

// A shift's report built on the database worker and printed on the till's
// bill printer: what the day report, the day status and the day close share.

#include "pos-core/src/receipt/print_company.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/reports/sales_report_view.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The report of the shift as given, with this till's names; not_configured
// "Set up this till with an outlet first" without an outlet profile.
Result<SalesReportView> build_shift_report(const RestaurantService& service, const pos::ShiftSummaryView& shift);

// The heading of printed reports: the cached outlet's company; not_found
// "No outlet" without one.
Result<pos::PrintCompany> receipt_heading_job(pos::Connection& db);

// Prints the report on the bill printer, the drawer left shut. A printer that
// is missing or fails is an outcome, not an error.
Result<PrintOutcome> print_shift_report(const RestaurantService& service, const SalesReportView& report);

}  // namespace restaurant
