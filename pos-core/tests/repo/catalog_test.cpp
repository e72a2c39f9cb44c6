/*
 * Feeds JSON pages to the catalog store and checks what a SQLite till database then holds, through
 * the store's own lookups or through plain SQL where the stored text matters. A page passes from
 * JSON text to parsed records to an apply function inside a transaction, together with the
 * tombstones that name deleted records. The clock is passed in as a fixed instant, so stored
 * timestamps can be compared as exact strings. Price pages that carry records need the profile row
 * cached first, because it gives the currency precision. The remaining tests cover name search,
 * unit factors, batch expiry and clearing the catalog.
 */
#include "pos-core/src/repo/catalog.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

// Stored timestamps derive from this value: 21 December 2026 at 09:00 UTC is written as
// 2026-12-21T09:00:00.000Z. Changing it means changing the expected strings in the tests below.
const Instant kNow = sys_days{2026y / 12 / 21} + 9h;
const Instant kLater = kNow + 1h;

using PageApply = Result<void> (*)(Connection&, std::span<const JsonValue>, std::span<const std::string>, Instant);

// A parse failure is recorded as a test failure but does not stop the test, which goes on with an
// empty list.
std::vector<JsonValue> records(std::string_view json_array) {
  auto parsed = parse_json(json_array);
  EXPECT_TRUE(parsed) << json_array;
  return parsed && parsed->is_array() ? parsed->items() : std::vector<JsonValue>{};
}

using testing::dec;

// A till database file with the core schema; each page is applied in its own
// transaction, committed only when the apply succeeds, as the pull does.
class CatalogStoreTest : public ::testing::Test {
 protected:
  CatalogStoreTest() { db.emplace(testing::open_core_database(dir / "till.db", kNow)); }

  // Returns the page's own result so that a test can inspect the error. On failure the transaction
  // leaves scope without a commit, which is what lets the tests expect an unchanged database.
  Result<void> apply(PageApply page, std::string_view json, std::vector<std::string> tombstones = {},
                     Instant now = kNow) {
    // The records need a named owner here, because the page function receives only a span over
    // them and the vector must outlive that call.
    const auto parsed = records(json);
    Transaction transaction(*db, TransactionKind::immediate);
    auto applied = page(*db, parsed, tombstones, now);
    if (applied) transaction.commit();
    return applied;
  }
  // For pages that must succeed. ASSERT_TRUE returns from this helper alone, so a failure is
  // reported with the store's message while the calling test carries on.
  void ok(PageApply page, std::string_view json, std::vector<std::string> tombstones = {}, Instant now = kNow) {
    const auto applied = apply(page, json, std::move(tombstones), now);
    ASSERT_TRUE(applied) << applied.error().message;
  }
  // Writes the single profile row from which price pages take their precision: 2 means a rate is
  // stored in hundredths, 3 in thousandths.
  void cache_profile(int precision) {
    db->execute(
        "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, currency_precision, "
        "bootstrap_json, fetched_at) VALUES (1, 'Main', 'Co', 'Stores', 'Standard Selling', 'JOD', ?1, '{}', 'x')",
        precision);
  }
  // COUNT(*) yields one row even for an empty table, so the row can be dereferenced unchecked.
  std::int64_t count(std::string_view table) {
    // Table names are the test's own constants.
    return std::get<0>(*db->query_row<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table)));
  }
  // Unwraps twice, first the Result and then the optional row. An unknown code therefore throws
  // and ends the test; tests that expect no item call item_by_code themselves.
  ItemRow item(std::string_view code) { return item_by_code(*db, code).value().value(); }
  // Keeps the order in which the search returned the rows, so comparisons with this list check the
  // sorting and the limit as well as the matches.
  std::vector<std::string> names(std::string_view search, std::size_t limit = 20) {
    std::vector<std::string> out;
    const auto found = items_by_name_prefix(*db, search, limit);
    EXPECT_TRUE(found) << search;
    if (found) {
      for (const auto& row : *found) out.push_back(row.item_name);
    }
    return out;
  }
  // Reads the factors as stored text, not as decimals, so that a difference such as 12 against
  // 12.000 shows up.
  std::vector<std::tuple<std::string, std::string>> factors(std::string_view code) {
    return db->query<std::string, std::string>(
        "SELECT uom, conversion_factor FROM item_uom WHERE item_code = ?1 ORDER BY uom", code);
  }

  // Declared before the connection on purpose: members are destroyed in reverse order, so the
  // database is closed before its directory goes away. The optional lets the constructor body open
  // the file once the directory exists.
  testing::TempDir dir;
  std::optional<Connection> db;
};

