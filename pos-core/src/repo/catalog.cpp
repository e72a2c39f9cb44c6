/*
 * Keeps the till's local copy of the item catalogue in SQLite and answers lookups from it. A
 * pulled page goes through apply_records, which reads, checks and writes one record at a time, and
 * then through for_each_tombstone, so a name found in both parts of a page ends up deleted or
 * disabled. Both stop at the first failure and leave earlier writes in place, so the caller must
 * hold a transaction to undo a half-applied page. Lookups depend on the form the writers stored:
 * barcodes and batch numbers are trimmed on both sides, item codes are matched as given. Batch
 * pages also share state with the item pull, through the setting "batch_entity_supported" and the
 * item row of sync_cursor.
 */
#include "pos-core/src/repo/catalog.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/records/masters/stock_record.hpp"
#include "pos-core/src/repo/page_record.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/settings.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// The order here is the order in which read_item_row takes the columns by index, so a column added
// or moved must change in both places and in kItemColumnCount. The macro is a string literal,
// joined to its neighbours at compile time, and the query around it must name the item table `i`.
#define POS_ITEM_COLUMNS                                                                               \
  "i.item_code, i.item_name, i.item_name_ar, i.item_group, i.stock_uom, i.is_stock_item, i.disabled, " \
  "i.item_tax_template, i.brand, i.has_batch, i.has_expiry, i.tax_code"
// Also the index of the first column a query appends after the shared ones: item_by_barcode reads
// its b.uom at 12, the shared columns being 0 to 11.
constexpr int kItemColumnCount = 12;

// Columns in field order; a braced list reads them left to right.
ItemRow read_item_row(const Row& row) {
  return {row.get<std::string>(0), row.get<std::string>(1), row.get<Text>(2),  row.get<Text>(3),
          row.get<std::string>(4), row.get<bool>(5),        row.get<bool>(6),  row.get<Text>(7),
          row.get<Text>(8),        row.get<bool>(9),        row.get<bool>(10), row.get<Text>(11)};
}

// A unit stored NULL or blank is the item's default unit.
Text unit_or_none(Text uom) {
  if (uom && is_blank(*uom)) return std::nullopt;
  return uom;
}

// Reads each record of an `entity` page with `reader`, checks its keys with
// `check` (a refusal text, or none) and hands it to `write`.
template <class Reader, class Check, class Write>
Result<void> apply_records(std::string_view entity, std::span<const JsonValue> records, Reader reader, Check check,
                           Write write) {
  // Records are written in page order, so when two carry the same key the later one wins.
  for (const JsonValue& value : records) {
    // Kept non-const because a writer may fill in the record before storing it, as apply_item_page
    // does with a blank stock unit.
    auto record = reader(value);
    if (!record) return std::unexpected(invalid_page_record(entity, record.error().message));
    if (const auto refusal = check(*record)) return std::unexpected(page_error(std::string(*refusal)));
    TRY(write(*record));
  }
  return {};
}

// The refusal is handed back as a view, so it must outlive the call; the callers pass string
// literals.
template <class Record>
std::optional<std::string_view> needs_name_and_code(const Record& record, std::string_view refusal) {
  if (is_blank(record.name) || is_blank(record.item_code)) return refusal;
  return std::nullopt;
}

// Runs `sql` once for each name, bound as ?1. `trimmed` must follow how the table's key was
// stored: batch numbers are stored trimmed, the other keys as received, and a mismatch would leave
// the row untouched without an error. A name with no row changes nothing.
Result<void> for_each_tombstone(Connection& connection, std::string_view sql, std::span<const std::string> tombstones,
                                bool trimmed) {
  return sqlite_guarded([&]() -> Result<void> {
    for (const std::string& name : tombstones) {
      connection.execute(sql, trimmed ? trim(name) : std::string_view(name));
    }
    return {};
  });
}

Result<void> upsert_stock(Connection& connection, const StockRecord& record, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    // Disabled is set to 0 on insert and on update, so a snapshot that a tombstone disabled counts
    // again as soon as its record is sent once more. as_of is the time of this write, not the
    // server's; latest_stock_qty picks the newest row by it.
    connection.execute(
        "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, reserved_qty, disabled, "
        "modified_server, as_of) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7) "
        "ON CONFLICT(name) DO UPDATE SET item_code = excluded.item_code, warehouse = excluded.warehouse, "
        "actual_qty = excluded.actual_qty, reserved_qty = excluded.reserved_qty, disabled = 0, "
        "modified_server = excluded.modified_server, as_of = excluded.as_of",
        record.name, record.item_code, record.warehouse, record.actual_qty.to_normalized_string(),
        record.reserved_qty.to_normalized_string(), record.modified, format_utc_millis(now));
    return {};
  });
}

