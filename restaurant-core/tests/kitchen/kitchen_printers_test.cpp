/*
 * Follows kitchen printers from stored master records to the list shown on a till. The tests load
 * them from the database when the settings are recent enough, fill missing network addresses from
 * the till's own printers, judge whether a station can print here, and render the combined view as
 * JSON. Loading and the view use a temporary database, while address filling and station status
 * work on plain values. Throughout, the printer name links a kitchen printer to a till printer of
 * the same name.
 */
#include "restaurant-core/src/kitchen/kitchen_printers.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

PrinterConfig till_printer(std::string name, PrinterConnection connection, std::string host = "",
                           std::uint16_t port = 9100) {
  return PrinterConfig{.name = std::move(name), .connection = connection, .host = std::move(host), .port = port};
}

// The name serves as the id too, so it is copied into both fields and not moved. Port 0 and no
// host describe a printer whose address is still to be filled in.
KitchenPrinter kitchen_printer(std::string name, KitchenPrinterConnection connection,
                               std::optional<std::string> host = std::nullopt, std::uint16_t port = 0) {
  return KitchenPrinter{
      .id = name, .printer_name = name, .host = std::move(host), .port = port, .connection = connection};
}

class KitchenPrinters : public ::testing::Test {
 protected:
  void master(std::string_view name, std::int64_t sort_order, std::string_view record) {
    // The placeholders are numbered, so the arguments follow the SQL (name, record, sort order)
    // and not the parameter order of this helper.
    db_.execute(
        "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) "
        "VALUES ('kitchen_printer', ?1, ?2, ?3, 'x')",
        name, record, sort_order);
  }
  // The printer name is stored as key and name alike. An empty confirmed_at is a ticket that was
  // sent but never confirmed.
  void dispatch(std::string_view kot, std::string_view printer_name, std::optional<std::string> confirmed_at) {
    db_.execute(
        "INSERT INTO rest_kot_dispatch (kot_local_id, printer_key, printer_name, lines_json, printed_at, "
        "confirmed_at) VALUES (?1, ?2, ?2, '[]', 'x', ?3)",
        kot, printer_name, confirmed_at);
  }

  pos::testing::TempDir dir_;
  pos::Connection db_ =
      testing::open_restaurant_database(dir_ / "tovira-restaurant.db", pos::Instant(std::chrono::hours(24)));
};