// One record carries many irregular values at once, to pin how a page is normalised: which texts
// are trimmed, which blanks get a fallback and which list entries are dropped.
TEST_F(CatalogStoreTest, ItemPageStoresTheItemItsBarcodesAndUnits) {
  ok(apply_item_page, R"([
    {"item_code":"LAT","item_name":"  ","stock_uom":" ","brand":" Lavo ","tax_code":"  ","is_stock_item":"yes",
     "item_name_ar":"لاتيه","modified":"2026-12-01 10:00:00","has_batch_no":1,
     "barcodes":[{"barcode":" 6251 ","uom":"Box"},{"barcode":"   "},{"barcode":"10"},{"barcode":"9","uom":" "}],
     "uoms":[{"uom":"Box","conversion_factor":"12.000"},{"uom":"Tray","conversion_factor":12.500},
             {"uom":"Unit","conversion_factor":"1.0"},{"uom":"Zero","conversion_factor":0},
             {"uom":"Minus","conversion_factor":"-2"},{"uom":"  ","conversion_factor":3},
             {"uom":"Crate","conversion_factor":5},{"uom":"Crate","conversion_factor":6}]}])");

  // The blank name falls back to the item code and the blank stock unit to Nos, while the brand
  // loses its surrounding spaces.
  const ItemRow lat = item("LAT");
  EXPECT_EQ(lat, (ItemRow{"LAT", "LAT", "لاتيه", std::nullopt, "Nos", true, false, std::nullopt, "Lavo", true, false,
                          std::nullopt}));
  // The server's modification time is kept exactly as sent, whereas updated_at comes from the
  // instant given to the apply.
  EXPECT_EQ(db->query_row<Text>("SELECT modified_server FROM item").value(), std::tuple<Text>("2026-12-01 10:00:00"));
  EXPECT_EQ(db->query_row<std::string>("SELECT updated_at FROM item").value(),
            std::tuple<std::string>("2026-12-21T09:00:00.000Z"));

  // Four barcodes were sent and three remain, since the blank one is dropped. They come back in
  // text order, which puts 10 before 6251 and 6251 before 9. A blank unit is stored as no unit.
  const auto barcodes = item_barcodes(*db, "LAT").value();
  ASSERT_EQ(barcodes.size(), 3u);
  EXPECT_EQ(std::tie(barcodes[0].barcode, barcodes[0].uom), std::make_tuple("10", Text{}));
  EXPECT_EQ(std::tie(barcodes[1].barcode, barcodes[1].uom), std::make_tuple("6251", Text{"Box"}));
  EXPECT_EQ(std::tie(barcodes[2].barcode, barcodes[2].uom), std::make_tuple("9", Text{}));

  // Trailing zeros are removed, so 12.000 becomes 12 and 12.500 becomes 12.5. Zero and negative
  // factors and the blank unit name are skipped without failing the page, and of the two Crate
  // entries the later one, 6, wins.
  EXPECT_EQ(factors("LAT"), (std::vector<std::tuple<std::string, std::string>>{
                                {"Box", "12"}, {"Crate", "6"}, {"Tray", "12.5"}, {"Unit", "1"}}));
}

// Calls the upsert directly, without JSON. A blank group and an empty tax template are stored as
// they are, but a blank brand becomes null, so the three optional texts must not be given one
// common treatment.
TEST_F(CatalogStoreTest, UpsertItemKeepsOptionalTextsAsGiven) {
  ItemRecord record;
  record.item_code = "TEA";
  record.item_name = "Tea";
  record.stock_uom = "Cup";
  record.item_group = "   ";
  record.item_tax_template = "";
  record.brand = "   ";
  ASSERT_TRUE(upsert_item(*db, record, kNow));
  const ItemRow tea = item("TEA");
  EXPECT_EQ(tea.item_group, "   ");
  EXPECT_EQ(tea.item_tax_template, "");
  EXPECT_EQ(tea.brand, std::nullopt);
}

// A barcode belongs to one item at a time, and a page replaces the whole barcode list of each item
// it contains.
TEST_F(CatalogStoreTest, ABarcodeMovesToTheItemThatListsItLast) {
  ok(apply_item_page, R"([{"item_code":"A","stock_uom":"Nos","barcodes":[{"barcode":"111"},{"barcode":"222"}]}])");
  ok(apply_item_page, R"([{"item_code":"B","stock_uom":"Nos","barcodes":[{"barcode":"222","uom":"Box"}]}])");
  // A listed 111 and 222. B's page took 222 away, although A itself was not sent again.
  EXPECT_EQ(item_barcodes(*db, "A").value().size(), 1u);
  const auto moved = item_by_barcode(*db, "222").value().value();
  EXPECT_EQ(moved.item.item_code, "B");
  EXPECT_EQ(moved.uom, "Box");

  // Sent again without barcodes, A loses its last one; a barcode listed twice keeps the later unit.
  ok(apply_item_page, R"([{"item_code":"A","stock_uom":"Nos"},
    {"item_code":"B","stock_uom":"Nos","barcodes":[{"barcode":"333","uom":"Box"},{"barcode":"333","uom":"Tray"}]}])");
  EXPECT_EQ(item_by_barcode(*db, "111").value(), std::nullopt);
  // B held 222 until its new list named only 333. The barcode is then free and does not return to
  // A, its earlier owner.
  EXPECT_EQ(item_by_barcode(*db, "222").value(), std::nullopt);
  // The lookup trims its input, so the line ending that follows a scanned code does no harm, and
  // blank input finds nothing instead of failing.
  EXPECT_EQ(item_by_barcode(*db, "333\r\n").value()->uom, "Tray");
  EXPECT_EQ(item_by_barcode(*db, "  ").value(), std::nullopt);
}

