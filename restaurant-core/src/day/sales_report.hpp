#pragma once

// The sales over one business date or a range of them, computed on demand
// from the till's own invoices and the audit log's voids. Only reads, on the
// caller's connection, inside one database job.

#include <chrono>
#include <optional>
#include <string>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/reports/sales_range_report.hpp"

namespace restaurant {

inline constexpr int kMaxReportDates = 92;

struct SalesReportRequest {
  std::string device_name{};
  std::string device_short{};
  const pos::Clock* clock = nullptr;
  std::optional<std::chrono::year_month_day> date_from{};
  std::optional<std::chrono::year_month_day> date_to{};
};

// The trimmed text as a "%Y-%m-%d" date; none for none or a blank text;
// validation "{text}: not a date (YYYY-MM-DD)" otherwise, 9999-12-31 too
// (the day after it, which a range reads, has no four-digit year).
Result<std::optional<std::chrono::year_month_day>> parse_report_date(const std::optional<std::string>& text);

// The report of the request's dates (today's business date when it names
// none); the first failure ends it and no partial report is given.
Result<SalesRangeReport> build_sales_report(pos::Connection& db, const pos::Bootstrap& profile,
                                            const SalesReportRequest& request);

struct SalesReportBuilt {
  SalesRangeReport report;
  pos::PrintCompany heading;  // of printed sections
};

// build_sales_report with the cached profile, and the heading its prints use;
// not_configured "Set up this till with an outlet first" without a profile.
Result<SalesReportBuilt> sales_report_job(pos::Connection& db, const SalesReportRequest& request);

}  // namespace restaurant