Result<void> upsert_batch(Connection& connection, const BatchRecord& record, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    // The batch number is trimmed before it becomes the key, since batch_by_no trims the text it
    // looks up and apply_batch_page trims its tombstones. Unlike stock and prices, the disabled
    // flag comes from the record.
    connection.execute(
        "INSERT INTO batch (batch_no, item_code, expiry_date, manufacturing_date, disabled, qty, modified_server, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(batch_no) DO UPDATE SET item_code = excluded.item_code, expiry_date = excluded.expiry_date, "
        "manufacturing_date = excluded.manufacturing_date, disabled = excluded.disabled, qty = excluded.qty, "
        "modified_server = excluded.modified_server, updated_at = excluded.updated_at",
        trim(record.name), trim(record.item_code), normalize_date(record.expiry_date),
        normalize_date(record.manufacturing_date), record.disabled, record.qty.to_normalized_string(), record.modified,
        format_utc_millis(now));
    return {};
  });
}

// Reads the records with the same reader as the page writers but touches no table. One unreadable
// record fails the whole call. Codes " B", "A" and "B" give "A", "B".
template <class Reader>
Result<std::vector<std::string>> page_item_codes(std::string_view entity, std::span<const JsonValue> records,
                                                 Reader reader) {
  std::vector<std::string> codes;
  codes.reserve(records.size());
  for (const JsonValue& value : records) {
    auto record = reader(value);
    if (!record) return std::unexpected(invalid_page_record(entity, record.error().message));
    codes.emplace_back(trim(record->item_code));
  }
  // The sort has to come first, because unique drops only equal neighbours.
  std::ranges::sort(codes);
  codes.erase(std::ranges::unique(codes).begin(), codes.end());
  return codes;
}

// Any ASCII character but letters and digits separates, so no quote, operator
// or bracket of the search reaches the query syntax; beyond ASCII, white space
// and punctuation do (a no-break space, a dash, an Arabic comma).
bool separates_words(char32_t c) {
  if (c < 0x80) return !is_letter_or_digit(c);
  return is_white_space(c) || is_punctuation(c);
}

// The words of a search that hold a letter or digit. A byte that is not UTF-8
// counts as one character and separates. Refused past the bounds, which the
// scan checks as it goes, so a huge text costs no more than a long one.
Result<std::vector<std::string_view>> search_words(std::string_view text) {
  // The words returned are views into `text`, which must therefore outlive them.
  const auto too_long = [] {
    return std::unexpected(
        CoreError::validation(fmt::format("The search text is too long: at most {} characters and {} words",
                                          kMaxItemSearchCharacters, kMaxItemSearchWords)));
  };
  std::vector<std::string_view> words;
  std::size_t characters = 0;
  std::size_t word_start = 0;
  bool lettered = false;
  std::size_t i = 0;
  while (i < text.size()) {
    // Counted before decoding, so the 201st character is refused whatever it is, separators
    // included.
    if (++characters > kMaxItemSearchCharacters) return too_long();
    // The start of the current character. Decoding moves `i` past it, and a word that ends here
    // must not take the separator in.
    const std::size_t at = i;
    const auto c = next_code_point(text, i);
    // Steps over the byte that did not decode; the loop then treats it as a separator.
    if (!c) ++i;
    if (c && !separates_words(*c)) {
      // A character beyond ASCII can be neither a separator nor a letter or digit, such as a
      // symbol. It stays part of the word but does not by itself make the word worth searching
      // for.
      lettered = lettered || is_letter_or_digit(*c);
      continue;
    }
    // For "cola 1.5" the space closes "cola", the dot closes "1", and "5" is left for the end of
    // the text. Two separators in a row add nothing, because `lettered` is still false at the
    // second.
    if (lettered) words.push_back(text.substr(word_start, at - word_start));
    if (words.size() > kMaxItemSearchWords) return too_long();
    word_start = i;
    lettered = false;
  }
  // The last word has no separator after it, so it is added here and the word limit is checked
  // once more.
  if (lettered) words.push_back(text.substr(word_start));
  if (words.size() > kMaxItemSearchWords) return too_long();
  return words;
}