// Deletion on the server only sets a flag here. The item stays reachable by code, barcode and
// name, so callers have to look at disabled themselves.
TEST_F(CatalogStoreTest, ADeletedItemIsDisabledAndKeepsItsBarcodesAndPrices) {
  cache_profile(2);
  ok(apply_item_page, R"([{"item_code":"A","item_name":"Americano","stock_uom":"Cup","barcodes":[{"barcode":"1"}]},
                          {"item_code":"B","stock_uom":"Cup"}])");
  ok(apply_item_price_page, R"([{"name":"P-A","item_code":"A","price_list_rate":2.5}])");

  // An unknown code among the tombstones is no error; the page still succeeds.
  ok(apply_item_page, "[]", {"A", " B ", "UNKNOWN"});
  EXPECT_TRUE(item("A").disabled);
  EXPECT_FALSE(item("B").disabled);  // tombstones are matched as sent
  EXPECT_TRUE(item_by_barcode(*db, "1").value()->item.disabled);
  EXPECT_EQ(count("item_price"), 1);
  EXPECT_EQ(names("ame"), std::vector<std::string>{"Americano"});

  // A record that arrives after the tombstone enables the item again, even though it says nothing
  // about disabled.
  ok(apply_item_page, R"([{"item_code":"A","item_name":"Americano","stock_uom":"Cup"}])");
  EXPECT_FALSE(item("A").disabled);
}

// Follows rates from decimal to integer minor units: the decimal is multiplied by ten to the power
// of the precision, then rounded.
TEST_F(CatalogStoreTest, PricesAreStoredInMinorUnitsAtTheCachedPrecision) {
  const auto rate = [&](std::string_view name) {
    return std::get<0>(
        *db->query_row<std::int64_t>("SELECT price_list_rate_minor FROM item_price WHERE name = ?1", name));
  };
  const auto disabled = [&](std::string_view name) {
    return std::get<0>(*db->query_row<bool>("SELECT disabled FROM item_price WHERE name = ?1", name));
  };

  // Without a cached profile there is no precision to convert with, so a page that has records is
  // refused instead of being stored at a guessed scale.
  EXPECT_EQ(apply(apply_item_price_page, R"([{"name":"P1","item_code":"A"}])").error(),
            CoreError::database("item_price needs the POS Profile, which is not cached"));
  ok(apply_item_price_page, "[]", {"P1"});  // nothing to price, no profile needed

  // At precision 3 a rate of 12.5 becomes 12.5 × 1000 = 12500, and a null rate is stored as 0.
  cache_profile(3);
  ok(apply_item_price_page, R"([{"name":"P1","item_code":"A","price_list_rate":12.5,"uom":"Cup",
                                 "currency":"JOD","valid_from":"2026-01-01","modified":"m1"},
                                {"name":"P2","item_code":"A","price_list_rate":null}])");
  EXPECT_EQ(rate("P1"), 12500);
  EXPECT_EQ(rate("P2"), 0);
  const auto p1 = db->query_row<Text, Text, Text, Text>(
      "SELECT uom, currency, valid_from, valid_upto FROM item_price WHERE name = 'P1'");
  EXPECT_EQ(p1, std::make_tuple(Text{"Cup"}, Text{"JOD"}, Text{"2026-01-01"}, Text{}));

  // Price tombstones disable the row and are compared untrimmed, so P2 with spaces around it
  // matches nothing. The next record for P1 enables it again.
  ok(apply_item_price_page, "[]", {"P1", " P2 "});
  EXPECT_TRUE(disabled("P1"));
  EXPECT_FALSE(disabled("P2"));
  ok(apply_item_price_page, R"([{"name":"P1","item_code":"A","price_list_rate":"12.345"}])");
  EXPECT_FALSE(disabled("P1"));
  EXPECT_EQ(rate("P1"), 12345);

  // A cached precision of 9 acts as 6: 12.3456789 × 1000000 is 12345678.9, which rounds to
  // 12345679.
  db->execute("UPDATE profile_cache SET currency_precision = 9");
  ok(apply_item_price_page, R"([{"name":"P1","item_code":"A","price_list_rate":"12.3456789"}])");
  EXPECT_EQ(rate("P1"), 12345679);  // held to six places

  // The direct upsert takes its precision as an argument and ignores the cached profile. With 2
  // places 12.345 becomes 1234.5, and this exact half is stored as 1234, not 1235.
  ItemPriceRecord price;
  price.name = "P3";
  price.item_code = "A";
  price.price_list_rate = dec("12.345");
  ASSERT_TRUE(upsert_item_price(*db, price, 2, kNow));
  EXPECT_EQ(rate("P3"), 1234);
  // Twenty nines times 100 is far beyond a 64-bit integer. The upsert reports a validation error
  // and does not store a wrapped amount.
  price.price_list_rate = dec("99999999999999999999");
  EXPECT_EQ(upsert_item_price(*db, price, 2, kNow).error(), CoreError::validation("amount out of range"));
}

