#pragma once

// The sales of one business date or of a range of them, as the till reports
// them from its own invoices: day rows, their total and the breakdowns.
// Built on demand and never kept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/reports/shift_views.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"

namespace restaurant {

// Amounts are texts at `precision`; dates "%Y-%m-%d"; `printed_at` is
// "%Y-%m-%d %H:%M" on the site's clock.
struct SalesRangeReport {
  std::string business_date_from{};
  std::string business_date_to{};
  std::string business_day_start{};
  std::string today{};
  std::string printed_at{};
  std::string profile_name{};
  std::string device_name{};
  std::string device_short{};
  std::string currency{};
  std::uint32_t precision = 0;
  bool taxed = false;
  std::vector<SalesReportDayRow> days{};
  SalesReportDayRow total{};
  std::vector<SalesItemRow> items{};
  std::vector<CategorySalesRow> categories{};
  std::vector<ReportProviderRow> providers{};
  std::vector<ReportPaymentRow> payments{};
  std::vector<ReportCashierRow> cashiers{};
  std::vector<ProviderSalesRow> provider_sales{};

  bool operator==(const SalesRangeReport&) const = default;
};

// The day row's keys in field order.
pos::JsonValue view_json(const SalesReportDayRow& row);

// The report's keys in field order, camelCase.
pos::JsonValue sales_range_report_json(const SalesRangeReport& report);

// {"report", "print"}: the print outcome, or null when no section was printed.
pos::JsonValue sales_report_answer_json(const SalesRangeReport& report, const std::optional<PrintOutcome>& print);

}  // namespace restaurant
