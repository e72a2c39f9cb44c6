#pragma once

// The pulled stock batches of an item, as sales draw on them. Reads on the
// caller's connection and writes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// One `batch` row.
struct BatchRow {
  std::string batch_no;
  std::string item_code;
  std::optional<std::string> expiry_date;
  std::optional<std::string> manufacturing_date;
  bool disabled = false;
  Decimal qty;  // in the item's stock unit; an unreadable stored text is 0

  bool operator==(const BatchRow&) const = default;
};

// The item's batches in the order sales take them: dated ones by expiry
// date, then undated ones, ties by batch number.
Result<std::vector<BatchRow>> item_batch_rows(Connection& connection, std::string_view item_code);

}  // namespace pos
