#include "restaurant-core/src/service/settle/shift_report.hpp"

#include <optional>
#include <string>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/day/day_report.hpp"
#include "restaurant-core/src/day/day_report_print.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/service/settle/bill_printer.hpp"

namespace restaurant {

Result<SalesReportView> build_shift_report(const RestaurantService& service, const pos::ShiftSummaryView& shift) {
  auto context = service.app().load_context();
  if (!context) return std::unexpected(RestaurantError::from_core(context.error()));
  if (!context->bootstrap) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNoOutletMessage));
  DayReportDevice device;
  if (context->device) {
    device.name = context->device->device_name.value_or("");
    device.short_name = context->device->device_short.value_or("");
  }
  return job_result(
      service.app().db_task([&](pos::Connection& db) { return day_report_task(db, shift, device, service.clock()); }));
}

Result<pos::PrintCompany> receipt_heading_job(pos::Connection& db) {
  auto cached = pos::Bootstrap::load_cached(db);
  if (!cached) return std::unexpected(RestaurantError::from_core(cached.error()));
  if (!*cached) return std::unexpected(RestaurantError(ErrorCode::not_found, "No outlet"));
  return pos::PrintCompany::from_bootstrap(**cached);
}

Result<PrintOutcome> print_shift_report(const RestaurantService& service, const SalesReportView& report) {
  TRY_ASSIGN(const std::optional<PrinterConfig> printer, bill_printer_task(service));
  TRY_ASSIGN(const pos::PrintCompany heading, job_result(service.app().db_task(receipt_heading_job)));
  const pos::PrintLayout layout = day_report_print_layout(report, heading);
  return print_on_bill_printer(service, std::span<const pos::PrintLayout>(&layout, 1), printer, false);
}

}  // namespace restaurant