// Every word as a quoted prefix term, all required, in the two name columns.
std::string name_prefix_query(std::span<const std::string_view> words) {
  // The words "col" and "zer" give {item_name item_name_ar} : ("col"* AND "zer"*), so one word may
  // match the name and the other the Arabic name. The words go in unescaped, which relies on
  // search_words having cut at every quote. An empty list would give empty brackets, which FTS5
  // does not accept, so callers must not pass one.
  std::string terms;
  for (const std::string_view word : words) {
    if (!terms.empty()) terms += " AND ";
    terms += fmt::format("\"{}\"*", word);
  }
  return fmt::format("{{item_name item_name_ar}} : ({})", terms);
}

}  // namespace

Result<void> upsert_item(Connection& connection, const ItemRecord& record, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    // An item without a name is stored under its code, so it still has something to show and to
    // sort by.
    const std::string& name = is_blank(record.item_name) ? record.item_code : record.item_name;
    // A known item is updated in place rather than replaced, which keeps its row id.
    // items_by_name_prefix joins item_fts to item on that id, and replacing the row could give it
    // a new one.
    connection.execute(
        "INSERT INTO item (item_code, item_name, item_name_ar, item_group, stock_uom, is_stock_item, disabled, "
        "item_tax_template, modified_server, updated_at, brand, has_batch, has_expiry, tax_code) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
        "ON CONFLICT(item_code) DO UPDATE SET item_name = excluded.item_name, "
        "item_name_ar = excluded.item_name_ar, item_group = excluded.item_group, stock_uom = excluded.stock_uom, "
        "is_stock_item = excluded.is_stock_item, disabled = excluded.disabled, "
        "item_tax_template = excluded.item_tax_template, modified_server = excluded.modified_server, "
        "updated_at = excluded.updated_at, brand = excluded.brand, has_batch = excluded.has_batch, "
        "has_expiry = excluded.has_expiry, tax_code = excluded.tax_code",
        record.item_code, name, record.item_name_ar, record.item_group, record.stock_uom, record.is_stock_item,
        record.disabled, record.item_tax_template, record.modified, format_utc_millis(now),
        trimmed_or_none(record.brand), record.has_batch_no, record.has_expiry_date, trimmed_or_none(record.tax_code));

    // Removed first, so that a barcode no longer in the record stops naming the item.
    connection.execute("DELETE FROM item_barcode WHERE item_code = ?1", record.item_code);
    for (const BarcodeRow& row : record.barcodes) {
      // Stored trimmed because item_by_barcode trims the scan before it compares. A barcode that
      // is blank after trimming is skipped.
      const std::string_view barcode = trim(row.barcode);
      if (barcode.empty()) continue;
      connection.execute(
          "INSERT INTO item_barcode (barcode, item_code, uom) VALUES (?1, ?2, ?3) "
          "ON CONFLICT(barcode) DO UPDATE SET item_code = excluded.item_code, uom = excluded.uom",
          barcode, record.item_code, row.uom);
    }

    connection.execute("DELETE FROM item_uom WHERE item_code = ?1", record.item_code);
    for (const UomRow& row : record.uoms) {
      // A unit without a name or with a factor of zero or less is left out rather than failing the
      // item; item_uom_factors ignores such factors on reading as well.
      if (is_blank(row.uom) || row.conversion_factor <= Decimal{}) continue;
      connection.execute("INSERT OR REPLACE INTO item_uom (item_code, uom, conversion_factor) VALUES (?1, ?2, ?3)",
                         record.item_code, row.uom, row.conversion_factor.to_normalized_string());
    }
    return {};
  });
}

Result<void> upsert_item_price(Connection& connection, const ItemPriceRecord& record, std::uint32_t precision,
                               Instant now) {
  // Converted before the database is touched, so a rate that cannot be converted returns its error
  // with nothing written. At precision 2 a rate of 12.5 is stored as 1250.
  TRY_ASSIGN(const std::int64_t rate_minor, to_minor_units(record.price_list_rate, precision));
  return sqlite_guarded([&]() -> Result<void> {
    // The price is enabled on insert and on update, so a record sent after a tombstone brings the
    // price back.
    connection.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, valid_from, valid_upto, "
        "disabled, modified_server, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9) "
        "ON CONFLICT(name) DO UPDATE SET item_code = excluded.item_code, uom = excluded.uom, "
        "price_list_rate_minor = excluded.price_list_rate_minor, currency = excluded.currency, "
        "valid_from = excluded.valid_from, valid_upto = excluded.valid_upto, disabled = 0, "
        "modified_server = excluded.modified_server, updated_at = excluded.updated_at",
        record.name, record.item_code, record.uom, rate_minor, record.currency, record.valid_from, record.valid_upto,
        record.modified, format_utc_millis(now));
    return {};
  });
}

