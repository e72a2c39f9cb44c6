#pragma once

// A cart parked at the branch hub, so that any till of the branch can take it
// up again: read from a till's request, written in the hub's answers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sales/cart_input.hpp"

namespace pos {

struct HeldBill {
  std::string local_id;  // chosen by the till that holds it
  std::string label;
  std::optional<std::string> customer_local_id;
  std::string customer_name;  // may be empty
  CartInput cart;
  std::uint32_t line_count = 0;
  std::string total;    // the amount payable as the holding till formatted it
  std::string held_at;  // format_utc_millis text
  std::optional<std::string> till_name;

  bool operator==(const HeldBill&) const = default;
};

JsonResult<HeldBill> read_held_bill(const JsonValue& value);

// Keys in ascending order, as the hub answers: absent customerLocalId and
// tillName are null, lineCount is a number.
JsonValue held_bill_json(const HeldBill& bill);
// An array of those, in the given order.
JsonValue held_bills_json(std::span<const HeldBill> bills);

}  // namespace pos