// Printers come by sort order and then by name: z (1) first, then a and b (both 2), although b was
// inserted before a. Record y would sort first with 0 but has no usable name, so it is left out.
TEST_F(KitchenPrinters, OnlyACurrentBackOfficesPrintersAreLoaded) {
  master("b", 2, R"({"name":"b","printer_name":"Bar"})");
  master("a", 2, R"({"name":"a","printer_name":"Pass"})");
  master("z", 1, R"({"name":"z","printer_name":"Grill"})");
  master("y", 0, R"({"name":"","printer_name":"","id":""})");

  // Settings below version 14, or without any version, give an empty set and no error, and even
  // the default printer they name is ignored.
  for (const char* settings : {R"({"schema_version":13,"default_kitchen_printer":"Grill"})", R"({})", "null"}) {
    const auto set = station_kitchen_printer(db_, json(settings));
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ(*set, KitchenPrinterSet{}) << settings;
  }

  // The default is trimmed, and a blank text or a number means there is none. The printers load in
  // each of these cases.
  const struct {
    std::string_view default_value;
    std::optional<std::string> default_printer;
  } defaults[] = {{R"(" Grill ")", "Grill"}, {R"("  ")", std::nullopt}, {"7", std::nullopt}};
  for (const auto& d : defaults) {
    const std::string settings =
        std::string(R"({"schema_version":"14","default_kitchen_printer":)") + std::string(d.default_value) + "}";
    const auto set = station_kitchen_printer(db_, json(settings));
    ASSERT_TRUE(set) << set.error().message;
    std::vector<std::string> names;
    for (const KitchenPrinter& printer : set->printers) names.push_back(printer.printer_name);
    EXPECT_EQ(names, (std::vector<std::string>{"Grill", "Pass", "Bar"})) << settings;
    EXPECT_EQ(set->default_printer, d.default_printer) << settings;
  }

  // Dropping the table forces a database failure. It comes last because nothing can be loaded from
  // this database afterwards.
  db_.execute("DROP TABLE rest_master");
  const auto failed = station_kitchen_printer(db_, json(R"({"schema_version":14})"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::internal);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error().message;
}

// Addresses are borrowed by exact printer name, and just for network printers that have no host of
// their own.
TEST(KitchenPrinterAddresses, ANetworkPrinterWithoutHostTakesTheSameNamedTillPrintersAcceptedAddress) {
  using enum KitchenPrinterConnection;
  const std::vector<PrinterConfig> till = {
      till_printer("Grill", PrinterConnection::installed),
      till_printer("Grill", PrinterConnection::network, " FD00:0::10 ", 9102),
      till_printer("Grill", PrinterConnection::network, "10.0.0.9", 9100),
      till_printer("Bar", PrinterConnection::network, "8.8.8.8", 9100),
      till_printer("Bar", PrinterConnection::network, "10.0.0.9", 9100),
      till_printer("Pass", PrinterConnection::network, "10.0.0.5", 80),
      till_printer("Cold", PrinterConnection::network, "10.0.0.6", 9100),
  };
  const struct {
    KitchenPrinter printer;
    KitchenPrinter filled;
  } cases[] = {
      {kitchen_printer("Grill", network), kitchen_printer("Grill", network, "fd00::10", 9102)},
      {kitchen_printer("Grill", network, "  "), kitchen_printer("Grill", network, "fd00::10", 9102)},
      // Only the first same-named network printer counts, and its address must pass.
      {kitchen_printer("Bar", network), kitchen_printer("Bar", network)},
      {kitchen_printer("Pass", network), kitchen_printer("Pass", network)},
      {kitchen_printer("grill", network), kitchen_printer("grill", network)},
      {kitchen_printer("Grill", network, "10.0.0.2", 9100), kitchen_printer("Grill", network, "10.0.0.2", 9100)},
      {kitchen_printer("Cold", device), kitchen_printer("Cold", device)},
  };
  for (const auto& c : cases) {
    // The function takes a span, so the single printer is passed as a range of length one without
    // building a vector.
    const std::vector<KitchenPrinter> filled = fill_printer_addresses(std::span(&c.printer, 1), till);
    ASSERT_EQ(filled.size(), 1U);
    EXPECT_EQ(filled.front(), c.filled) << c.printer.printer_name << " " << c.printer.host.value_or("-");
  }
}

// The status holds the printer, the station's name if it is a text, a message when something is
// missing, and whether the station is ready. With every_station set the station is ready without a
// matching till printer. A station that names no printer has no status at all.
TEST(StationPrinterStatus, AStationIsSetUpWhenThisTillHasItsPrinterOrTicketsGoToTheBillPrinter) {
  const std::vector<PrinterConfig> till = {till_printer("Grill", PrinterConnection::installed)};
  const struct {
    std::string_view station;
    bool every_station;
    std::optional<StationPrinterStatus> status;
  } cases[] = {
      {R"({"name":"Hot","printer_name":"Grill"})", false, StationPrinterStatus{"Grill", "Hot", std::nullopt, true}},
      {R"({"name":"Hot","printer_name":"Grill "})", false,
       StationPrinterStatus{"Grill ", "Hot", "Printer Grill  is not set up on this device", false}},
      {R"({"printer_name":"Bar"})", false,
       StationPrinterStatus{"Bar", std::nullopt, "Printer Bar is not set up on this device", false}},
      {R"({"name":7,"printer_name":"Bar"})", true, StationPrinterStatus{"Bar", std::nullopt, std::nullopt, true}},
      {R"({"name":"Hot","printer_name":null})", true, std::nullopt},
      {R"({"name":"Hot"})", false, std::nullopt},
      {R"(["Hot","Grill"])", true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(station_printer_status(json(c.station), c.every_station, till), c.status);
}

TEST_F(KitchenPrinters, TheListShowsAddressesSetUpHereAndTheLastConfirmedTicket) {
  using enum KitchenPrinterConnection;
  // Of Grill's three tickets the latest confirmed one counts, 11:30. The unconfirmed ones are
  // ignored, so Bar, which has no other, shows null.
  dispatch("k1", "Grill", "2026-03-14T10:00:00.000Z");
  dispatch("k2", "Grill", "2026-03-14T11:30:00.000Z");
  dispatch("k3", "Grill", std::nullopt);
  dispatch("k4", "Bar", std::nullopt);

  // The view needs no loaded environment: settings, default printer and printers are enough, and
  // the other members keep their defaults.
  OutletEnv env;
  env.settings = json(R"({"schema_version":14})");
  env.default_printer = "Grill";
  KitchenPrinter grill = kitchen_printer("Grill", network, "192.168.1.20", 9100);
  // The id differs from the name on purpose of the lookup: the tickets were stored under "Grill",
  // so a last printed time for this printer shows that they are matched by name.
  grill.id = "KP-1";
  grill.name_ar = "الشواية";
  grill.active = true;
  grill.items = {"BURGER", "FRIES"};
  grill.item_groups = {"Mains"};
  grill.paper = KitchenPaper::mm58;
  // Each printer stands for one outcome. Six has its IPv6 address shortened and put in brackets
  // before the port, and Pass borrows the till's address. Bar has none to borrow and Far has a
  // public one, so both show no address and count as refused. Cold and Hot are device printers
  // without an address, and Cold alone is set up here because the till has a printer of that name.
  env.printers = {grill,
                  kitchen_printer("Six", network, "fd00:0::10", 9100),
                  kitchen_printer("Bar", network),
                  kitchen_printer("Pass", network),
                  kitchen_printer("Far", network, "8.8.8.8", 9100),
                  kitchen_printer("Cold", device),
                  kitchen_printer("Hot", device)};
  const std::vector<PrinterConfig> till = {till_printer("Pass", PrinterConnection::network, "10.0.0.5", 9100),
                                           till_printer("Cold", PrinterConnection::network, "10.0.0.6", 9100)};

  const auto view = kitchen_printers_view(db_, env, till);
  ASSERT_TRUE(view) << view.error().message;
  // Comparing the whole text also fixes the order of the members and that absent values are
  // written as null instead of being left out.
  EXPECT_EQ(pos::write_json(kitchen_printers_view_value(*view)),
            R"({"supported":true,"defaultPrinter":"Grill","printers":[)"
            R"({"id":"KP-1","name":"Grill","nameAr":"الشواية","active":true,"connection":"network",)"
            R"("address":"192.168.1.20:9100","addressRefused":false,"paper":"58mm","setUpHere":true,)"
            R"("itemCount":2,"groupCount":1,"lastPrintedAt":"2026-03-14T11:30:00.000Z"},)"
            R"({"id":"Six","name":"Six","nameAr":null,"active":false,"connection":"network",)"
            R"("address":"[fd00::10]:9100","addressRefused":false,"paper":"80mm","setUpHere":true,)"
            R"("itemCount":0,"groupCount":0,"lastPrintedAt":null},)"
            R"({"id":"Bar","name":"Bar","nameAr":null,"active":false,"connection":"network",)"
            R"("address":null,"addressRefused":true,"paper":"80mm","setUpHere":false,)"
            R"("itemCount":0,"groupCount":0,"lastPrintedAt":null},)"
            R"({"id":"Pass","name":"Pass","nameAr":null,"active":false,"connection":"network",)"
            R"("address":"10.0.0.5:9100","addressRefused":false,"paper":"80mm","setUpHere":true,)"
            R"("itemCount":0,"groupCount":0,"lastPrintedAt":null},)"
            R"({"id":"Far","name":"Far","nameAr":null,"active":false,"connection":"network",)"
            R"("address":null,"addressRefused":true,"paper":"80mm","setUpHere":false,)"
            R"("itemCount":0,"groupCount":0,"lastPrintedAt":null},)"
            R"({"id":"Cold","name":"Cold","nameAr":null,"active":false,"connection":"device",)"
            R"("address":null,"addressRefused":false,"paper":"80mm","setUpHere":true,)"
            R"("itemCount":0,"groupCount":0,"lastPrintedAt":null},)"
            R"({"id":"Hot","name":"Hot","nameAr":null,"active":false,"connection":"device",)"
            R"("address":null,"addressRefused":false,"paper":"80mm","setUpHere":false,)"
            R"("itemCount":0,"groupCount":0,"lastPrintedAt":null}]})");

  // Without the ticket table the last printed times cannot be read, and the whole view fails
  // instead of showing printers without them.
  db_.execute("DROP TABLE rest_kot_dispatch");
  const auto failed = kitchen_printers_view(db_, env, till);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::internal);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error().message;
}

}  // namespace
}  // namespace restaurant
