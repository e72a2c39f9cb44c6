/*
 * Reads items and item prices from JSON into plain records. An item carries two nested lists,
 * barcodes and units, each read row by row with its own small reader and under its own limit.
 * Numbers that are missing end up as zero, so a zero in these records does not prove that the back
 * office sent one.
 */
#include "pos-core/src/records/masters/item_record.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace pos {

namespace {

JsonResult<BarcodeRow> read_barcode_row(const JsonValue& value) {
  BarcodeRow out;
  // The unit is optional: a barcode sent without one keeps none here, and no stock unit is filled
  // in.
  TRY(read_record(value, {.expecting = "struct BarcodeRow"}, field("barcode", out.barcode, lenient_text_or_empty),
                  field("uom", out.uom, lenient_text)));
  return out;
}

JsonResult<UomRow> read_uom_row(const JsonValue& value) {
  UomRow out;
  // A row without a conversion factor is kept with 0, so code that divides by the factor must rule
  // that out first.
  TRY(read_record(value, {.expecting = "struct UomRow"}, field("uom", out.uom, lenient_text_or_empty),
                  defaulted("conversion_factor", out.conversion_factor, decimal_or_zero)));
  return out;
}

}  // namespace

JsonResult<ItemRecord> read_item_record(const JsonValue& value) {
  ItemRecord out;
  // The item code is the one plain text not given a default, while a missing name or stock unit is
  // left as an empty text.
  TRY(read_record(
      value, {.expecting = "struct ItemRecord"}, field("item_code", out.item_code, lenient_text_or_empty),
      defaulted("item_name", out.item_name, lenient_text_or_empty),
      field("item_name_ar", out.item_name_ar, lenient_text), field("item_group", out.item_group, lenient_text),
      defaulted("stock_uom", out.stock_uom, lenient_text_or_empty),
      defaulted("is_stock_item", out.is_stock_item, lenient_flag), defaulted("disabled", out.disabled, lenient_flag),
      field("item_tax_template", out.item_tax_template, lenient_text), field("brand", out.brand, lenient_text),
      defaulted("barcodes", out.barcodes, bounded_or_empty_list(kMaxItemRows, "barcodes", read_barcode_row)),
      defaulted("uoms", out.uoms, bounded_or_empty_list(kMaxItemRows, "units", read_uom_row)),
      field("modified", out.modified, lenient_text), defaulted("has_batch_no", out.has_batch_no, lenient_flag),
      defaulted("has_expiry_date", out.has_expiry_date, lenient_flag), field("tax_code", out.tax_code, lenient_text)));
  return out;
}

JsonResult<ItemPriceRecord> read_item_price_record(const JsonValue& value) {
  ItemPriceRecord out;
  // A price row needs both its own name and the item code. A missing rate reads as 0, which looks
  // the same as a real price of zero, and the validity dates stay texts that are not checked here.
  TRY(read_record(value, {.expecting = "struct ItemPriceRecord"}, field("name", out.name, lenient_text_or_empty),
                  field("item_code", out.item_code, lenient_text_or_empty), field("uom", out.uom, lenient_text),
                  defaulted("price_list_rate", out.price_list_rate, decimal_or_zero),
                  field("currency", out.currency, lenient_text), field("valid_from", out.valid_from, lenient_text),
                  field("valid_upto", out.valid_upto, lenient_text), field("modified", out.modified, lenient_text)));
  return out;
}

}  // namespace pos
