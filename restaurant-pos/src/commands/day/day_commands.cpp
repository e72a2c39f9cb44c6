/*
 * Answers the calls about a business day: opening it, asking its state, closing it, reporting on a
 * shift or a period of sales, and listing past closes. A handler reads its arguments from the
 * CommandInput, hands them to the service and turns the result into JSON through record_answer.
 * The first step that fails ends the handler with its error, so the order of steps decides which
 * failure the page sees. Nothing is kept here between calls; what lasts lives behind the service.
 */
#include "restaurant-pos/src/commands/day/day_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/repo/sales/shift.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "restaurant-core/src/day/day_close_entries.hpp"
#include "restaurant-core/src/records/inputs/inputs.hpp"
#include "restaurant-core/src/records/reports/day_views.hpp"
#include "restaurant-core/src/records/reports/sales_report_view.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/src/service/day/day_close.hpp"
#include "restaurant-core/src/service/day/day_open.hpp"
#include "restaurant-core/src/service/day/day_status.hpp"
#include "restaurant-core/src/service/day/sales_report.hpp"
#include "restaurant-core/src/service/settle/shift_report.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {
namespace {

using restaurant::ErrorCode;
using restaurant::RestaurantError;

// A shift among the newest by its local id, as the core sums it up now.
restaurant::Result<pos::ShiftSummaryView> recent_shift(const restaurant::RestaurantService& service,
                                                       std::string_view local_id) {
  // The list, the search and the summary run inside one database task, on one connection. An empty
  // optional means that the reads worked but no row had this id, which keeps an unknown shift
  // (not_found below) apart from a database failure.
  TRY_ASSIGN(std::optional<pos::ShiftSummaryView> summary,
             restaurant::from_core(
                 service.app().db_task([&](pos::Connection& db) -> pos::Result<std::optional<pos::ShiftSummaryView>> {
                   // Bounds the search: a shift older than the newest pos::kMaxListedShifts is
                   // answered as not found, even if the database still holds it.
                   TRY_ASSIGN(const std::vector<pos::ShiftRow> newest, pos::latest_shifts(db, pos::kMaxListedShifts));
                   const auto shift = std::ranges::find(newest, local_id, &pos::ShiftRow::local_id);
                   if (shift == newest.end()) return std::nullopt;
                   TRY_ASSIGN(const std::optional<pos::Bootstrap> profile, pos::Bootstrap::load_cached(db));
                   // The profile goes in as a pointer into the local optional, or null when none
                   // is cached, so it is good only until this task returns.
                   TRY_ASSIGN(pos::ShiftSummaryView view,
                              pos::shift_summary(db, *shift, profile ? &*profile : nullptr));
                   return view;
                 })));
  if (!summary) {
    return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Shift {} not found", local_id)));
  }
  return std::move(*summary);
}

// Picks the shift to report on. An id of " ab12 " is trimmed and looked up as "ab12"; a missing id
// and one of blanks only both end up empty and mean the shift that the day close lookup finds. If
// that finds none, the call fails as a validation error, not as not_found.
restaurant::Result<pos::ShiftSummaryView> reported_shift(const restaurant::RestaurantService& service,
                                                         const std::optional<std::string>& asked) {
  const std::string_view local_id = asked ? pos::trim(*asked) : std::string_view();
  if (!local_id.empty()) return recent_shift(service, local_id);
  TRY_ASSIGN(std::optional<pos::ShiftSummaryView> open, restaurant::from_core(pos::day_close_lookup(service.app())));
  if (!open) return std::unexpected(RestaurantError(ErrorCode::validation, "No bill since the last day close"));
  return std::move(*open);
}

}  // namespace

