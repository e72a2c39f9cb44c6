#pragma once

// The report of one shift's trading from the till's own database: the
// running report of an open shift and the closing report of a closed one.
// It only reads, on the caller's connection, inside one database job.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/reports/sales_report_view.hpp"

namespace restaurant {

// The order's source platform trimmed when not empty, else "QR" for an order
// placed by QR code, else none.
std::optional<std::string> channel_platform_label(const std::optional<std::string>& source_platform,
                                                  std::string_view source);

// The business date of a stored posting: the date's first 10 characters as
// "%Y-%m-%d", the time as "%H:%M:%S" (a fraction after it skipped) or
// "%H:%M"; the day before while earlier than the day start. None when either
// does not read.
std::optional<std::chrono::year_month_day> posting_business_date(std::string_view posting_date,
                                                                 std::string_view posting_time,
                                                                 std::uint32_t start_seconds);

// The business date of a stored RFC 3339 time at the outlet; none when it
// does not read.
std::optional<std::chrono::year_month_day> instant_business_date(const pos::Bootstrap& profile, std::string_view stored,
                                                                 std::uint32_t start_seconds);

// The outlet's settings the reports read.
struct ReportSettings {
  std::uint32_t day_start = 0;
  std::optional<std::string> service_charge_item;
  std::optional<std::string> tips_item;
  bool item_sales_shown = true;
  std::optional<std::string> provider_mode;
};

// From the cached profile's restaurant settings; without them the day starts
// at midnight and there is no service-charge item, tips item or provider mode.
ReportSettings report_settings(const pos::Bootstrap& profile);

// A non-negative JSON integer that fits 32 bits; 0 for anything else.
std::uint32_t json_count(const pos::JsonValue* value);

// Minor units as a decimal at the precision; 0 when they do not fit.
pos::Decimal minor_amount(std::int64_t minor, std::uint32_t precision);

// One stored invoice line as the reports weigh its discount.
struct LineFigures {
  std::int64_t list_minor = 0;
  std::int64_t rate_minor = 0;
  pos::Decimal amount{};
  pos::Decimal qty{};
  std::string_view discount_percentage{};
  std::uint32_t precision = 0;
  bool is_return = false;
};

// The list price × qty above the line amount, never below 0; 0 unless the
// line has a non-zero discount percentage and a rate below the list price,
// and always 0 on a return. Both reports weigh gross (amount + discount) and
// discounts by it, so a return line lowers gross by its amount alone.
pos::Decimal line_discount(const LineFigures& line);

// Exactly "%Y-%m-%d", a real date; none otherwise.
std::optional<std::chrono::year_month_day> report_date(std::string_view text);

struct DayReportDevice {
  std::string name{};
  std::string short_name{};
};

// The report of the shift as the summary gives it; the first failure ends it.
Result<SalesReportView> build_day_report(pos::Connection& db, const pos::Bootstrap& profile,
                                         const pos::ShiftSummaryView& shift, const DayReportDevice& device,
                                         const pos::Clock& clock);

// build_day_report with the cached profile: not_configured "Set up this till
// with an outlet first" without one.
Result<SalesReportView> day_report_task(pos::Connection& db, const pos::ShiftSummaryView& shift,
                                        const DayReportDevice& device, const pos::Clock& clock);

}  // namespace restaurant
