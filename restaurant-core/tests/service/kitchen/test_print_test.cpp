/*
 * Checks the printer test page both as a whole, sent by test_print to a socket on this machine,
 * and in its parts, the section data and the bytes made from it. The fixture sets up an outlet on
 * disk and completes the device row before it builds the service, so its tests start from a
 * configured till. The station test writes printers, stations and translations into that same
 * database and loads the page data anew for each check, so an option stored between two checks
 * shows in the second.
 */
#include "restaurant-core/src/service/kitchen/test_print.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/printing/printer_list.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::string_literals;

PrinterConfig network(std::string name, std::uint16_t port, bool receipt = false) {
  return {.name = std::move(name),
          .connection = PrinterConnection::network,
          .host = "127.0.0.1",
          .port = port,
          .profile = printer_profile_80mm(),
          .receipt = receipt};
}

// The port number is read while the listener still holds it, and the listener is destroyed on
// return, so a connection made right afterwards finds nobody listening.
std::uint16_t closed_port() {
  const pos::testing::Listener gone("127.0.0.1");
  return gone.port();
}

class TestPrint : public ::testing::Test {
 protected:
  TestPrint() {
    disk.set_up_outlet();
    disk.on_database([](pos::Connection& db) {
      // The core made its device row when it opened: register it fully.
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
    });
    service = testing::printing_service(disk);
  }

  // The assertion sits in a lambda because ASSERT_TRUE needs a function returning void. When it
  // fails it leaves just the lambda, and the caller gets a default TestPageData, so further
  // mismatches may follow the real error.
  TestPageData page_data(const PrinterConfig& printer) {
    TestPageData data;
    disk.on_database([&](pos::Connection& db) {
      auto loaded = load_test_page_data(db, printer, disk.clock());
      ASSERT_TRUE(loaded) << loaded.error().message;
      data = std::move(*loaded);
    });
    return data;
  }
  void set_options(const PrintOptions& options) {
    disk.on_database([&](pos::Connection& db) { ASSERT_TRUE(options.store(db)); });
  }

  // Noon UTC is still 14 March in zones from twelve hours behind to just under twelve ahead, and
  // the tests match the date without the time.
  testing::ServiceOnDisk disk{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours(12)};
  std::unique_ptr<RestaurantService> service;
};

TEST_F(TestPrint, ThePageReachesAListeningPrinterWithItsHeaderRulerQrAndCut) {
  pos::testing::LoopbackPrinter printer("127.0.0.1", pos::testing::read_to_end);
  // U+2713 is in none of the printer's code pages.
  const auto outcome = test_print(*service, network("Grill \u2713", printer.port()));
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, (PrintOutcome{.ok = true, .printer = "Grill \u2713", .problem = std::nullopt}));

  const std::string& page = printer.received();
  EXPECT_THAT(page, StartsWith("\x1B@"));
  // The literals are split because a hex escape swallows the hex digits after it: "\x1Ba" would be
  // read as one escape, not as 1B followed by the letter a. The same goes for E and d.
  EXPECT_THAT(page, HasSubstr("\x1B"
                              "a\x01\x1B"
                              "E\x01\x1D!\x11TEST PRINT\n"));
  EXPECT_THAT(page, HasSubstr("Grill ?\n"));
  // The ruler has 48 digits, the last digit of each column's number, so it ends in 8. The newlines
  // on both sides show that it has a line to itself.
  EXPECT_THAT(page, HasSubstr("\n123456789012345678901234567890123456789012345678\n"));
  EXPECT_THAT(page, HasSubstr("Code pages: "));
  // Drawn by the printer: the QR's data goes in the store command.
  EXPECT_THAT(page, HasSubstr("\x1D(k"));
  // E2 9C 93 is U+2713 in UTF-8: the QR data keeps the character that the printed name had to
  // replace with a question mark.
  EXPECT_THAT(page, HasSubstr("tovira-test:Grill \xE2\x9C\x93:2026-03-14 "));
  EXPECT_THAT(page, EndsWith("\x1B"
                             "d\x01\x1B"
                             "d\x04\x1DV\x01"));
}

TEST_F(TestPrint, APrinterThatDoesNotAnswerIsAnOutcomeWithOneWarning) {
  const pos::testing::LogCapture log;
  const auto outcome = test_print(*service, network("Grill", closed_port()));
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->printer, "Grill");
  ASSERT_TRUE(outcome->problem);
  EXPECT_FALSE(outcome->problem->empty());
  std::size_t warnings = 0;
  // Each line adds 0 or 1, so a second warning for the same failure would make the sum 2 and fail
  // the test.
  for (const std::string& line : log.lines()) warnings += line.find("test print on Grill: ") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
}

