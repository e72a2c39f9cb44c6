/*
 * Checks two name lookups against a till on disk: payment terminals from the cached outlet
 * profile, and printers from the station and printer masters. Each test asks once before the data
 * is there, then writes rows or caches a profile and asks again. Before that data is there the
 * expected answer is nullopt, not an empty list.
 */
#include "restaurant-core/src/service/outlet_names.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

TEST(CachedPaymentTerminalNames, AreTheProfilesTrimmedNamesInOrder) {
  testing::ServiceOnDisk till(sys_days{2025y / 3 / 1});
  pos::PosApp& app = till.app();
  EXPECT_EQ(cached_payment_terminal_names(app).value(), std::nullopt);

  auto cached = app.db_task([](pos::Connection& db) -> pos::Result<void> {
    // The second name is blank once trimmed, so it is dropped and two of the three entries remain,
    // in profile order.
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 3,
                                         R"("payment_terminals":[{"name":" Counter 1 "},{"name":"  "},)"
                                         R"({"name":"Bar","provider":"geidea"}])"));
    return {};
  });
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached_payment_terminal_names(app).value(), (std::vector<std::string>{"Counter 1", "Bar"}));
}

TEST(KitchenPrinterNames, TheOutletsKitchenPrintersAndStationPrintersTrimmed) {
  testing::ServiceOnDisk till(sys_days{2025y / 3 / 1});
  EXPECT_EQ(kitchen_printer_names(till.service()), std::nullopt);  // no outlet yet

  till.set_up_outlet();
  till.on_database([](pos::Connection& db) {
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
    testing::put_master(db, "kitchen_station", "grill", R"({"name":"grill","printer_name":" Pass "})");
    // A printer name that is a number is no text, so this station adds nothing to the set.
    testing::put_master(db, "kitchen_station", "bar", R"({"name":"bar","printer_name":7})");
    testing::put_master(db, "kitchen_printer", "kp1", R"({"name":"kp1","printer_name":" Grill ","active":1})");
  });
  // An older back office sends no kitchen printers: none.
  EXPECT_EQ(kitchen_printer_names(till.service()), std::nullopt);

  // The masters stay as they were: caching this profile alone turns the answer from nullopt into a
  // set that joins the station's printer with the kitchen printer.
  till.on_database([](pos::Connection& db) {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true,"schema_version":14})"));
  });
  EXPECT_EQ(kitchen_printer_names(till.service()), (std::set<std::string>{"Grill", "Pass"}));
}

}  // namespace
}  // namespace restaurant
