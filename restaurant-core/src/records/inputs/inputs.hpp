#pragma once

// Small records the interface sends inside larger requests: payment rows of a
// settle, counted amounts of a day close and expense lines.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/expense_record.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"

namespace restaurant {

// Amounts are decimal texts, checked by the operations that take them.
struct PaymentLine {
  std::string mode_of_payment;
  std::string amount;
  std::optional<std::string> reference;

  bool operator==(const PaymentLine&) const = default;
};

using pos::ExpenseLineInput;

// Far beyond the rows a real settle or day close carries.
inline constexpr std::size_t kMaxPaymentLines = 1000;
inline constexpr std::size_t kMaxShiftAmounts = 100;

// Objects ("modeOfPayment", "amount", "reference"; other keys skipped) or
// positional arrays in that order; texts must be strings. In the array form
// the optional value may run off the end only when nothing required follows.
pos::JsonResult<PaymentLine> read_payment_line(const pos::JsonValue& value);
pos::JsonResult<std::vector<PaymentLine>> read_payment_lines(const pos::JsonValue& value);
// "modeOfPayment", "amount".
pos::JsonResult<pos::ShiftAmount> read_shift_amount(const pos::JsonValue& value);
pos::JsonResult<std::vector<pos::ShiftAmount>> read_shift_amounts(const pos::JsonValue& value);
// The day close's counts and choices.
struct CloseDayInput {
  std::vector<pos::ShiftAmount> counted;
  std::optional<std::string> reason;
  bool carry_over = false;
  bool print = false;

  bool operator==(const CloseDayInput&) const = default;
};

// "counted" (required), "reason" (text or null), "carryOver", "print"; or
// those four in an array.
pos::JsonResult<CloseDayInput> read_close_day_input(const pos::JsonValue& value);

// "category", "description", "amount".
pos::JsonResult<ExpenseLineInput> read_expense_line_input(const pos::JsonValue& value);

}  // namespace restaurant
