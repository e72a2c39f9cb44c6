#pragma once

// One line of a cart, as a till sends it for pricing and recording.

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Quantities, rates and percentages are decimal texts as sent; the sales
// module parses them.
struct CartLineInput {
  std::optional<std::string> batch_no{};
  std::string item_code{};
  std::string qty{};
  std::string uom{};
  std::optional<std::string> rate{};
  std::string discount_percentage{};
  std::optional<std::string> notes{};
  std::optional<std::uint32_t> parent_line_no{};  // counted from 1 in the cart's lines
  bool fixed_rate = false;  // set by the caller on a line whose given rate stands; never read from JSON

  bool operator==(const CartLineInput&) const = default;
};

// An object, or an array of six to eight values in field order (`batchNo`
// and `rate` given as null when absent; `notes` and `parentLineNo` may be
// left off the end).
JsonResult<CartLineInput> read_cart_line_input(const JsonValue& value);

// Keys batchNo, itemCode, qty, uom, rate, discountPercentage, notes,
// parentLineNo in that order; an absent batchNo or rate is null, an absent
// notes or parentLineNo is left out.
JsonValue cart_line_input_json(const CartLineInput& line);

}  // namespace pos
