#pragma once

// The item catalogue: items with their barcodes and units, prices, stock and
// batches. Each function runs on the caller's connection; none opens a transaction.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/masters/item_record.hpp"

namespace pos {

// An `item` row as the till sells from it.
struct ItemRow {
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::optional<std::string> item_group;
  std::string stock_uom;
  bool is_stock_item = false;
  bool disabled = false;
  std::optional<std::string> item_tax_template;
  std::optional<std::string> brand;
  bool has_batch = false;
  bool has_expiry = false;
  std::optional<std::string> tax_code;

  bool operator==(const ItemRow&) const = default;
};

// The item a barcode names, with the unit the barcode sells (none: the item's default).
struct BarcodeMatch {
  ItemRow item;
  std::optional<std::string> uom;
};

// The most items one name search returns.
inline constexpr std::size_t kMaxItemSearchResults = 100;
// The longest name search taken, in characters (code points) and in words.
inline constexpr std::size_t kMaxItemSearchCharacters = 200;
inline constexpr std::size_t kMaxItemSearchWords = 20;

// ---- Writers; they run inside the caller's transaction, which rolls back on failure ----

// Writes the item and replaces its barcodes and units. A barcode another item
// held moves to this one.
Result<void> upsert_item(Connection& connection, const ItemRecord& record, Instant now);

// Writes the price, enabled, with its rate in minor units at `precision`.
Result<void> upsert_item_price(Connection& connection, const ItemPriceRecord& record, std::uint32_t precision,
                               Instant now);

// Empties the catalogue: items, barcodes, units, prices, stock and batches.
Result<void> clear_item_catalog(Connection& connection);

// ---- Pulled pages: the records, then the tombstones (names deleted in the back office) ----

Result<void> apply_item_page(Connection& connection, std::span<const JsonValue> records,
                             std::span<const std::string> tombstones, Instant now);
// Needs the cached POS profile for its currency precision.
Result<void> apply_item_price_page(Connection& connection, std::span<const JsonValue> records,
                                   std::span<const std::string> tombstones, Instant now);
Result<void> apply_stock_page(Connection& connection, std::span<const JsonValue> records,
                              std::span<const std::string> tombstones, Instant now);
// Also marks batches as supported; the first batch page after they were not
// pulls every item again.
Result<void> apply_batch_page(Connection& connection, std::span<const JsonValue> records,
                              std::span<const std::string> tombstones, Instant now);

// The setting "batch_entity_supported" is exactly "0": the server was found
// not to offer batches.
Result<bool> batch_entity_marked_unsupported(Connection& connection);

// The next pull of items starts from the beginning.
Result<void> clear_item_cursor(Connection& connection);

// The item codes a stock or batch page names: trimmed, sorted, each once.
Result<std::vector<std::string>> stock_page_item_codes(std::span<const JsonValue> records);
Result<std::vector<std::string>> batch_page_item_codes(std::span<const JsonValue> records);

// ---- Lookups ----

// The item of exactly this code (case and spaces count).
Result<std::optional<ItemRow>> item_by_code(Connection& connection, std::string_view item_code);

// The item of a scanned barcode; white space around the scan is ignored.
Result<std::optional<BarcodeMatch>> item_by_barcode(Connection& connection, std::string_view barcode);

// Items whose name or Arabic name has a word starting with each word of
// `text`, by name; at most `limit` of them, never more than kMaxItemSearchResults.
// Words are cut at white space and punctuation; one without a letter or digit
// is dropped. A text past kMaxItemSearchCharacters or kMaxItemSearchWords is
// refused (validation) before the database is read.
Result<std::vector<ItemRow>> items_by_name_prefix(Connection& connection, std::string_view text, std::size_t limit);

// The quantity text of the item's newest enabled stock snapshot in the
// warehouse; none without one.
Result<std::optional<std::string>> latest_stock_qty(Connection& connection, std::string_view item_code,
                                                    std::string_view warehouse);

// The item's barcodes in byte order.
Result<std::vector<BarcodeRow>> item_barcodes(Connection& connection, std::string_view item_code);

// Stock units per one of each unit the item sells in, its stock unit included.
Result<std::map<std::string, Decimal>> item_uom_factors(Connection& connection, const ItemRow& item);

Result<bool> uom_must_be_whole(Connection& connection, std::string_view uom);

// "Quantity must be a whole number for {uom}" when a fractional quantity is
// given in a unit sold whole; nothing otherwise.
Result<std::optional<std::string>> require_whole_quantity(Connection& connection, std::string_view uom,
                                                          const Decimal& qty);

// The expiry date of the batch a document line names in "batch_no". A
// database failure is logged and reads as none: the line is shown without the date.
std::optional<std::string> batch_by_no(Connection& connection, const JsonValue& line);

}  // namespace pos
