/*
 * Turns parsed JSON values into the small records of settles, day closes and expense lines. Each
 * record reader binds keys to the members of a fresh record and hands them to pos::read_record;
 * TRY passes a failure straight on, so a caller gets either a filled record or an error. The list
 * readers add an upper bound and give pos::read_bounded_list the matching record reader for the
 * elements.
 */
#include "restaurant-core/src/records/inputs/inputs.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace restaurant {

using pos::field;

pos::JsonResult<PaymentLine> read_payment_line(const pos::JsonValue& value) {
  PaymentLine out;
  // The order of the field arguments is also the element order of the array form, so moving one
  // changes how positional input is read.
  TRY(pos::read_record(value, {.expecting = "struct PaymentLine"}, field("modeOfPayment", out.mode_of_payment),
                       field("amount", out.amount), field("reference", out.reference)));
  return out;
}

pos::JsonResult<std::vector<PaymentLine>> read_payment_lines(const pos::JsonValue& value) {
  return pos::read_bounded_list(value, kMaxPaymentLines, read_payment_line);
}

pos::JsonResult<pos::ShiftAmount> read_shift_amount(const pos::JsonValue& value) {
  pos::ShiftAmount out;
  TRY(pos::read_record(value, {.expecting = "struct ShiftAmount"}, field("modeOfPayment", out.mode_of_payment),
                       field("amount", out.amount)));
  return out;
}

pos::JsonResult<std::vector<pos::ShiftAmount>> read_shift_amounts(const pos::JsonValue& value) {
  return pos::read_bounded_list(value, kMaxShiftAmounts, read_shift_amount);
}

pos::JsonResult<CloseDayInput> read_close_day_input(const pos::JsonValue& value) {
  CloseDayInput out;
  // The counts go through read_shift_amounts, so its limit of kMaxShiftAmounts rows holds here
  // too.
  TRY(pos::read_record(value, {.expecting = "struct CloseDayInput"}, field("counted", out.counted, read_shift_amounts),
                       field("reason", out.reason), pos::defaulted("carryOver", out.carry_over),
                       pos::defaulted("print", out.print)));
  return out;
}

pos::JsonResult<ExpenseLineInput> read_expense_line_input(const pos::JsonValue& value) {
  ExpenseLineInput out;
  TRY(pos::read_record(value, {.expecting = "struct ExpenseLineInput"}, field("category", out.category),
                       field("description", out.description), field("amount", out.amount)));
  return out;
}

}  // namespace restaurant
