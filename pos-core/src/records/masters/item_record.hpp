#pragma once

// The item and item price records of pulled pages.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// At most this many barcodes and as many units per item.
inline constexpr std::size_t kMaxItemRows = 1000;

struct BarcodeRow {
  std::string barcode;
  std::optional<std::string> uom;
};

struct UomRow {
  std::string uom;
  Decimal conversion_factor;  // stock units per one of `uom`
};

// One sellable item as the back office sends it.
struct ItemRecord {
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::optional<std::string> item_group;
  std::string stock_uom;
  bool is_stock_item = false;
  bool disabled = false;
  std::optional<std::string> item_tax_template;
  std::optional<std::string> brand;
  std::vector<BarcodeRow> barcodes;
  std::vector<UomRow> uoms;
  std::optional<std::string> modified;
  bool has_batch_no = false;
  bool has_expiry_date = false;
  std::optional<std::string> tax_code;
};

JsonResult<ItemRecord> read_item_record(const JsonValue& value);

// One price of an item on the outlet's price list.
struct ItemPriceRecord {
  std::string name;
  std::string item_code;
  std::optional<std::string> uom;
  Decimal price_list_rate;
  std::optional<std::string> currency;
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_upto;
  std::optional<std::string> modified;
};

JsonResult<ItemPriceRecord> read_item_price_record(const JsonValue& value);

}  // namespace pos
