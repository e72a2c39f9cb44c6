/*
 * Turns a manager's date range into a report and, when a section is asked for, prints that section
 * from the report just built. Access and both dates are checked before the outlet's data is
 * loaded, so a bad request costs no report job.
 */
#include "restaurant-core/src/service/day/sales_report.hpp"

#include <span>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/day/day_report_print.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/src/service/settle/bill_printer.hpp"

namespace restaurant {

Result<PrintOutcome> print_sales_report_section(const RestaurantService& service, const SalesRangeReport& report,
                                                SalesReportKind kind, const pos::PrintCompany& heading) {
  // Looked up before the layout is made, so a failed lookup ends the call early. An empty result
  // is passed on to the print call, which takes the optional as it is.
  TRY_ASSIGN(const std::optional<PrinterConfig> printer, bill_printer_task(service));
  const pos::PrintLayout layout = sales_report_print_layout(report, kind, heading);
  return print_on_bill_printer(service, std::span<const pos::PrintLayout>(&layout, 1), printer, false);
}

Result<SalesReportAnswer> sales_report(const RestaurantService& service, const SalesReportInput& input) {
  TRY(settings_actor(service));
  // The request only points at the service's clock, which has to outlive the job below.
  SalesReportRequest request{.clock = &service.clock()};
  TRY_ASSIGN(request.date_from, parse_report_date(input.date_from));
  TRY_ASSIGN(request.date_to, parse_report_date(input.date_to));
  auto context = service.app().load_context();
  if (!context) return std::unexpected(RestaurantError::from_core(context.error()));
  if (!context->bootstrap) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNoOutletMessage));
  // Without a device profile the report is still built; the two names are just not filled in.
  if (context->device) {
    request.device_name = context->device->device_name.value_or("");
    request.device_short = context->device->device_short.value_or("");
  }
  TRY_ASSIGN(SalesReportBuilt built,
             job_result(service.app().db_task([&](pos::Connection& db) { return sales_report_job(db, request); })));
  SalesReportAnswer answer{.report = std::move(built.report), .print = std::nullopt};
  if (input.print) {
    // Uses answer.report because built.report was moved from above; built.heading was not touched.
    // An error here becomes the answer of the whole call, and the report is then not returned.
    TRY_ASSIGN(answer.print, print_sales_report_section(service, answer.report, *input.print, built.heading));
  }
  return answer;
}

}  // namespace restaurant
