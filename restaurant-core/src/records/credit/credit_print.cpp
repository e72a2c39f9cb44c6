/*
 * Writes and reads the House Account part kept with an invoice, leaving out the two later values
 * when they are unknown instead of writing null.
 */
#include "restaurant-core/src/records/credit/credit_print.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"

namespace restaurant {

pos::JsonValue credit_print_json(const CreditPrint& print) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("customer", print.customer);
  out.set("onAccount", print.on_account);
  // Each value is tested by itself, so an outstanding without its time, or a time without its
  // outstanding, is written as it stands.
  if (print.new_outstanding) out.set("newOutstanding", *print.new_outstanding);
  if (print.as_of) out.set("asOf", *print.as_of);
  return out;
}

pos::JsonResult<CreditPrint> read_credit_print(const pos::JsonValue& value) {
  CreditPrint out;
  // The last two fields fill optionals, so an object that credit_print_json wrote without them
  // reads back equal to the record it came from.
  TRY(pos::read_record(value, {.expecting = "struct CreditPrint"}, pos::field("customer", out.customer),
                       pos::field("onAccount", out.on_account), pos::field("newOutstanding", out.new_outstanding),
                       pos::field("asOf", out.as_of)));
  return out;
}

}  // namespace restaurant
