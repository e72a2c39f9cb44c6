/*
 * Reads the small records of house-account, day-open, expense and settlement commands and writes
 * the house-account customer, share map and amount so far. Each reader fills a local record and
 * returns it only if every field was read, so a caller gets a complete record or an error. The
 * writers build on credit_customer_view_json, which keeps a customer's members the same wherever
 * one is shown. Nothing here checks that an amount is a number; amounts pass through as text.
 */
#include "restaurant-core/src/records/credit/credit_inputs.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace restaurant {

using pos::defaulted;
using pos::field;
using pos::JsonValue;

namespace {

// Lets "creditFacility" be null for no approval, while a value that is given must read as a full
// one.
pos::JsonResult<std::optional<pos::Approval>> optional_approval(const JsonValue& value) {
  return pos::read_optional(value, pos::read_approval);
}

}  // namespace

pos::JsonResult<NewCreditCustomerInput> read_new_credit_customer_input(const JsonValue& value) {
  NewCreditCustomerInput out;
  // refuse_unknown is set only for this record, so a misspelt key such as "creditLimits" is an
  // error here, where the other readers would skip it and leave the limit empty.
  TRY(pos::read_record(value, {.expecting = "struct NewCreditCustomerInput", .refuse_unknown = true},
                       field("customerName", out.customer_name), field("mobileNo", out.mobile_no),
                       field("location", out.location), field("emailId", out.email_id),
                       field("creditFacility", out.credit_facility, optional_approval),
                       defaulted("allowDuplicateMobile", out.allow_duplicate_mobile),
                       field("creditLimit", out.credit_limit), field("creditDays", out.credit_days)));
  return out;
}

pos::JsonResult<EnableFacilityInput> read_enable_facility_input(const JsonValue& value) {
  EnableFacilityInput out;
  // The field order is also the order of the array form: the key, the limit, then the days. A new
  // optional field belongs at the end, or existing arrays would be read into the wrong members.
  TRY(pos::read_record(value, {.expecting = "struct EnableFacilityInput"}, field("customerKey", out.customer_key),
                       field("creditLimit", out.credit_limit), field("creditDays", out.credit_days)));
  return out;
}

pos::JsonResult<DayOpenApproval> read_day_open_approval(const JsonValue& value) {
  DayOpenApproval out;
  // The PIN goes through read_secret_string so that an error about it doesn't quote its text; a
  // plain field would lose that protection.
  TRY(pos::read_record(value, {.expecting = "struct DayOpenApproval"}, field("approver", out.approver),
                       field("pin", out.pin, pos::read_secret_string), field("reason", out.reason)));
  return out;
}

pos::JsonResult<ExpenseApproval> read_expense_approval(const JsonValue& value) {
  ExpenseApproval out;
  TRY(pos::read_record(value, {.expecting = "struct ExpenseApproval"}, field("approver", out.approver),
                       field("pin", out.pin, pos::read_secret_string)));
  return out;
}

pos::JsonResult<std::optional<CreditTender>> read_credit_tender(const JsonValue& value) {
  // Null is answered before the record is read, as a success holding no tender. An object without
  // "amount" is still an error, not an empty tender.
  if (value.is_null()) return std::nullopt;
  CreditTender out;
  TRY(pos::read_record(value, {.expecting = "struct CreditTender"}, field("customerKey", out.customer_key),
                       field("amount", out.amount)));
  return out;
}

// Labels come out in the map's byte order and the integers in their stored order: shares "B" with
// 3 and "A" with 1, 2 give {"A":[1,2],"B":[3]}. A label with no integers keeps its key with an
// empty array.
JsonValue share_map_json(const ShareMap& shares) {
  JsonValue out = JsonValue::object();
  for (const auto& [label, share] : shares) {
    JsonValue list = JsonValue::array();
    for (const std::int64_t n : share) list.push_back(n);
    out.set(label, std::move(list));
  }
  return out;
}

JsonValue credit_customer_view_json(const pos::CreditCustomerView& c) {
  JsonValue out = JsonValue::object();
  out.set("localId", c.local_id);
  out.set("erpName", pos::json_or_null(c.erp_name));
  out.set("customerName", c.customer_name);
  out.set("mobileNo", pos::json_or_null(c.mobile_no));
  out.set("taxId", pos::json_or_null(c.tax_id));
  out.set("syncState", pos::sync_state_text(c.sync_state));
  // The test is whether a value is known, not whether it is true: a known false is written as
  // false, and only an unknown one is left out. The same holds for "overdue".
  if (c.credit_enabled) out.set("creditEnabled", *c.credit_enabled);
  if (c.location) out.set("location", *c.location);
  if (c.overdue) out.set("overdue", *c.overdue);
  if (c.oldest_unpaid) out.set("oldestUnpaid", *c.oldest_unpaid);
  return out;
}

JsonValue credit_so_far_json(const CreditSoFar& credit) {
  JsonValue out = JsonValue::object();
  out.set("customer", credit_customer_view_json(credit.customer));
  out.set("amount", credit.amount);
  // Sorting reaches the nested customer too, so "amount" comes before "customer" and the
  // customer's own keys stand in byte order, unlike in put_customer_entry, which keeps the order
  // they were set in.
  return pos::with_sorted_keys(std::move(out));
}

void put_customer_entry(JsonValue& object, const pos::CreditCustomerView& customer) {
  object.set("customer", credit_customer_view_json(customer));
}

// Here an unknown value adds no key, while put_credit_so_far_entry adds its key in both cases.
void put_credit_enabled_entry(JsonValue& object, std::optional<bool> enabled) {
  if (enabled) object.set("creditEnabled", *enabled);
}

void put_credit_so_far_entry(JsonValue& object, const std::optional<CreditSoFar>& credit) {
  object.set("creditSoFar", credit ? credit_so_far_json(*credit) : JsonValue(nullptr));
}

}  // namespace restaurant
