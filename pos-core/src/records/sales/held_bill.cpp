/*
 * Reads a held bill from JSON and writes one bill or a list of them with sorted keys. Both writers
 * build their objects through unsorted_json and sort as the last step, so the order in which
 * members are set has no effect on the answer.
 */
#include "pos-core/src/records/sales/held_bill.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace pos {

namespace {

JsonValue unsorted_json(const HeldBill& bill) {
  JsonValue out = JsonValue::object();
  out.set("localId", bill.local_id);
  out.set("label", bill.label);
  out.set("customerLocalId", json_or_null(bill.customer_local_id));
  out.set("customerName", bill.customer_name);
  out.set("cart", cart_input_json(bill.cart));
  out.set("lineCount", bill.line_count);
  out.set("total", bill.total);
  out.set("heldAt", bill.held_at);
  out.set("tillName", json_or_null(bill.till_name));
  return out;
}

}  // namespace

// The cart is read by read_cart_input, so its line maximum applies here too. lineCount is taken as
// sent and not compared with the number of lines in the cart.
JsonResult<HeldBill> read_held_bill(const JsonValue& value) {
  HeldBill out;
  TRY(read_record(value, {.expecting = "struct HeldBill"}, field("localId", out.local_id), field("label", out.label),
                  field("customerLocalId", out.customer_local_id), field("customerName", out.customer_name),
                  field("cart", out.cart, read_cart_input), field("lineCount", out.line_count),
                  field("total", out.total), field("heldAt", out.held_at), field("tillName", out.till_name)));
  return out;
}

JsonValue held_bill_json(const HeldBill& bill) { return with_sorted_keys(unsorted_json(bill)); }

JsonValue held_bills_json(std::span<const HeldBill> bills) {
  JsonValue out = JsonValue::array();
  for (const HeldBill& bill : bills) out.push_back(unsorted_json(bill));
  // The whole array is sorted in one pass at the end, which relies on with_sorted_keys reaching
  // the objects inside it; the bills themselves keep their order.
  return with_sorted_keys(std::move(out));
}

}  // namespace pos