TEST_F(CatalogStoreTest, APriceSentAsADoublesFullExpansionApplies) {
  cache_profile(3);
  // 12.1 as the back office's float writes it out in full: more places than a
  // decimal holds, read as the nearest value that fits.
  ok(apply_item_price_page, R"([{"name":"P1","item_code":"A",
      "price_list_rate":12.0999999999999996447286321199499070644378662109375},
      {"name":"P2","item_code":"A","price_list_rate":"12.0999999999999996447286321199499070644378662109375"}])");
  // P1 sent the rate as a JSON number and P2 as a string. Both paths have to reach 12.1 × 1000 =
  // 12100, without a stray unit lost to the long expansion.
  for (const char* name : {"P1", "P2"}) {
    EXPECT_EQ(std::get<0>(*db->query_row<std::int64_t>("SELECT price_list_rate_minor FROM item_price WHERE name = ?1",
                                                       std::string_view(name))),
              12100)
        << name;
  }
}

// Stock rows are keyed by name. A tombstone disables the row, and a later record replaces all of
// its values instead of merging with them.
TEST_F(CatalogStoreTest, StockRowsAreDisabledByTombstonesAndRevivedByRecords) {
  using Stock = std::tuple<std::string, std::string, std::string, std::string, bool, Text, std::string>;
  const auto stock = [&](std::string_view name) {
    return db->query_row<std::string, std::string, std::string, std::string, bool, Text, std::string>(
        "SELECT item_code, warehouse, actual_qty, reserved_qty, disabled, modified_server, as_of "
        "FROM stock_snapshot WHERE name = ?1",
        name);
  };
  ok(apply_stock_page, R"([{"name":"S1","item_code":"A","actual_qty":"7.50","modified":"m"},
                           {"name":"S2","item_code":"A","warehouse":"Bar","reserved_qty":"2.000"}])");
  // Quantities are stored as trimmed text, so 7.50 becomes 7.5. A quantity that was not sent is 0,
  // a missing warehouse is an empty string and not null, and as_of is the time of the apply.
  EXPECT_EQ(stock("S1"), (Stock{"A", "", "7.5", "0", false, "m", "2026-12-21T09:00:00.000Z"}));
  EXPECT_EQ(stock("S2"), (Stock{"A", "Bar", "0", "2", false, std::nullopt, "2026-12-21T09:00:00.000Z"}));

  ok(apply_stock_page, "[]", {"S1", " S2 "});
  EXPECT_TRUE(std::get<4>(*stock("S1")));
  EXPECT_FALSE(std::get<4>(*stock("S2")));
  // This record omits modified, so the earlier m is replaced by null. Negative stock is accepted
  // as it stands, and as_of moves on to the later instant.
  ok(apply_stock_page, R"([{"name":"S1","item_code":"A","warehouse":"Stores","actual_qty":-3}])", {}, kLater);
  EXPECT_EQ(stock("S1"), (Stock{"A", "Stores", "-3", "0", false, std::nullopt, "2026-12-21T10:00:00.000Z"}));
}

TEST_F(CatalogStoreTest, LatestStockIsTheNewestEnabledRowOfTheItemInTheWarehouse) {
  // Rows of one time ('z' and 'a') are both the newest: either may be read.
  db->execute(
      "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, disabled, as_of) VALUES "
      "('z', 'A', 'W', '1', 0, '2026-12-02'), ('a', 'A', 'W', '2', 0, '2026-12-02'), "
      "('m', 'A', 'W', '3', 0, '2026-12-01'), ('d', 'A', 'W', '4', 1, '2026-12-03'), "
      "('x', 'A', 'Bar', '5', 0, '2026-12-09'), ('o', 'B', 'W', '6', 1, '2026-12-01')");
  struct Case {
    const char* item;
    const char* warehouse;
    // Holds the acceptable answers. More than one entry means that rows tie on as_of and the order
    // between them is left open.
    std::vector<Text> either;
  };
  // For A in W the newest row of all is d, but it is disabled, so the tie at 2 December decides.
  // The Bar row is newer still and must not leak into W. B has only a disabled row, which reads as
  // null, just like a warehouse without rows.
  const Case cases[] = {
      {"A", "W", {"1", "2"}}, {"A", "Bar", {"5"}}, {"A", "Else", {std::nullopt}}, {"B", "W", {std::nullopt}}};
  for (const Case& c : cases) {
    const auto qty = latest_stock_qty(*db, c.item, c.warehouse);
    ASSERT_TRUE(qty) << c.item << " " << c.warehouse;
    EXPECT_TRUE(std::ranges::find(c.either, *qty) != c.either.end())
        << c.item << " " << c.warehouse << ": " << qty->value_or("null");
  }
}