Result<void> clear_item_catalog(Connection& connection) {
  return sqlite_guarded([&]() -> Result<void> {
    // The tables that hold an item_code are emptied before item itself, the order any foreign key
    // to it would need. The sync cursor is not touched; clear_item_cursor does that.
    connection.execute_batch(
        "DELETE FROM item_barcode; DELETE FROM item_uom; DELETE FROM item_price; "
        "DELETE FROM stock_snapshot; DELETE FROM batch; DELETE FROM item; DELETE FROM uom;");
    return {};
  });
}

Result<void> apply_item_page(Connection& connection, std::span<const JsonValue> records,
                             std::span<const std::string> tombstones, Instant now) {
  TRY(apply_records(
      "item", records, read_item_record,
      [](const ItemRecord& record) -> std::optional<std::string_view> {
        if (is_blank(record.item_code)) return "item record without item_code";
        return std::nullopt;
      },
      [&](ItemRecord& record) {
        // Filled in before the write because item_uom_factors uses the stock unit as the key for
        // factor 1.
        if (is_blank(record.stock_uom)) record.stock_uom = "Nos";
        return upsert_item(connection, record, now);
      }));
  // A deleted item stays, disabled, so its barcodes still name it and a later record revives it.
  return for_each_tombstone(connection, "UPDATE item SET disabled = 1 WHERE item_code = ?1", tombstones, false);
}

Result<void> apply_item_price_page(Connection& connection, std::span<const JsonValue> records,
                                   std::span<const std::string> tombstones, Instant now) {
  std::optional<std::uint32_t> precision;
  bool precision_read = false;
  TRY(apply_records(
      "item_price", records, read_item_price_record,
      [](const ItemPriceRecord& record) {
        return needs_name_and_code(record, "item_price record without name or item_code");
      },
      [&](const ItemPriceRecord& record) -> Result<void> {
        // Looked up at the first price and kept for the rest of the page. A page with tombstones
        // alone therefore needs no cached profile. The flag tells "not asked yet" from "asked, and
        // no profile cached".
        if (!precision_read) {
          TRY_ASSIGN(precision, cached_currency_precision(connection));
          precision_read = true;
        }
        // Without the precision the minor units cannot be worked out, so the page fails instead of
        // storing a rate at a guessed scale.
        if (!precision) return std::unexpected(page_error("item_price needs the POS Profile, which is not cached"));
        return upsert_item_price(connection, record, *precision, now);
      }));
  return for_each_tombstone(connection, "UPDATE item_price SET disabled = 1 WHERE name = ?1", tombstones, false);
}

Result<void> apply_stock_page(Connection& connection, std::span<const JsonValue> records,
                              std::span<const std::string> tombstones, Instant now) {
  TRY(apply_records(
      "stock", records, read_stock_record,
      [](const StockRecord& record) { return needs_name_and_code(record, "stock record without name or item_code"); },
      [&](const StockRecord& record) { return upsert_stock(connection, record, now); }));
  // The row stays but is disabled, and latest_stock_qty passes over disabled rows.
  return for_each_tombstone(connection, "UPDATE stock_snapshot SET disabled = 1 WHERE name = ?1", tombstones, false);
}

Result<void> apply_batch_page(Connection& connection, std::span<const JsonValue> records,
                              std::span<const std::string> tombstones, Instant now) {
  TRY(apply_records(
      "batch", records, read_batch_record,
      [](const BatchRecord& record) { return needs_name_and_code(record, "batch record without name or item_code"); },
      [&](const BatchRecord& record) { return upsert_batch(connection, record, now); }));
  // Batches are deleted outright, not disabled, so batch_by_no then finds nothing for the number.
  TRY(for_each_tombstone(connection, "DELETE FROM batch WHERE batch_no = ?1", tombstones, true));

  // Items pulled while the server sent no batches lack their batch flags.
  TRY_ASSIGN(const bool unsupported, batch_entity_marked_unsupported(connection));
  if (unsupported) TRY(clear_item_cursor(connection));
  // Must follow the check above: written earlier, it would hide the "0" and the items would not be
  // pulled again. Once it holds "1", later batch pages leave the item cursor alone. An empty page
  // sets it too.
  return put_setting(connection, "batch_entity_supported", "1", now);
}

