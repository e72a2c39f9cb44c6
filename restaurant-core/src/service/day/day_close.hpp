#pragma once

// Closing the business day: the drawer counted per mode of payment against
// what the open shift expects, open orders carried or blocking, the core's
// shift closed with a note, the close audited, the Z report built and
// printed when asked. Holds the settlement lock throughout and the day lock
// until the shift is closed.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/inputs/inputs.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/reports/sales_report_view.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

inline constexpr std::size_t kCloseReasonMax = 300;
inline constexpr std::size_t kCloseNotesMax = 500;

// The reason with each run of white space made one space; none when blank;
// validation "The reason is longer than 300 characters" past 300 characters.
Result<std::optional<std::string>> normalise_close_reason(const std::optional<std::string>& reason);

// The outlet's "open_orders_at_day_close" is "block", in any ASCII case.
Result<bool> open_orders_block_close(const RestaurantService& service);

// The close's note: the reason, the orders carried, the approving manager,
// joined with ". " and cut to its first 500 characters.
std::string close_notes(const std::optional<std::string>& reason, std::span<const std::string> carried_labels,
                        std::string_view manager_full_name);

struct DayClosed {
  SalesReportView report;
  std::optional<PrintOutcome> print;  // none when printing was not asked
};

// Once the shift is closed the answer stands: a failed "day_closed" audit row
// is logged, a print that fails is the outcome's problem.
Result<DayClosed> close_day(const RestaurantService& service, const CloseDayInput& input);

}  // namespace restaurant
