#pragma once

// The business day screens' views: whether the day must be opened, and one
// recent day close of this till with the business dates it covered, its
// times on the outlet's clock and who approved it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/records/reports/shift_views.hpp"

namespace restaurant {

struct DayCloseEntry {
  pos::ShiftSummaryView shift;
  std::string business_date_from;  // "" when the opening time does not read
  std::string business_date_to;    // the closing's business date when later, else the opening's
  std::string opened_at;           // "%Y-%m-%d %H:%M" on the outlet's clock
  std::optional<std::string> closed_at;
  std::optional<std::string> approved_by;  // the cashier's full name, else the recorded user
};

// "shift", "businessDateFrom", "businessDateTo", "openedAt", "closedAt",
// "approvedBy", in that order.
pos::JsonValue day_close_entry_json(const DayCloseEntry& entry);
pos::JsonValue day_close_entries_json(const std::vector<DayCloseEntry>& entries);

// Whether the cashier must open the day before billing, and on which date.
struct DayOpenStatusView {
  bool required = false;
  std::optional<pos::ShiftSummaryView> shift;  // the open shift
  std::string business_date;
  std::string business_day_start;
  std::optional<std::string> shift_business_date;
  std::string cash_mode;
  std::optional<pos::ShiftSummaryView> last_closed;
  std::optional<std::string> last_counted_cash;
  bool behind = false;
  bool continued = false;
  std::string counter_name;
  bool closed_today = false;
};

// "required" ... "closedToday", in that order, absent values null.
pos::JsonValue day_open_status_json(const DayOpenStatusView& status);

// Where the day stands for the day close: the open shift with its running
// report (already a JSON view), the orders still open and the unsent events.
struct DayStatusView {
  std::optional<pos::ShiftSummaryView> shift;
  pos::JsonValue report;  // null without an open shift
  std::string business_date;
  std::string business_day_start;
  std::optional<std::string> shift_business_date;
  std::vector<OpenOrderSummary> open_orders;
  std::vector<OpenOrderSummary> tables_to_clear;
  std::vector<OpenOrderSummary> part_paid;
  std::int64_t unsynced = 0;
  std::int64_t refused = 0;
  std::string cash_mode;
  std::optional<pos::ShiftSummaryView> last_closed;
};

// "shift", "report", "businessDate", "businessDayStart", "shiftBusinessDate",
// "openOrders", "tablesToClear", "partPaid", "unsynced", "refused",
// "cashMode", "lastClosed", in that order.
pos::JsonValue day_status_json(const DayStatusView& status);

}  // namespace restaurant