Result<bool> batch_entity_marked_unsupported(Connection& connection) {
  TRY_ASSIGN(const auto supported, read_setting(connection, "batch_entity_supported"));
  // A setting that was never stored compares unequal, so an unknown state does not count as
  // unsupported.
  return supported == "0";
}

Result<void> clear_item_cursor(Connection& connection) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("DELETE FROM sync_cursor WHERE doctype = 'item'");
    return {};
  });
}

Result<std::vector<std::string>> stock_page_item_codes(std::span<const JsonValue> records) {
  return page_item_codes("stock", records, read_stock_record);
}

Result<std::vector<std::string>> batch_page_item_codes(std::span<const JsonValue> records) {
  return page_item_codes("batch", records, read_batch_record);
}

// Disabled items are returned too; the caller has to look at the row's `disabled` flag.
Result<std::optional<ItemRow>> item_by_code(Connection& connection, std::string_view item_code) {
  return sqlite_guarded([&]() -> Result<std::optional<ItemRow>> {
    auto statement = connection.prepare("SELECT " POS_ITEM_COLUMNS " FROM item i WHERE i.item_code = ?1");
    statement.bind(item_code);
    if (!statement.step()) return std::nullopt;
    return read_item_row(statement.row());
  });
}

Result<std::optional<BarcodeMatch>> item_by_barcode(Connection& connection, std::string_view barcode) {
  const std::string_view scanned = trim(barcode);
  if (scanned.empty()) return std::nullopt;
  return sqlite_guarded([&]() -> Result<std::optional<BarcodeMatch>> {
    // The inner join means a barcode whose item has no row reads as no match. A disabled item is
    // still returned, with its flag set.
    auto statement = connection.prepare("SELECT " POS_ITEM_COLUMNS
                                        ", b.uom FROM item_barcode b JOIN item i ON i.item_code = b.item_code "
                                        "WHERE b.barcode = ?1");
    statement.bind(scanned);
    if (!statement.step()) return std::nullopt;
    const Row row = statement.row();
    return BarcodeMatch{read_item_row(row), unit_or_none(row.get<Text>(kItemColumnCount))};
  });
}

Result<std::vector<ItemRow>> items_by_name_prefix(Connection& connection, std::string_view text, std::size_t limit) {
  TRY_ASSIGN(const auto words, search_words(text));
  // A search such as "--" holds no word and finds nothing, rather than listing every item or
  // sending FTS5 an empty query.
  if (words.empty() || limit == 0) return std::vector<ItemRow>{};
  const std::string query = name_prefix_query(words);
  return sqlite_guarded([&]() -> Result<std::vector<ItemRow>> {
    // Sorted before the limit applies, so a cut-off list holds the first names in order and not
    // the best matches. The item code settles equal names, which keeps the order the same from
    // call to call. Disabled items are not filtered out.
    auto statement = connection.prepare("SELECT " POS_ITEM_COLUMNS
                                        " FROM item_fts JOIN item i ON i.id = item_fts.rowid "
                                        "WHERE item_fts MATCH ?1 ORDER BY i.item_name COLLATE NOCASE, i.item_code "
                                        "LIMIT ?2");
    statement.bind(query, std::min(limit, kMaxItemSearchResults));
    std::vector<ItemRow> items;
    while (statement.step()) items.push_back(read_item_row(statement.row()));
    return items;
  });
}

Result<std::vector<BarcodeRow>> item_barcodes(Connection& connection, std::string_view item_code) {
  return sqlite_guarded([&]() -> Result<std::vector<BarcodeRow>> {
    std::vector<BarcodeRow> barcodes;
    for (auto& [barcode, uom] : connection.query<std::string, Text>(
             "SELECT barcode, uom FROM item_barcode WHERE item_code = ?1 ORDER BY barcode", item_code)) {
      barcodes.push_back({std::move(barcode), unit_or_none(std::move(uom))});
    }
    return barcodes;
  });
}

