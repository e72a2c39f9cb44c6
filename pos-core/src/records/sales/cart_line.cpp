/*
 * Reads and writes a single cart line, keeping quantities, rates and percentages as the text that
 * was sent. The reader and writer name the same eight keys in the same order, so a change to one
 * needs the same change in the other.
 */
#include "pos-core/src/records/sales/cart_line.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace pos {

// The order of the fields is part of the format, since an array is matched by position: its second
// value is the item code. fixed_rate is not listed and so stays false whatever the JSON holds.
JsonResult<CartLineInput> read_cart_line_input(const JsonValue& value) {
  CartLineInput out;
  // Optional values may be left off the end of the positional form: an array
  // needs six values, up to `discountPercentage`.
  TRY(read_record(value, {.expecting = "struct CartLineInput"}, field("batchNo", out.batch_no),
                  field("itemCode", out.item_code), field("qty", out.qty), field("uom", out.uom),
                  field("rate", out.rate), field("discountPercentage", out.discount_percentage),
                  field("notes", out.notes), field("parentLineNo", out.parent_line_no)));
  return out;
}

JsonValue cart_line_input_json(const CartLineInput& line) {
  JsonValue out = JsonValue::object();
  out.set("batchNo", json_or_null(line.batch_no));
  out.set("itemCode", line.item_code);
  out.set("qty", line.qty);
  out.set("uom", line.uom);
  out.set("rate", json_or_null(line.rate));
  out.set("discountPercentage", line.discount_percentage);
  // These two keys are left out when absent, whereas batchNo and rate above are written as null.
  if (line.notes) out.set("notes", *line.notes);
  if (line.parent_line_no) out.set("parentLineNo", *line.parent_line_no);
  return out;
}

}  // namespace pos
