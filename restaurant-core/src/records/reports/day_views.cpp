/*
 * Turns the day screens' structs into JSON objects for the interface: past day closes, whether the
 * day must be opened, and where it stands before the close. Each writer fills a fresh object key
 * by key and computes nothing, so dates, amounts and flags must be final in the struct. Nested
 * shift summaries go through the core's own writer, order rows through put_rows and view_json.
 */
#include "restaurant-core/src/records/reports/day_views.hpp"

#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

// Keeps the key in place when there is no shift: a status without an open one answers "shift":
// null rather than leaving "shift" out.
pos::JsonValue shift_or_null(const std::optional<pos::ShiftSummaryView>& shift) {
  return shift ? pos::shift_summary_view_json(*shift) : pos::JsonValue(nullptr);
}

}  // namespace

pos::JsonValue day_close_entry_json(const DayCloseEntry& entry) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("shift", pos::shift_summary_view_json(entry.shift));
  // An opening time that does not read arrives as an empty text, so this key then holds "" and not
  // null.
  out.set("businessDateFrom", entry.business_date_from);
  out.set("businessDateTo", entry.business_date_to);
  out.set("openedAt", entry.opened_at);
  out.set("closedAt", pos::json_or_null(entry.closed_at));
  out.set("approvedBy", pos::json_or_null(entry.approved_by));
  return out;
}

pos::JsonValue day_close_entries_json(const std::vector<DayCloseEntry>& entries) {
  return pos::list_json(entries, day_close_entry_json);
}

pos::JsonValue day_open_status_json(const DayOpenStatusView& status) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("required", status.required);
  out.set("shift", shift_or_null(status.shift));
  out.set("businessDate", status.business_date);
  out.set("businessDayStart", status.business_day_start);
  out.set("shiftBusinessDate", pos::json_or_null(status.shift_business_date));
  out.set("cashMode", status.cash_mode);
  out.set("lastClosed", shift_or_null(status.last_closed));
  out.set("lastCountedCash", pos::json_or_null(status.last_counted_cash));
  out.set("behind", status.behind);
  out.set("continued", status.continued);
  out.set("counterName", status.counter_name);
  out.set("closedToday", status.closed_today);
  return out;
}

pos::JsonValue day_status_json(const DayStatusView& status) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("shift", shift_or_null(status.shift));
  // Already a JSON value, so it goes in as it stands. Nothing here checks it against shift;
  // whoever fills the view keeps it null while no shift is open.
  out.set("report", status.report);
  out.set("businessDate", status.business_date);
  out.set("businessDayStart", status.business_day_start);
  out.set("shiftBusinessDate", pos::json_or_null(status.shift_business_date));
  put_rows(out, "openOrders", status.open_orders);
  put_rows(out, "tablesToClear", status.tables_to_clear);
  put_rows(out, "partPaid", status.part_paid);
  out.set("unsynced", status.unsynced);
  out.set("refused", status.refused);
  out.set("cashMode", status.cash_mode);
  out.set("lastClosed", shift_or_null(status.last_closed));
  return out;
}

}  // namespace restaurant
