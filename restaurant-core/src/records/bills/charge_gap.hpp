#pragma once

// What a bill's invoice did not charge of the outlet hub's copy of its order:
// kept as text in `rest_charge_check.gap_json` and copied into the audit
// detail when a manager dismisses the problem.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

// Quantities and amounts are decimal texts.
struct GapLine {
  std::string line_id;
  std::string item_code;
  std::optional<std::string> item_name;
  std::string qty;
  std::string amount;

  bool operator==(const GapLine&) const = default;
};

struct ChargeGap {
  std::vector<GapLine> lines;
  std::string amount;
  std::optional<std::string> merged_into;  // the order this one was merged into
  std::optional<std::string> receipt_no;   // of the bill's invoice

  // Compact text, keys in the order "lines", "amount", "mergedInto",
  // "receiptNo" and, in each line, "lineId", "itemCode", "itemName", "qty",
  // "amount"; absent values null.
  std::string stored_text() const;
  // The same keys and values, keys in ascending byte order at every level;
  // the lines keep their order.
  pos::JsonValue to_value() const;

  bool operator==(const ChargeGap&) const = default;
};

// Keys in any order, others skipped; "lines" and "amount" required, and in
// each line "lineId", "itemCode", "qty" and "amount"; optional texts missing
// or null are none.
pos::JsonResult<ChargeGap> read_charge_gap(const pos::JsonValue& value);

}  // namespace restaurant
