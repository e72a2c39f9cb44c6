/*
 * Writes one House Account bill as a flat JSON object and reads it back. The keys of the two
 * functions must stay equal, because the bill inside a kept cancel's slip is written by the first
 * and read by the second.
 */
#include "restaurant-core/src/records/credit/credit_bill.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

pos::JsonValue credit_bill_json(const CreditBill& bill) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("key", bill.key);
  // The three optional texts are written as null when absent, so the object has the same ten keys
  // for every bill and a screen can tell "no value" from a missing member.
  out.set("localId", pos::json_or_null(bill.local_id));
  out.set("name", pos::json_or_null(bill.name));
  out.set("number", bill.number);
  out.set("postingDate", bill.posting_date);
  out.set("total", bill.total);
  out.set("onAccount", bill.on_account);
  out.set("outstanding", pos::json_or_null(bill.outstanding));
  out.set("cancellable", bill.cancellable);
  out.set("cancelled", bill.cancelled);
  return out;
}

// Either a fully read bill or the first error comes back; a partly filled one never leaves this
// function.
pos::JsonResult<CreditBill> read_credit_bill(const pos::JsonValue& value) {
  CreditBill out;
  TRY(pos::read_record(value, {.expecting = "struct CreditBill"}, pos::field("key", out.key),
                       pos::field("localId", out.local_id), pos::field("name", out.name),
                       pos::field("number", out.number), pos::field("postingDate", out.posting_date),
                       pos::field("total", out.total), pos::field("onAccount", out.on_account),
                       pos::field("outstanding", out.outstanding), pos::field("cancellable", out.cancellable),
                       pos::field("cancelled", out.cancelled)));
  return out;
}

}  // namespace restaurant
