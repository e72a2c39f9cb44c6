/*
 * Turns a charge gap into JSON and back. Both written forms come from the one builder, gap_value,
 * so the stored text and the value hold the same keys and values and differ only in key order. The
 * reader finds each member by its key, so it reads back either form.
 */
#include "restaurant-core/src/records/bills/charge_gap.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

// Members in the stored order; the value form sorts them afterwards.
pos::JsonValue gap_value(const ChargeGap& gap) {
  // Entries follow the order of gap.lines; a gap without lines still writes "lines" as an empty
  // array, which the reader needs because that key is required.
  pos::JsonValue lines = pos::JsonValue::array();
  for (const GapLine& line : gap.lines) {
    pos::JsonValue entry = pos::JsonValue::object();
    entry.set("lineId", line.line_id);
    entry.set("itemCode", line.item_code);
    // An absent name is written as null rather than left out, so each entry has the same five
    // keys.
    entry.set("itemName", pos::json_or_null(line.item_name));
    entry.set("qty", line.qty);
    entry.set("amount", line.amount);
    lines.push_back(std::move(entry));
  }
  pos::JsonValue out = pos::JsonValue::object();
  out.set("lines", std::move(lines));
  out.set("amount", gap.amount);
  out.set("mergedInto", pos::json_or_null(gap.merged_into));
  out.set("receiptNo", pos::json_or_null(gap.receipt_no));
  return out;
}

// Used for each element of "lines"; TRY returns the first error at once, so one bad line refuses
// the whole gap.
pos::JsonResult<GapLine> read_gap_line(const pos::JsonValue& value) {
  using pos::field;
  GapLine out;
  TRY(pos::read_record(value, {.expecting = "struct GapLine"}, field("lineId", out.line_id),
                       field("itemCode", out.item_code), field("itemName", out.item_name), field("qty", out.qty),
                       field("amount", out.amount)));
  return out;
}

}  // namespace

std::string ChargeGap::stored_text() const { return pos::write_json(gap_value(*this)); }

// Sorting puts the top level in the order "amount", "lines", "mergedInto", "receiptNo", and each
// line in the order "amount", "itemCode", "itemName", "lineId", "qty".
pos::JsonValue ChargeGap::to_value() const { return pos::with_sorted_keys(gap_value(*this)); }

pos::JsonResult<ChargeGap> read_charge_gap(const pos::JsonValue& value) {
  using pos::field;
  ChargeGap out;
  TRY(pos::read_record(
      value, {.expecting = "struct ChargeGap"},
      field("lines", out.lines, [](const pos::JsonValue& v) { return pos::read_list(v, read_gap_line); }),
      field("amount", out.amount), field("mergedInto", out.merged_into), field("receiptNo", out.receipt_no)));
  return out;
}

}  // namespace restaurant
