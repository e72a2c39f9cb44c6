#pragma once

// The stock and batch records of pulled pages.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// The stock of one item in one warehouse, in the item's stock unit.
struct StockRecord {
  std::string name;
  std::string item_code;
  std::string warehouse;
  Decimal actual_qty;
  Decimal reserved_qty;
  std::optional<std::string> modified;
};

JsonResult<StockRecord> read_stock_record(const JsonValue& value);

// One batch of an item; the dates are kept as sent.
struct BatchRecord {
  std::string name;
  std::string item_code;
  std::optional<std::string> expiry_date;
  std::optional<std::string> manufacturing_date;
  bool disabled = false;
  Decimal qty;
  std::optional<std::string> modified;
};

JsonResult<BatchRecord> read_batch_record(const JsonValue& value);

// The "%Y-%m-%d" date a text starts with: trimmed, cut to its first ten
// characters, read as year-month-day and written back zero-padded. None when
// absent or when that does not read as a calendar date.
std::optional<std::string> normalize_date(const std::optional<std::string>& text);

}  // namespace pos
