/*
 * Gathers the till's position in its business day from several separate reads and moves the pieces
 * into one view per screen. Both status functions check the acting user first, then read the open
 * shift, the last closed one and the day's header. The Day Close view also takes the service
 * provider's payment mode out of both shifts, and adds the orders, the sync backlog and a report.
 * continue_open_day records a manager's consent and answers with a freshly read Day Open status.
 */
#include "restaurant-core/src/service/day/day_status.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/day/shift_audit.hpp"
#include "restaurant-core/src/records/reports/sales_report_view.hpp"
#include "restaurant-core/src/service/day/day_lookups.hpp"
#include "restaurant-core/src/service/settle/settle_bill.hpp"
#include "restaurant-core/src/service/settle/shift_report.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

void drop_mode(std::vector<pos::ShiftAmount>& rows, std::string_view mode) {
  std::erase_if(rows, [&](const pos::ShiftAmount& row) { return row.mode_of_payment == mode; });
}

}  // namespace

// Takes the shift by value and edits that copy. Counted and difference may be absent, as on a
// shift not yet counted, and stay absent rather than turning into empty lists.
pos::ShiftSummaryView drop_payment_mode(pos::ShiftSummaryView shift, const std::optional<std::string>& mode) {
  if (!mode) return shift;
  drop_mode(shift.expected, *mode);
  if (shift.counted) drop_mode(*shift.counted, *mode);
  if (shift.difference) drop_mode(*shift.difference, *mode);
  return shift;
}

Result<DayOpenStatusView> day_open_status(const RestaurantService& service) {
  TRY(service.acting_user_after_idle_check());
  TRY_ASSIGN(std::optional<pos::ShiftSummaryView> open, open_shift_summary(service));
  TRY_ASSIGN(std::optional<pos::ShiftSummaryView> last_closed, last_closed_shift(service));
  TRY_ASSIGN(DayHeader day, day_open_requirement(service, open));
  DayOpenStatusView status;
  status.last_counted_cash = last_counted_cash(last_closed, day.cash_mode);
  status.behind = day.behind();
  // A continuation belongs to one shift and one business date, so without an open shift the
  // question is not asked.
  if (open) {
    TRY_ASSIGN(status.continued, day_continued(service, open->local_id, day.business_date));
  }
  // Has to come before the moves below, which empty day.business_date and last_closed.
  TRY_ASSIGN(status.closed_today, closed_today(service, day.business_date, last_closed));
  status.required = day.day_open_required;
  status.shift = std::move(open);
  status.business_date = std::move(day.business_date);
  status.business_day_start = std::move(day.business_day_start);
  status.shift_business_date = std::move(day.given_date);
  status.cash_mode = std::move(day.cash_mode);
  status.last_closed = std::move(last_closed);
  status.counter_name = std::move(day.device_label);
  return status;
}

Result<DayStatusView> day_status(const RestaurantService& service) {
  TRY(service.acting_user_after_idle_check());
  TRY_ASSIGN(const std::optional<std::string> provider_mode, service_provider_mode_name(service));
  TRY_ASSIGN(std::optional<pos::ShiftSummaryView> open, open_shift_summary(service));
  // Done before the report is built, so the report works from a shift without that mode too. Only
  // the copies in memory change.
  if (open) open = drop_payment_mode(std::move(*open), provider_mode);
  TRY_ASSIGN(std::optional<pos::ShiftSummaryView> last_closed, last_closed_shift(service));
  if (last_closed) last_closed = drop_payment_mode(std::move(*last_closed), provider_mode);
  TRY_ASSIGN(DayCloseOrders orders,
             service.day_close_orders(service.clock().now(), service.device_role() == pos::DeviceRole::hub));
  TRY_ASSIGN(const pos::OutboxCounts backlog,
             from_core(service.app().db_task([](pos::Connection& db) { return pos::outbox_counts(db); })));
  DayStatusView status;
  // With no open shift the report stays an explicit JSON null.
  status.report = pos::JsonValue(nullptr);
  if (open) {
    TRY_ASSIGN(const SalesReportView report, build_shift_report(service, *open));
    status.report = sales_report_view_json(report);
  }
  // Read before open is moved into the status, because the header needs the shift's opening time.
  TRY_ASSIGN(DayHeader day, day_open_requirement(service, open));
  status.shift = std::move(open);
  status.business_date = std::move(day.business_date);
  status.business_day_start = std::move(day.business_day_start);
  status.shift_business_date = std::move(day.given_date);
  status.open_orders = std::move(orders.open);
  // Orders already paid but still listed are shown as tables to clear. An order in part_paid is in
  // open_orders as well, so the two lists must not be added up.
  status.tables_to_clear = std::move(orders.paid);
  status.part_paid = std::move(orders.paid_in_equal_parts);
  status.unsynced = backlog.to_send;
  status.refused = backlog.blocked;
  status.cash_mode = std::move(day.cash_mode);
  status.last_closed = std::move(last_closed);
  return status;
}

Result<DayOpenStatusView> continue_open_day(const RestaurantService& service, const DayOpenApproval& approval) {
  TRY_ASSIGN(const std::optional<std::string> acting, service.acting_user());
  TRY_ASSIGN(const std::optional<pos::ShiftSummaryView> open, open_shift_summary(service));
  if (!open) return std::unexpected(RestaurantError(ErrorCode::validation, "No day is open on this till"));
  TRY_ASSIGN(const DayHeader day, day_open_requirement(service, open));
  // Refuses unless both hold: the outlet requires day opens and the shift's day is behind. This
  // comes before the PIN is checked, so a manager is not asked for a needless approval.
  if (!day.day_open_required || !day.behind()) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "The open day is today's: billing goes on"));
  }
  TRY_ASSIGN(const ManagerEntry manager,
             service.manager_approval(approval.approver, approval.pin, kApproveContinuation));
  pos::JsonValue detail = pos::JsonValue::object();
  detail.set("approved_by", manager.user);
  // This is the date billing goes on into, while shift_business_date is the day left open.
  // day_open_status asks about a continuation by this same shift and date, so consent given for 5
  // March does not answer for 6 March.
  detail.set("business_date", day.business_date);
  detail.set("shift_business_date", *day.given_date);
  detail.set("shift_number", open->shift_number);
  // The user at the till, null when there is none; the approving manager is kept apart under
  // approved_by.
  detail.set("user", pos::json_or_null(acting));
  TRY(record_shift_audit(service.app().database(), "day_continued_unclosed", open->local_id, detail, manager.user,
                         service.clock().now()));
  pos::log_info("billing continues into a day not closed", {{"shift", open->shift_number}, {"by", manager.user}});
  // Read after the row is recorded, so the answer can show the continuation. It also runs the idle
  // check on the acting user.
  return day_open_status(service);
}

}  // namespace restaurant
