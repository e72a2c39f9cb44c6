/*
 * Checks two operations on a whole list of printers: saving it to the database, and merging the
 * outlet hub's list into the device's own. A save either stores the full list or leaves nothing
 * behind, and a merge matches printers by name and filters what the hub offers.
 */
#include "restaurant-core/src/printing/printer_list.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// Leaves connection and port at the defaults of PrinterConfig, so a test changes only what it is
// about.
PrinterConfig net(std::string name, std::string host, bool receipt = false) {
  return {.name = std::move(name), .host = std::move(host), .profile = printer_profile_80mm(), .receipt = receipt};
}

TEST(PrinterList, SaveRefusesOrStoresTheWholeList) {
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "tovira-restaurant.db", sys_days{2026y / 12 / 27} + 10h);
  PrinterConfig bad_port = net("Bar", "10.0.0.6");
  bad_port.port = 0;
  // The first list has two faults, a port of 0 and a repeated name, and the port is reported.
  // Names are compared trimmed, so " Grill " clashes with "Grill".
  const struct {
    std::vector<PrinterConfig> list;
    std::optional<std::string> error;
  } cases[] = {
      {{net("Grill", "10.0.0.5"), bad_port, net("Grill", "10.0.0.7")}, "Printer port must be between 1 and 65535"},
      {{net("Grill", "10.0.0.5"), net(" Grill ", "10.0.0.6")}, "Every printer needs a name of its own"},
      {{net("Grill", "10.0.0.5", true), net("Bar", "10.0.0.6", true)}, "Only one printer prints bills and receipts"},
      {{net("Grill", "10.0.0.5", true), net("Bar", "10.0.0.6")}, std::nullopt},
  };
  for (const auto& c : cases) {
    const Result<void> saved = save_printer_list(db, c.list);
    if (c.error) {
      EXPECT_EQ(saved, std::unexpected(RestaurantError(ErrorCode::validation, *c.error)));
      // All cases share one database, so this holds only while the accepted list comes last. A
      // refused list placed after it would find the stored value.
      EXPECT_EQ(rest_meta_get(db, "printers").value(), std::nullopt);
    } else {
      ASSERT_TRUE(saved.has_value()) << saved.error().message;
      EXPECT_EQ(load_printer_configs(db), c.list);
    }
  }
}

TEST(PrinterList, HubPrintersMergeByName) {
  const PrinterConfig installed{.name = "Office",
                                .connection = PrinterConnection::installed,
                                .queue = "Office",
                                .profile = printer_profile_80mm()};
  const std::vector<PrinterConfig> device = {net("Grill", "10.0.0.5", true), net("Bar", "10.0.0.6")};
  const std::vector<PrinterConfig> hub = {net("Grill", "192.168.1.5", true), installed, net("Pass", "8.8.8.8"),
                                          net("Fry", "192.168.1.9", true)};
  // Fry is marked for receipts by the hub, but Grill already has that role in the merged list and
  // only one printer may hold it, so Fry is expected with the mark cleared.
  PrinterConfig fry = hub[3];
  fry.receipt = false;
  const PrinterConfig replaced = net("Grill", "192.168.1.5", true);

  // The printer outside the local network is never adopted, whether or not a
  // kitchen station prints on it.
  const struct {
    bool keep_local;
    std::vector<PrinterConfig> expected;
  } cases[] = {
      {false, {replaced, device[1], fry}},
      {true, {device[0], device[1], fry}},
  };
  for (const auto& c : cases) {
    const pos::testing::LogCapture log;
    EXPECT_EQ(merge_hub_printers(device, hub, c.keep_local), c.expected) << c.keep_local;
    const auto lines = log.lines();
    // The whole line is compared, and it must appear exactly once whichever side wins.
    EXPECT_EQ(std::ranges::count(lines, std::string("warning printer Pass from the outlet hub not adopted: not a "
                                                    "local network address")),
              1);
  }
}

}  // namespace
}  // namespace restaurant