TEST_F(CatalogStoreTest, BatchesKeepTheirDatePartsAndTrimmedNumbers) {
  using Batch = std::tuple<std::string, Text, Text, bool, std::string>;
  const auto batch = [&](std::string_view no) {
    return db->query_row<std::string, Text, Text, bool, std::string>(
        "SELECT item_code, expiry_date, manufacturing_date, disabled, qty FROM batch WHERE batch_no = ?1", no);
  };
  // Batch names and item codes are trimmed before storage. A time after the date is cut off, and
  // 2024-3-1 is padded to 2024-03-01. A date in another layout becomes null and does not fail the
  // page.
  ok(apply_batch_page, R"([
    {"name":" B1 ","item_code":" A ","expiry_date":"2025-03-31 00:00:00","manufacturing_date":"2024-3-1","qty":"5.00"},
    {"name":"B2","item_code":"A","expiry_date":"31/03/2025","disabled":1}])");
  EXPECT_EQ(batch("B1"), (Batch{"A", "2025-03-31", "2024-03-01", false, "5"}));
  EXPECT_EQ(batch("B2"), (Batch{"A", std::nullopt, std::nullopt, true, "0"}));
  EXPECT_EQ(batch_by_no(*db, parse_json(R"({"batch_no":" B1 "})").value()), "2025-03-31");

  // Batches differ from items, prices and stock in two ways: the tombstone is trimmed before
  // matching, and the row is deleted, not disabled. B2 is the one row left.
  ok(apply_batch_page, "[]", {" B1 "});
  EXPECT_EQ(batch("B1"), std::nullopt);
  EXPECT_EQ(count("batch"), 1);
}

// The stored flag 0 means batches were not available earlier. When a batch page then succeeds, the
// flag turns to 1 and the item cursor is removed, so that items are pulled from the start.
TEST_F(CatalogStoreTest, TheFirstBatchPageAfterBatchesWereMissingPullsItemsAgain) {
  const auto setting = [&] {
    auto row = db->query_row<std::string>("SELECT value FROM settings WHERE key = 'batch_entity_supported'");
    return row ? Text{std::get<0>(*row)} : Text{};
  };
  const auto item_cursor = [&] {
    return std::get<0>(*db->query_row<std::int64_t>("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'item'"));
  };
  // The stock cursor is there as a control, to show at the end that only the item cursor is
  // dropped.
  db->execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'c1'), ('stock', 's1')");

  // On a new database there is no flag at all. The page writes 1 but keeps the item cursor,
  // because only the change from 0 to 1 asks for a new pull.
  ok(apply_batch_page, "[]");
  EXPECT_EQ(setting(), "1");
  EXPECT_EQ(item_cursor(), 1);

  db->execute("UPDATE settings SET value = '0' WHERE key = 'batch_entity_supported'");
  // The record has no item_code, so the apply fails.
  EXPECT_FALSE(apply(apply_batch_page, R"([{"name":"B1"}])"));
  EXPECT_EQ(setting(), "0");  // a failed page changes nothing
  EXPECT_EQ(item_cursor(), 1);

  ok(apply_batch_page, "[]");
  EXPECT_EQ(setting(), "1");
  EXPECT_EQ(item_cursor(), 0);
  EXPECT_EQ(count("sync_cursor"), 1);
}

// A page is all or nothing: one bad record discards the good ones before it, and every such
// failure is reported with the database kind.
TEST_F(CatalogStoreTest, AFailingRecordLeavesNothingOfItsPage) {
  // Without this profile the price cases would stop at the missing precision and not reach the
  // record under test.
  cache_profile(2);
  // Where a page holds several records, the bad one comes last, so earlier ones could already have
  // been written. An absent key and a null key give different messages: the first is a missing
  // field, the second a record without its code.
  const struct {
    PageApply page;
    std::string_view records, message;
  } cases[] = {
      {apply_item_page, R"([{"item_code":"X1"},{"item_code":"X2"},{"item_name":"Tea"}])",
       "invalid item record: missing field `item_code`"},
      {apply_item_page, R"([{"item_code":"X1"},{"item_code":"X2"},{"item_code":null}])",
       "item record without item_code"},
      {apply_item_page, R"([{"item_code":"X1"},"X2"])",
       "invalid item record: invalid type: string \"X2\", expected struct ItemRecord"},
      {apply_item_page, R"([{"item_code":"X1","uoms":[{"uom":"Box","conversion_factor":"1,5"}]}])",
       "invalid item record: invalid decimal: \"1,5\""},
      {apply_item_price_page, R"([{"name":"X1","item_code":"A"},{"name":" ","item_code":"A"}])",
       "item_price record without name or item_code"},
      {apply_item_price_page, R"([{"name":"X1","item_code":"A"},{"item_code":"A"}])",
       "invalid item_price record: missing field `name`"},
      {apply_stock_page, R"([{"name":"X1","item_code":"A"},{"name":"X2","item_code":""}])",
       "stock record without name or item_code"},
      {apply_stock_page, R"([{"name":"X1","item_code":"A"},{"name":"X2","item_code":"A","actual_qty":"abc"}])",
       "invalid stock record: invalid decimal: \"abc\""},
      {apply_batch_page, R"([{"name":"X1","item_code":"A"},{"name":"X2","item_code":"  "}])",
       "batch record without name or item_code"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply(c.page, c.records, {"A"}).error(), CoreError::database(std::string(c.message))) << c.records;
  }
  // The settings table is included because a successful batch page writes its flag there, and a
  // failed one must not.
  for (const auto* table : {"item", "item_price", "stock_snapshot", "batch", "settings"}) {
    EXPECT_EQ(count(table), 0) << table;
  }
}