TEST_F(TestPrint, RefusalsComeBeforeAnythingIsPrinted) {
  PrinterConfig installed{
      .name = "Office", .connection = PrinterConnection::installed, .profile = printer_profile_80mm()};
  EXPECT_EQ(test_print(*service, installed),
            std::unexpected(RestaurantError(ErrorCode::validation, "Choose the installed printer")));

  testing::ServiceOnDisk bare{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14}};
  const auto no_outlet = testing::printing_service(bare);
  // This printer does listen, so receiving nothing shows that the refusal came first and not that
  // the connection failed.
  pos::testing::LoopbackPrinter printer("127.0.0.1", pos::testing::read_to_end);
  EXPECT_EQ(test_print(*no_outlet, network("Grill", printer.port())),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));
  EXPECT_THAT(printer.received(), IsEmpty());
}

TEST_F(TestPrint, StationsPrintOnTheTestedPrinterOrOnTheBillPrinterWhenTheirsIsNowhere) {
  disk.on_database([](pos::Connection& db) {
    ASSERT_TRUE(save_printer_list(db, std::vector{network("Grill", 9100), network("Bar", 9101)}));
    testing::put_master(db, "kitchen_station", "Grill",
                        R"({"name":"Grill","station_name":" Hot Line ","printer_name":" Grill ",)"
                        R"("second_language":"fr","items":["ZED"]})");
    testing::put_master(db, "kitchen_station", "Bar", R"({"name":"Bar","printer_name":"Bar"})");
    // No printer called Pass is in the saved list, which makes this the station whose printer is
    // nowhere. Off names a listed printer but has print_kot 0, so it must not appear in Grill's
    // sections.
    testing::put_master(db, "kitchen_station", "Pass", R"({"name":"Pass","printer_name":"Pass"})");
    testing::put_master(db, "kitchen_station", "Off", R"({"name":"Off","printer_name":"Grill","print_kot":0})");
    testing::put_master(db, "item_translation", "A", R"({"item_code":"ALPHA","translations":{"fr":"Alpha FR"}})");
    testing::put_master(db, "item_translation", "B", R"({"item_code":"BETA","translations":{"fr":"Beta FR"}})");
    testing::put_master(db, "item_translation", "C", R"({"item_code":"CHI","translations":{"fr":"Chi FR"}})");
    testing::put_master(db, "item_translation", "Z", R"({"item_code":"ZED","translations":{"fr":"Zed FR"}})");
  });
  // The station's own item ZED leads, then Alpha and Beta follow. Chi would be the fourth name and
  // is left out. The title also shows the blanks around " Hot Line " trimmed.
  const TestPageSection grill{.title = "Hot Line", .names = {"Zed FR", "Alpha FR", "Beta FR"}, .language = "fr"};
  const TestPageSection pass{.title = "Pass", .names = {}, .language = std::nullopt};
  const TestPageSection bills{.title = "Bills and receipts", .names = {}, .language = std::nullopt};

  EXPECT_THAT(page_data(network("Grill", 9100)).sections, ElementsAre(grill));
  // A receipt printer takes the station whose printer is set up nowhere
  // only while kitchen tickets may go to the bill printer.
  EXPECT_THAT(page_data(network("Front", 9102, true)).sections, ElementsAre(bills));
  set_options({.kotOnBillPrinter = true});
  EXPECT_THAT(page_data(network("Front", 9102, true)).sections, ElementsAre(pass, bills));
  EXPECT_THAT(page_data(network("Front", 9102, false)).sections, IsEmpty());
  // With kitchen tickets off, even the Grill printer loses its own station's section and keeps
  // just the bills, as it is a receipt printer here.
  set_options({.kotMode = KotMode::off, .kotOnBillPrinter = true});
  EXPECT_THAT(page_data(network("Grill", 9100, true)).sections, ElementsAre(bills));

  const auto data = page_data(network("Grill", 9100));
  EXPECT_THAT(data.now, StartsWith("2026-03-14 "));
  const auto bytes = test_page_bytes(network("Grill", 9100), page_data(network("Front", 9102, true)), nullptr);
  ASSERT_TRUE(bytes) << bytes.error().message;
  const std::string text(bytes->begin(), bytes->end());
  // The s suffix makes a std::string that counts the zero byte, where a plain literal would end at
  // it. "English only" is a separate literal so that its E is not read into the escape.
  EXPECT_THAT(text, HasSubstr("Bills and receipts [en]\n\x1B"
                              "E\x00"s +
                              "English only\n"));
}

}  // namespace
}  // namespace restaurant