Result<std::map<std::string, Decimal>> item_uom_factors(Connection& connection, const ItemRow& item) {
  return sqlite_guarded([&]() -> Result<std::map<std::string, Decimal>> {
    // The stock unit is present even when item_uom has no row for it. With stock unit "Nos" and a
    // stored "Box" of 12 the result is Box 12, Nos 1. A valid stored row for the stock unit itself
    // replaces the 1.
    std::map<std::string, Decimal> factors{{item.stock_uom, Decimal::from_int(1)}};
    for (auto& [uom, text] : connection.query<std::string, std::string>(
             "SELECT uom, conversion_factor FROM item_uom WHERE item_code = ?1", item.item_code)) {
      // A factor that does not parse or is not above zero drops its unit from the map, so callers
      // get no zero to multiply or divide by and must expect a unit to be absent.
      const auto factor = Decimal::parse(text);
      if (!factor || *factor <= Decimal{}) continue;
      factors.insert_or_assign(std::move(uom), *factor);
    }
    return factors;
  });
}

Result<bool> uom_must_be_whole(Connection& connection, std::string_view uom) {
  return sqlite_guarded([&]() -> Result<bool> {
    const auto row = connection.query_row<bool>("SELECT must_be_whole_number FROM uom WHERE name = ?1", uom);
    // A unit with no row counts as divisible.
    return row && std::get<0>(*row);
  });
}

Result<std::optional<std::string>> require_whole_quantity(Connection& connection, std::string_view uom,
                                                          const Decimal& qty) {
  // A whole quantity passes without a query: 3.00 equals its truncation 3, while 2.5 truncates to
  // 2 and goes on to the unit check. The refusal text is returned as a value; the error side of
  // the Result is left for a failed read.
  if (qty.trunc_dp(0) == qty) return std::nullopt;
  TRY_ASSIGN(const bool whole, uom_must_be_whole(connection, uom));
  if (!whole) return std::nullopt;
  return fmt::format("Quantity must be a whole number for {}", uom);
}

std::optional<std::string> batch_by_no(Connection& connection, const JsonValue& line) {
  const JsonValue* member = line.find("batch_no");
  if (member == nullptr) return std::nullopt;
  std::optional<std::string> batch_no;
  // Trimmed to match the key upsert_batch stores.
  if (member->is_string() && !is_blank(member->as_string())) batch_no = std::string(trim(member->as_string()));
  // A batch number made up of digits may arrive as a JSON number and is looked up by its text. Any
  // other kind of value leaves batch_no unset and reads as none.
  if (member->is_number()) batch_no = lenient_text(*member);
  if (!batch_no) return std::nullopt;
  // Caught here rather than through sqlite_guarded, because this function returns a plain optional
  // and has no error to pass on.
  try {
    auto statement = connection.prepare(
        "SELECT batch_no, item_code, expiry_date, manufacturing_date, disabled, qty FROM batch WHERE batch_no = ?1");
    statement.bind(*batch_no);
    if (!statement.step()) return std::nullopt;
    // Column 2 is expiry_date. A batch stored without one reads as none, the same as an unknown
    // batch, and a disabled batch still gives its date.
    return statement.row().get<Text>(2);
  } catch (const SqliteError& error) {
    log_warn("batch expiry not read", {{"batch_no", *batch_no}, {"error", error.what()}});
    return std::nullopt;
  }
}

Result<std::optional<std::string>> latest_stock_qty(Connection& connection, std::string_view item_code,
                                                    std::string_view warehouse) {
  // The row of the greatest as_of (any one of them when several share that
  // time: none is the newer), read without sorting; no row reads as null.
  return sqlite_guarded([&]() -> std::optional<std::string> {
    // SQLite takes a bare column beside a single MAX from the row that holds the maximum, so a
    // second aggregate here could break the pairing. Snapshots "5" at 10:00 and "3" at 11:00 give
    // "3". as_of is compared as text, so its format must sort in time order. Without a matching
    // row the aggregate still returns one row of nulls, hence the optional types.
    const auto row = connection.query_row<std::optional<std::string>, std::optional<std::string>>(
        "SELECT actual_qty, MAX(as_of) FROM stock_snapshot WHERE item_code = ?1 AND warehouse = ?2 AND disabled = 0",
        item_code, warehouse);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

}  // namespace pos
