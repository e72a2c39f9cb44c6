#pragma once

// The sales report over business dates as a manager asks for it: the access
// check, the report built in one database job, and the chosen section
// printed on the bill printer.

#include <optional>

#include "restaurant-core/src/day/sales_report.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/reports/report.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

struct SalesReportAnswer {
  SalesRangeReport report;
  std::optional<PrintOutcome> print;  // none when no section was asked
};

// Finds the bill printer (its failure is the error), lays the section out and
// prints it; a missing or failing printer is an outcome.
Result<PrintOutcome> print_sales_report_section(const RestaurantService& service, const SalesRangeReport& report,
                                                SalesReportKind kind, const pos::PrintCompany& heading);

// For a manager who may change this device's settings.
Result<SalesReportAnswer> sales_report(const RestaurantService& service, const SalesReportInput& input);

}  // namespace restaurant
