#pragma once

// Counting and closing the open shift: the counts checked against what each
// mode of payment should hold, the shift marked closed, and its document
// queued for the back office, in one immediate transaction.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"

namespace pos {

// One amount the cashier counted for a mode of payment, as typed.
struct CountedAmount {
  std::string mode_of_payment;
  std::string amount;
};

// Closes the open shift with at most 20 counts, one per mode; a mode left out
// counts as zero only when nothing is expected in it and it is not the cash
// mode. The closing user is `user`, else the till's ERP user, else empty.
// Gives the closed shift's summary, built before the commit, so a failure
// always means the shift is still open and nothing was written.
Result<ShiftSummaryView> close_shift(PosApp& app, std::span<const CountedAmount> counted,
                                     std::optional<std::string_view> notes, const std::optional<std::string>& user);

}  // namespace pos