TEST_F(CatalogStoreTest, StockAndBatchPagesNameTheirItems) {
  // Codes are trimmed, listed once and sorted: B with a trailing space and plain B merge into one
  // entry.
  EXPECT_EQ(stock_page_item_codes(records(R"([{"name":"1","item_code":"B "},{"name":"2","item_code":" A"},
                                              {"name":"3","item_code":"B"}])"))
                .value(),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(batch_page_item_codes(records("[]")).value(), std::vector<std::string>{});
  // Listing the codes reads each record in full, so a missing name or an unreadable quantity is an
  // error here too, even though neither value is part of the answer.
  EXPECT_EQ(stock_page_item_codes(records(R"([{"item_code":"A"}])")).error(),
            CoreError::database("invalid stock record: missing field `name`"));
  EXPECT_EQ(batch_page_item_codes(records(R"([{"name":"B1","item_code":"A","qty":"x"}])")).error(),
            CoreError::database("invalid batch record: invalid decimal: \"x\""));
}

TEST_F(CatalogStoreTest, ItemsAreFoundByCodeBarcodeAndNamePrefix) {
  ok(apply_item_page, R"([
    {"item_code":"CAP-1","item_name":"Cappuccino Grande","item_name_ar":"كابتشينو","stock_uom":"Cup",
     "barcodes":[{"barcode":"6250001"}]},
    {"item_code":"ORJ","item_name":"Orange Juice","stock_uom":"Cup"},
    {"item_code":"CRM","item_name":"Crème brûlée","stock_uom":"Nos"},
    {"item_code":"CAR","item_name":"Carrot cake","stock_uom":"Nos"}])");

  // Code and barcode lookups are exact, with no case folding, no trimming of the code and no
  // prefix match. Only the name search is tolerant.
  EXPECT_EQ(item("CAP-1").item_name, "Cappuccino Grande");
  EXPECT_EQ(item_by_code(*db, "cap-1").value(), std::nullopt);
  EXPECT_EQ(item_by_code(*db, " CAP-1").value(), std::nullopt);
  EXPECT_EQ(item_by_barcode(*db, "6250001").value()->item.item_code, "CAP-1");
  EXPECT_EQ(item_by_barcode(*db, "625000").value(), std::nullopt);

  using Names = std::vector<std::string>;
  // Each word of the search must begin some word of the name, in any order, with case and accents
  // ignored. So gra cap finds Cappuccino Grande, whereas cap OR car needs a third word starting
  // with or and finds nothing. An Arabic match still reports item_name.
  const struct {
    std::string_view search;
    Names found;
  } cases[] = {
      {"c", {"Cappuccino Grande", "Carrot cake", "Crème brûlée"}},
      {"CA", {"Cappuccino Grande", "Carrot cake"}},
      {"cap", {"Cappuccino Grande"}},
      {"gra cap", {"Cappuccino Grande"}},
      {"creme", {"Crème brûlée"}},
      {"كاب", {"Cappuccino Grande"}},
      {"juice", {"Orange Juice"}},
      {"ORJ", {}},  // codes are found by item_by_code
      // Query syntax in the search is plain text: it neither fails nor widens.
      {"OR", {"Orange Juice"}},
      {"cap OR car", {}},
      {"\"", {}},
      {"*", {}},
      {"c*", {"Cappuccino Grande", "Carrot cake", "Crème brûlée"}},
      {"NEAR(cap car)", {}},
      {"item_code:CAP", {}},
      {"-cap", {"Cappuccino Grande"}},
      {"ca\"rrot", {}},
      {"  ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.search), c.found) << c.search;

  // The limit applies after sorting by name, so 1 keeps the first name alphabetically, and 0 is a
  // valid request for nothing.
  EXPECT_EQ(names("c", 1), Names{"Cappuccino Grande"});
  EXPECT_EQ(names("c", 0), Names{});

  // The index follows a renamed item.
  ok(apply_item_page, R"([{"item_code":"CAR","item_name":"Banana bread","stock_uom":"Nos"}])");
  EXPECT_EQ(names("car"), Names{});
  EXPECT_EQ(names("ban"), Names{"Banana bread"});
}

// Latte in two scripts, a name spelt with combining marks, a Devanagari name
// with a virama inside a word, and an item no latte search may reach.
constexpr std::string_view kSearchCatalog = R"([
    {"item_code":"LAT","item_name":"Latte","item_name_ar":"لاتيه","stock_uom":"Cup"},
    {"item_code":"ICE","item_name":"Iced latte grande","stock_uom":"Cup"},
    {"item_code":"CRM","item_name":"Crème brûlée","stock_uom":"Nos"},
    {"item_code":"NAN","item_name":"मक्खन नान","stock_uom":"Nos"},
    {"item_code":"TEA","item_name":"Tea","stock_uom":"Cup"}])";

