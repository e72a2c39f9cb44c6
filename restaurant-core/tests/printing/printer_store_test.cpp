/*
 * Checks that the printer list, kept as one JSON text in the rest_meta table, is read back from
 * the database as it was stored. The tests write the row through a small helper or change it with
 * SQL, then compare what the loader returns for a full list, a missing row, unreadable text and a
 * missing table.
 */
#include "restaurant-core/src/printing/printer_store.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

class PrinterStore : public ::testing::Test {
 protected:
  // Replaces an earlier list, so one test can store several times. The value is bound as a
  // parameter, so quotes in the JSON need no escaping.
  void store(const std::string& value) {
    db_.execute("INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('printers', ?1)", value);
  }

  // Declared before the connection and so destroyed after it: the database is closed while its
  // folder still exists.
  pos::testing::TempDir dir_;
  pos::Connection db_ =
      testing::open_restaurant_database(dir_ / "tovira-restaurant.db", sys_days{2026y / 12 / 26} + 10h);
};

TEST_F(PrinterStore, TheStoredListReadsBackAndNoneIsEmpty) {
  // No row at all is an empty list and not an error.
  EXPECT_EQ(load_printer_configs(db_), std::vector<PrinterConfig>{});
  const std::vector<PrinterConfig> printers = {
      {.name = "Kitchen",
       .host = "192.168.1.40",
       .profile = {.paper_mm = 80,
                   .dots = 576,
                   .chars = 48,
                   .codepages = {{Codepage::cp437, 0}, {Codepage::cp858, 19}},
                   .raster_band_rows = 128,
                   .native_qr = true,
                   .cut_feed_lines = 4}},
      {.name = "Bill", .connection = PrinterConnection::installed, .queue = "TM-T20", .receipt = true},
  };
  store(printer_configs_json(printers));
  EXPECT_EQ(load_printer_configs(db_), printers);
}

TEST_F(PrinterStore, AnUnreadableListOrTableIsInternal) {
  // One entry without a profile fails the whole read. Column 13 is the brace that closes the
  // entry, where the field is found to be missing.
  store(R"([{"name":"K"}])");
  EXPECT_EQ(load_printer_configs(db_).error(),
            RestaurantError(ErrorCode::internal, "serialization error: missing field `profile` at line 1 column 13"));
  db_.execute_batch("DROP TABLE rest_meta");
  EXPECT_EQ(load_printer_configs(db_).error(),
            RestaurantError(ErrorCode::internal, "database error: no such table: rest_meta"));
}

// Each read gives the list as stored now, whatever an earlier read gave.
TEST_F(PrinterStore, EachReadIsOfTheListAsStoredNow) {
  const PrinterConfig kitchen{.name = "Kitchen", .host = "192.168.1.40"};
  const PrinterConfig bill{.name = "Bill", .host = "192.168.1.41", .receipt = true};
  const std::vector<PrinterConfig> both = {kitchen, bill};
  const std::vector<PrinterConfig> one = {bill};
  store(printer_configs_json(both));
  EXPECT_EQ(load_printer_configs(db_), both);
  store(printer_configs_json(one));
  EXPECT_EQ(load_printer_configs(db_), one);
  store(printer_configs_json(both));
  EXPECT_EQ(load_printer_configs(db_), both);
  // After good reads, unreadable text still gives an error and not the list read before.
  store(R"([{"name":"K"}])");
  EXPECT_FALSE(load_printer_configs(db_));
  db_.execute("DELETE FROM rest_meta WHERE key = 'printers'");
  EXPECT_EQ(load_printer_configs(db_), std::vector<PrinterConfig>{});
}

}  // namespace
}  // namespace restaurant