Answer day_report(const CommandInput& input) {
  const restaurant::RestaurantService& service = input.service();
  // Comes first so that a call without an acting user fails before any shift is read or printed;
  // the user itself is not needed here.
  TRY(service.acting_user());
  TRY_ASSIGN(const pos::ShiftSummaryView shift, reported_shift(service, input.optional_text("shiftLocalId")));
  TRY_ASSIGN(const restaurant::SalesReportView report, restaurant::build_shift_report(service, shift));
  std::optional<restaurant::PrintOutcome> printed;
  // Printing comes last, from the finished report. Without the flag `printed` stays empty; if
  // printing returns an error, the whole call fails and the page gets no report.
  if (input.flag("print")) {
    TRY_ASSIGN(printed, restaurant::print_shift_report(service, report));
  }
  return record_answer(restaurant::day_report_answer_json(report, printed));
}

// The approval may be left out: `has` is asked first, and an absent one reaches the service as
// nullopt.
Answer open_day(const CommandInput& input) {
  TRY_ASSIGN(
      const pos::ShiftSummaryView shift,
      restaurant::open_day(
          input.service(), input.text("openingFloat"),
          input.has("approval") ? std::optional(input.record<restaurant::DayOpenApproval>("approval")) : std::nullopt));
  return record_answer(pos::shift_summary_view_json(shift));
}

Answer day_open_status(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::DayOpenStatusView status, restaurant::day_open_status(input.service()));
  return record_answer(restaurant::day_open_status_json(status));
}

// Unlike open_day, this reads the approval without asking whether it is there. It answers in the
// shape of day_open_status, so a page can handle both alike.
Answer continue_open_day(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::DayOpenStatusView status,
             restaurant::continue_open_day(input.service(), input.record<restaurant::DayOpenApproval>("approval")));
  return record_answer(restaurant::day_open_status_json(status));
}

Answer day_status(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::DayStatusView status, restaurant::day_status(input.service()));
  return record_answer(restaurant::day_status_json(status));
}

// Shares its JSON writer with day_report, so a change to that answer's shape reaches both calls.
Answer close_day(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::DayClosed closed,
             restaurant::close_day(input.service(), input.record<restaurant::CloseDayInput>("input")));
  return record_answer(restaurant::day_report_answer_json(closed.report, closed.print));
}

Answer sales_report(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SalesReportAnswer answer,
             restaurant::sales_report(input.service(), input.record<restaurant::SalesReportInput>("input")));
  return record_answer(restaurant::sales_report_answer_json(answer.report, answer.print));
}

// The limit counts shifts read, not closes listed: with a limit of 5 and one of those five still
// open, the answer has four entries. The settings check stands before the first database read, so
// a refused caller causes none.
Answer day_closes(const CommandInput& input) {
  const restaurant::RestaurantService& service = input.service();
  TRY(restaurant::settings_actor(service));
  const std::uint32_t count = day_close_count(static_cast<std::uint32_t>(input.whole("limit")));
  TRY_ASSIGN(
      std::vector<pos::ShiftSummaryView> recent,
      restaurant::from_core(service.app().db_task([&](pos::Connection& db) { return pos::list_shifts(db, count); })));
  const std::vector<pos::ShiftSummaryView> closed = closed_shifts(std::move(recent));
  TRY_ASSIGN(const std::vector<restaurant::DayCloseEntry> entries,
             restaurant::job_result(service.app().db_task(
                 [&](pos::Connection& db) { return restaurant::day_close_entries(db, closed); })));
  return record_answer(restaurant::day_close_entries_json(entries));
}

// A limit of 0 becomes 1 and 500 becomes 200. The explicit template argument is needed because the
// literal 1 is an int, which would not deduce to the same type as `limit`.
std::uint32_t day_close_count(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, kMaxDayCloses); }

// Takes the list by value so that a caller can move it in and the filtering happens in place;
// erase_if keeps the order of what remains.
std::vector<pos::ShiftSummaryView> closed_shifts(std::vector<pos::ShiftSummaryView> shifts) {
  std::erase_if(shifts, [](const pos::ShiftSummaryView& shift) { return !shift.closed; });
  return shifts;
}

}  // namespace tovira::commands
