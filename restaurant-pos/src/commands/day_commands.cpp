/*
 * Builds the report of one shift, printed on request, and holds the two rules of the day close
 * list: how many shifts to read and which to keep. A report runs from the acting user check
 * through the choice of shift to the report and its JSON, and stops at the first error.
 */
#include "restaurant-pos/src/commands/day_commands.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "restaurant-core/src/records/sales_report_view.hpp"
#include "restaurant-core/src/service/settle/shift_report.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {
namespace {

using restaurant::ErrorCode;
using restaurant::RestaurantError;

// One of the newest shifts by its local id, as the core sums it up now.
restaurant::Result<pos::ShiftSummaryView> recent_shift(const restaurant::RestaurantService& service,
                                                       std::string_view local_id) {
  // Reads at most kMaxDayCloses rows, so an older shift is not found here. This read is separate
  // from the summary below, which runs in a database task of its own.
  TRY_ASSIGN(const std::vector<pos::ShiftRow> shifts,
             restaurant::from_core(pos::day_close_task(service.app(), kMaxDayCloses)));
  // `found` points into `shifts`, and the task below uses it by reference, so `shifts` must stay
  // alive and unchanged until that task has returned.
  const auto found = std::ranges::find(shifts, local_id, &pos::ShiftRow::local_id);
  if (found == shifts.end()) {
    return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Shift {} not found", local_id)));
  }
  return restaurant::from_core(service.app().db_task([&](pos::Connection& db) -> pos::Result<pos::ShiftSummaryView> {
    TRY_ASSIGN(const std::optional<pos::Bootstrap> profile, pos::Bootstrap::load_cached(db));
    return pos::shift_summary(db, *found, profile ? &*profile : nullptr);
  }));
}

// A blank id counts as no id: "  " trims to empty and leads to the day close lookup, whose empty
// result is a validation error.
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
  TRY(service.acting_user());
  TRY_ASSIGN(const pos::ShiftSummaryView shift, reported_shift(service, input.optional_text("shiftLocalId")));
  TRY_ASSIGN(const restaurant::SalesReportView report, restaurant::build_shift_report(service, shift));
  std::optional<restaurant::PrintOutcome> printed;
  // A printing error replaces the answer, although the report is already built.
  if (input.flag("print")) {
    TRY_ASSIGN(printed, restaurant::print_shift_report(service, report));
  }
  return record_answer(restaurant::day_report_answer_json(report, printed));
}

// Brings 0 up to 1 and 1000 down to kMaxDayCloses.
std::uint32_t day_close_count(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, kMaxDayCloses); }

// Open shifts are dropped after reading, so the result can be shorter than the count read, or
// empty.
std::vector<pos::ShiftSummaryView> closed_shifts(std::vector<pos::ShiftSummaryView> shifts) {
  std::erase_if(shifts, [](const pos::ShiftSummaryView& shift) { return !shift.closed; });
  return shifts;
}

}  // namespace tovira::commands