// Compares each decorated search with its plain form, which pins where words are cut without
// repeating the expected items.
TEST_F(CatalogStoreTest, NameSearchCutsWordsAtUnicodeSpaceAndPunctuation) {
  ok(apply_item_page, kSearchCatalog);
  const struct {
    std::string_view search;
    std::string_view plain;
  } cases[] = {
      {"latte –", "latte"},
      {"latte …", "latte"},
      {"latte\u00a0", "latte"},
      {"لاتيه ،", "لاتيه"},
      {"«لاتيه»؟", "لاتيه"},
      {"latte\xff", "latte"},  // a byte that is not UTF-8
      // One word each side of the separator, in either order, not a phrase.
      {"gra\u00a0latte", "gra latte"},
      {"gra—iced", "gra iced"},
      {"gra\u3000iced", "gra iced"},
      {"gra\u2028iced", "gra iced"},
      {"gra、iced", "gra iced"},
      // Combining marks belong to their word.
      {"cre\u0300me", "creme"},
      {"मक्खन।", "मक्खन"},
  };
  for (const auto& c : cases) {
    const auto plain = names(c.plain);
    // Guards the comparison below: if the plain search found nothing, two empty lists would agree
    // and prove nothing.
    EXPECT_FALSE(plain.empty()) << c.plain;
    EXPECT_EQ(names(c.search), plain) << c.search;
  }

  // With no letter or digit there is no word and nothing is found.
  for (const std::string_view search : {"–", "… ، ؟", "«»", "\u00a0\u3000\u2029", "€ ©", "-- ... !!", "\xff\xfe"}) {
    EXPECT_EQ(names(search), std::vector<std::string>{}) << search;
  }
}

// Two limits apply, 200 characters and 20 words, and each is tested on both sides of its edge.
TEST_F(CatalogStoreTest, NameSearchTextIsBounded) {
  ok(apply_item_page, kSearchCatalog);
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t n = 0; n < times; ++n) text += piece;
    return text;
  };
  using Names = std::vector<std::string>;
  // Latte is the first record in the catalog but second here, because results are sorted by name.
  const Names lattes{"Iced latte grande", "Latte"};
  // The values sit exactly on the limits: 5 letters plus 195 spaces are 200 characters, and latte
  // plus 19 single letters are 20 words. The Arabic case is also 200 characters but 400 bytes.
  // Repeating l does not narrow the result, since latte itself satisfies it.
  const struct {
    std::string search;
    Names found;
  } accepted[] = {
      {"latte" + std::string(195, ' '), lattes},
      {"لاتيه" + repeat("\u00a0", 195), {"Latte"}},  // characters, not bytes, are counted
      {repeat("ل", 200), {}},
      {"latte" + repeat(" l", 19), lattes},
      {"latte" + repeat(" l", 19) + repeat(" –", 10), lattes},  // dropped words are not counted
  };
  for (const auto& c : accepted) EXPECT_EQ(names(c.search), c.found) << c.search;

  // Refused on a database without tables: the refusal comes before any SQL.
  auto bare = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Turns either outcome into text, so a search that is wrongly accepted shows its item count in
  // the failure message.
  const auto refusal = [&](const std::string& search, std::size_t limit) -> std::string {
    const auto found = items_by_name_prefix(bare, search, limit);
    if (found) return "found " + std::to_string(found->size()) + " items";
    return std::string(kind_name(found.error().kind)) + ": " + found.error().message;
  };
  const std::string too_long = "validation: The search text is too long: at most 200 characters and 20 words";
  // Each entry breaks at least one limit: 5 + 196 = 201 characters, 201 letters, or 1 + 20 = 21
  // words. The dash variant shows that words are counted after cutting at punctuation, not at
  // spaces alone.
  const std::string refused[] = {
      std::string(1 << 20, 'a'), repeat("latte ", (1 << 20) / 6), "latte" + std::string(196, ' '),
      repeat("ل", 201),          "latte" + repeat(" l", 20),      "latte" + repeat("–l", 20),
  };
  for (const auto& search : refused) {
    EXPECT_EQ(refusal(search, 20), too_long) << search.substr(0, 40);
    // A limit of 0 returns nothing for a valid search, but it must not skip the length check.
    EXPECT_EQ(refusal(search, 0), too_long) << search.substr(0, 40);
  }
}

TEST_F(CatalogStoreTest, UnitFactorsStartFromTheStockUnit) {
  ok(apply_item_page, R"([{"item_code":"A","stock_uom":"Nos"},
    {"item_code":"B","stock_uom":"Nos","uoms":[{"uom":"Nos","conversion_factor":2},{"uom":"Box","conversion_factor":"12.50"}]}])");
  // Inserted by SQL because a page would not store such factors. Reading has to skip them one by
  // one and still return the usable units.
  db->execute("INSERT INTO item_uom VALUES ('B', 'Bad', 'abc'), ('B', 'Zero', '0'), ('B', 'Neg', '-1')");

  using Factors = std::map<std::string, Decimal>;
  // A has no unit rows, so its stock unit gets the factor 1. B lists its own stock unit with 2,
  // and that stored row takes precedence over the default.
  EXPECT_EQ(item_uom_factors(*db, item("A")).value(), (Factors{{"Nos", dec("1")}}));
  EXPECT_EQ(item_uom_factors(*db, item("B")).value(), (Factors{{"Nos", dec("2")}, {"Box", dec("12.5")}}));
}

