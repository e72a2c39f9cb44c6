/*
 * Converts a cart between JSON and CartInput, leaving each line to the cart line reader and
 * writer. Reading fills a default record field by field and returns the first error instead of a
 * partly read cart. Writing builds a JSON tree, which cart_input_text then turns into text.
 */
#include "pos-core/src/records/sales/cart_input.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/payload_enum.hpp"

namespace pos {

// The kind is matched against kDiscountKindNames, whose order must follow DiscountKind because the
// writer indexes the same table. The value stays text; whether it is a sensible number is not
// checked here.
JsonResult<BillDiscount> read_bill_discount(const JsonValue& value) {
  BillDiscount out;
  TRY(read_record(
      value, {.expecting = "struct BillDiscount"},
      field("kind", out.kind,
            [](const JsonValue& kind) { return read_payload_enum<DiscountKind>(kind, kDiscountKindNames); }),
      field("value", out.value)));
  return out;
}

JsonResult<CartInput> read_cart_input(const JsonValue& value) {
  CartInput out;
  TRY(read_record(
      value, {.expecting = "struct CartInput"},
      field("lines", out.lines,
            [](const JsonValue& lines) { return read_bounded_list(lines, kMaxCartInputLines, read_cart_line_input); }),
      field("discount", out.discount,
            [](const JsonValue& discount) { return read_optional(discount, read_bill_discount); }),
      field("taxTemplate", out.tax_template)));
  return out;
}

JsonValue cart_input_json(const CartInput& cart) {
  JsonValue lines = JsonValue::array();
  for (const CartLineInput& line : cart.lines) lines.push_back(cart_line_input_json(line));
  // Starts as null and becomes an object only when there is a discount, so the "discount" key is
  // written either way.
  JsonValue discount(nullptr);
  if (cart.discount) {
    discount = JsonValue::object();
    discount.set("kind", kDiscountKindNames[static_cast<std::size_t>(cart.discount->kind)]);
    discount.set("value", cart.discount->value);
  }
  JsonValue out = JsonValue::object();
  out.set("lines", std::move(lines));
  out.set("discount", std::move(discount));
  out.set("taxTemplate", json_or_null(cart.tax_template));
  return out;
}

// The keys are not sorted on this path, so the order of the set calls in cart_input_json is the
// order of the stored text.
std::string cart_input_text(const CartInput& cart) { return write_json(cart_input_json(cart)); }

}  // namespace pos
