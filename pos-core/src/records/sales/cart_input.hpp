#pragma once

// A cart as a till sends it to be held or sold: its lines, a discount on the
// whole bill and a tax template; read strictly, written in field order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sales/cart_line.hpp"

namespace pos {

enum class DiscountKind : std::uint8_t { percentage, amount };

inline constexpr std::array<std::string_view, 2> kDiscountKindNames = {"percentage", "amount"};

// A discount on the whole bill: a percentage of it, or an amount of money.
struct BillDiscount {
  DiscountKind kind = DiscountKind::percentage;
  std::string value;  // decimal text as sent

  bool operator==(const BillDiscount&) const = default;
};

struct CartInput {
  std::vector<CartLineInput> lines;
  std::optional<BillDiscount> discount;
  std::optional<std::string> tax_template;

  bool operator==(const CartInput&) const = default;
};

// Far beyond any real cart; the sales module holds a sale to fewer lines.
inline constexpr std::size_t kMaxCartInputLines = 1000;

JsonResult<BillDiscount> read_bill_discount(const JsonValue& value);
// `lines` must be a sequence (null fails) of at most kMaxCartInputLines.
JsonResult<CartInput> read_cart_input(const JsonValue& value);

// Keys lines, discount, taxTemplate in that order; an absent discount or tax
// template is null.
JsonValue cart_input_json(const CartInput& cart);
// The same as compact text, as the hub stores a held cart.
std::string cart_input_text(const CartInput& cart);

}  // namespace pos