TEST_F(CatalogStoreTest, WholeNumberUnits) {
  db->execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x'), ('Kg', 0, 'x')");
  EXPECT_TRUE(uom_must_be_whole(*db, "Nos").value());
  EXPECT_FALSE(uom_must_be_whole(*db, "Kg").value());
  // Unit names are compared exactly, and a unit that is not in the table counts as divisible.
  EXPECT_FALSE(uom_must_be_whole(*db, "nos").value());

  // A refusal is not an error: the call succeeds and carries the text to show, or null when the
  // quantity is fine. The value decides, not its spelling, so 2.000 is whole.
  const struct {
    std::string_view uom, qty;
    Text refusal;
  } cases[] = {
      {"Nos", "1.5", "Quantity must be a whole number for Nos"},
      {"Nos", "-0.25", "Quantity must be a whole number for Nos"},
      {"Nos", "2.000", std::nullopt},
      {"Kg", "1.5", std::nullopt},
      {"Box", "1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(require_whole_quantity(*db, c.uom, dec(c.qty)).value(), c.refusal) << c.qty;

  // A whole quantity is decided without the database.
  db->execute("DROP TABLE uom");
  EXPECT_EQ(require_whole_quantity(*db, "Nos", dec("2.000")).value(), std::nullopt);
  // A fractional quantity does need the unit's row, so the lost table surfaces as a database error
  // and the quantity is not let through.
  EXPECT_EQ(require_whole_quantity(*db, "Nos", dec("1.5")).error().kind, CoreErrorKind::database);
}

TEST_F(CatalogStoreTest, BatchOfADocumentLine) {
  db->execute(
      "INSERT INTO batch (batch_no, item_code, expiry_date, updated_at) VALUES "
      "('12345', 'A', '2027-01-31', 'x'), ('12.5', 'A', '2027-02-28', 'x'), ('B2', 'A', NULL, 'x')");
  // A numeric batch number is turned into text before the lookup, so 12.50 finds the batch 12.5.
  // Other JSON types count as no batch. Null covers both an unknown batch and a known one without
  // expiry.
  const struct {
    std::string_view line;
    Text expiry;
  } cases[] = {
      {R"({"batch_no":12345})", "2027-01-31"}, {R"({"batch_no":"12345"})", "2027-01-31"},
      {R"({"batch_no":12.50})", "2027-02-28"}, {R"({"batch_no":"B2"})", std::nullopt},
      {R"({"batch_no":"  "})", std::nullopt},  {R"({"batch_no":null})", std::nullopt},
      {R"({"batch_no":true})", std::nullopt},  {R"({"batch_no":["12345"]})", std::nullopt},
      {R"({"item_code":"A"})", std::nullopt},  {R"({"batch_no":"NONE"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(batch_by_no(*db, parse_json(c.line).value()), c.expiry) << c.line;

  db->execute("DROP TABLE batch");
  // The capture has to exist before the lookup. With the table gone the caller still gets null,
  // and the single warning line is the only sign that the read failed.
  testing::LogCapture log;
  EXPECT_EQ(batch_by_no(*db, parse_json(R"({"batch_no":12345})").value()), std::nullopt);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning batch expiry not read batch_no=12345 error=\"no such table: batch\""});
}

TEST_F(CatalogStoreTest, ClearingTheCatalogLeavesRulesGroupsAndCustomers) {
  cache_profile(2);
  // Together with the inserts below, this puts a row in each table checked afterwards; a count of
  // 0 would mean little for a table that was empty from the start.
  ok(apply_item_page, R"([{"item_code":"A","item_name":"Americano","stock_uom":"Cup",
                           "barcodes":[{"barcode":"1"}],"uoms":[{"uom":"Box","conversion_factor":6}]}])");
  ok(apply_item_price_page, R"([{"name":"P","item_code":"A","price_list_rate":1}])");
  ok(apply_stock_page, R"([{"name":"S","item_code":"A"}])");
  ok(apply_batch_page, R"([{"name":"B","item_code":"A"}])");
  db->execute_batch(
      "INSERT INTO uom (name, updated_at) VALUES ('Cup', 'x');"
      "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, updated_at) VALUES ('R', 'Item Code', "
      "'Price', 'x');"
      "INSERT INTO item_group (name, updated_at) VALUES ('G', 'x');"
      "INSERT INTO customer (local_id, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
      "VALUES ('c1', 'Walk-in', 'walk-in', 'synced', 'x', 'x');");

  {
    Transaction transaction(*db, TransactionKind::immediate);
    // If clearing fails, the assertion returns from the test before the commit and the transaction
    // is left uncommitted.
    ASSERT_TRUE(clear_item_catalog(*db));
    transaction.commit();
  }
  for (const auto* table : {"item", "item_barcode", "item_uom", "item_price", "stock_snapshot", "batch", "uom"}) {
    EXPECT_EQ(count(table), 0) << table;
  }
  // The name search has to be emptied along with the item table, or it would go on offering items
  // that no longer exist.
  EXPECT_EQ(names("ame"), std::vector<std::string>{});
  for (const auto* table : {"pricing_rule", "item_group", "customer"}) EXPECT_EQ(count(table), 1) << table;
}

}  // namespace
}  // namespace pos
