#pragma once

// What the day open, the day status and the reconcile read of the business
// day: the requirement for a shift, its continuation, the latest closed
// shift and the cash counted at it. Each read is a job of its own.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/day_facts.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// Runs `write` (connection -> Result<T>) as one job in an immediate
// transaction: committed when it succeeds, rolled back when it fails; a
// failed commit is an error.
template <class Write>
auto in_day_transaction(const RestaurantService& service, Write&& write)
    -> std::invoke_result_t<Write&, pos::Connection&> {
  using Answer = std::invoke_result_t<Write&, pos::Connection&>;
  return job_result(service.app().db_task([&](pos::Connection& db) -> pos::Result<Answer> {
    std::optional<pos::Transaction> transaction;
    TRY(pos::sqlite_guarded([&] { transaction.emplace(db, pos::TransactionKind::immediate); }));
    Answer answer = write(db);
    if (!answer) {
      transaction.reset();
      return answer;
    }
    TRY(pos::sqlite_guarded([&] { transaction->commit(); }));
    return answer;
  }));
}

// The day's header for the shift, or for no shift.
Result<DayHeader> day_open_requirement(const RestaurantService& service,
                                       const std::optional<pos::ShiftSummaryView>& shift);

// Whether a manager let the shift bill on into `business_date`.
Result<bool> day_continued(const RestaurantService& service, std::string_view shift_local_id,
                           std::string_view business_date);

// The open shift's summary, none when no shift is open.
Result<std::optional<pos::ShiftSummaryView>> open_shift_summary(const RestaurantService& service);

// The first closed shift of the list, in its order.
std::optional<pos::ShiftSummaryView> first_closed_shift(std::span<const pos::ShiftSummaryView> shifts);
// The amount of the first row whose mode is exactly `mode`.
std::optional<std::string> counted_amount_for_mode(std::span<const pos::ShiftAmount> counted, std::string_view mode);

// The latest closed shift among the five most recently opened ones.
Result<std::optional<pos::ShiftSummaryView>> last_closed_shift(const RestaurantService& service);
// The cash mode's count at that shift's close; none without one.
std::optional<std::string> last_counted_cash(const std::optional<pos::ShiftSummaryView>& last_closed,
                                             std::string_view cash_mode);
// The latest closed shift belongs to `business_date`.
Result<bool> closed_today(const RestaurantService& service, std::string_view business_date,
                          const std::optional<pos::ShiftSummaryView>& last_closed);

}  // namespace restaurant
