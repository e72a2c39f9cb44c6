/*
 * Runs the printer commands against a shell on disk whose printers, hub and acting user are
 * scripted. Settings are written straight into the till's database and then read back through the
 * commands, which shows how stored, missing and unusable values are answered. A second group
 * changes the scripts between calls on one shell, so the order of steps inside those tests
 * matters; locking the till comes last because it refuses the calls that follow.
 */
#include "restaurant-pos/src/commands/kitchen/kitchen_commands.hpp"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

// The codepages that both presets share; the paper status request below uses them too.
constexpr std::string_view kSlots =
    R"([{"page":"cp437","number":0},{"page":"cp858","number":19},{"page":"cp1252","number":16},)"
    R"({"page":"cp866","number":17}])";

TEST(KitchenCommands, PrinterPresetsAreThe80And58MillimetreProfiles) {
  ShellOnDisk shell;
  // Both widths come to 12 dots a character: 576 / 48 and 384 / 32.
  const std::string expected =
      std::string(R"([{"paper_mm":80,"dots":576,"chars":48,"codepages":)") + std::string(kSlots) +
      R"(,"raster_band_rows":128,"native_qr":true,"cut_feed_lines":4},{"paper_mm":58,"dots":384,"chars":32,)"
      R"("codepages":)" +
      std::string(kSlots) + R"(,"raster_band_rows":128,"native_qr":true,"cut_feed_lines":4}])";
  EXPECT_EQ(shell.call_json("printer_presets", "{}"), (Outcome{false, expected}));
}

TEST(KitchenCommands, PrinterSettingsAnswerTheStoredListOrNone) {
  ShellOnDisk shell;
  EXPECT_EQ(shell.call_json("printer_settings", "{}"), (Outcome{false, "[]"}));

  // The reply must equal this text exactly, so it is written compactly and with its keys in the
  // order in which the command writes them.
  const std::string stored =
      R"([{"name":"Bar","connection":"installed","host":"","port":9100,"queue":"Bar Queue","profile":)"
      R"({"paper_mm":58,"dots":384,"chars":32,"codepages":[{"page":"cp850","number":2}],"raster_band_rows":64,)"
      R"("native_qr":false,"cut_feed_lines":3},"receipt":true}])";
  // A failed store throws, so the test cannot go on and blame the command for data that was never
  // saved.
  shell.disk.on_database([&](pos::Connection& db) {
    if (!restaurant::rest_meta_set(db, "printers", stored)) throw std::runtime_error("printers not stored");
  });
  EXPECT_EQ(shell.call_json("printer_settings", "{}"), (Outcome{false, stored}));
}

TEST(KitchenCommands, PrintOptionsAnswerTheStoredOnesOrTheDefaults) {
  ShellOnDisk shell;
  // Taken before anything is stored and kept as the yardstick for the next step, so the defaults
  // need not be spelled out here.
  const Outcome defaults = shell.call_json("print_options", "{}");
  ASSERT_FALSE(defaults.failed) << defaults.json;

  // Stored options that do not validate print as by default.
  shell.disk.on_database([&](pos::Connection& db) {
    // Four copies do not pass the check, and the whole stored object is then dropped in favour of
    // the defaults, with no failure shown to the page.
    if (!restaurant::rest_meta_set(db, "print_options", R"({"kotCopies":4})")) throw std::runtime_error("not stored");
  });
  EXPECT_EQ(shell.call_json("print_options", "{}"), defaults);

  shell.disk.on_database([&](pos::Connection& db) {
    // Written through print_options_value, so the stored text has the complete form that passes
    // the check.
    const restaurant::PrintOptions two_copies{.kotCopies = 2};
    if (!restaurant::rest_meta_set(db, "print_options", pos::write_json(restaurant::print_options_value(two_copies)))) {
      throw std::runtime_error("not stored");
    }
  });
  const Outcome stored = shell.call_json("print_options", "{}");
  EXPECT_FALSE(stored.failed);
  EXPECT_NE(stored.json.find(R"("kotCopies":2)"), std::string::npos) << stored.json;
}

}  // namespace
}  // namespace tovira

namespace tovira {
namespace {

constexpr std::string_view kLocked = R"({"code":"locked","message":"The till is locked. Enter your PIN to continue."})";

// Makes the question of who is acting fail with the locked error. It holds for later calls on the
// same shell, so tests call it at the end.
void lock_till(testing::ShellOnDisk& shell) {
  shell.disk.stand_ins.acting_user->answer = std::unexpected(
      restaurant::RestaurantError(restaurant::ErrorCode::locked, "The till is locked. Enter your PIN to continue."));
}

TEST(PrinterCommands, InstalledPrintersAnswerTheListOrItsFailure) {
  testing::ShellOnDisk shell;
  auto& printers = *shell.disk.stand_ins.printers;
  EXPECT_EQ(shell.call_json("installed_printers", "{}"), (testing::Outcome{false, "[]"}));

  printers.installed = std::vector<std::string>{"Bar", "kitchen"};
  EXPECT_EQ(shell.call_json("installed_printers", "{}"), (testing::Outcome{false, R"(["Bar","kitchen"])"}));

  // A database error from the print system reaches the page as code internal with its message
  // unchanged.
  printers.installed = std::unexpected(pos::print_error(
      pos::CoreError::database("The installed printers could not be listed: the print server is not running")));
  EXPECT_EQ(shell.call_json("installed_printers", "{}"),
            (testing::Outcome{true, R"({"code":"internal","message":"The installed printers could not be listed: )"
                                    R"(the print server is not running"})"}));

  // The failing list is still scripted, yet the answer is the lock: that check comes before the
  // printers are asked.
  lock_till(shell);
  EXPECT_EQ(shell.call_json("installed_printers", "{}"), (testing::Outcome{true, std::string(kLocked)}));
}

TEST(PrinterCommands, PaperStatusIsAnAnswerEvenWhenThePrinterCannotBeAsked) {
  testing::ShellOnDisk shell;
  auto& printers = *shell.disk.stand_ins.printers;
  // Builds a complete printer argument in which only name and host vary. The braces of the
  // template are doubled for fmt; those in kSlots are not, since it goes in as a value.
  const auto ask = [&](std::string_view name, std::string_view host) {
    return shell.call_json("printer_paper_status",
                           fmt::format(R"({{"printer":{{"name":"{}","connection":"network","host":"{}","port":9100,)"
                                       R"("queue":null,"profile":{{"paper_mm":80,"dots":576,"chars":48,)"
                                       R"("codepages":{},"raster_band_rows":128,"native_qr":true,)"
                                       R"("cut_feed_lines":4}},"receipt":false}}}})",
                                       name, host, kSlots));
  };
  printers.paper["Bar"] = pos::PaperState::out;
  printers.paper["Kitchen"] = pos::PaperState::near_end;
  // The no_answer fault is what turns into reachable false; the error's message becomes the
  // problem text.
  printers.paper["Pass"] = std::unexpected(
      pos::print_error(pos::CoreError::offline("Printer 10.0.0.7:9100 is not reachable: connection refused"),
                       pos::PrinterFault::no_answer));
  struct Case {
    std::string_view name;
    std::string json;
  };
  // Counter has no scripted paper state: it counts as reachable with unknown paper, and that alone
  // is not a problem. Pass also has unknown paper, but because it could not be asked.
  const std::vector<Case> cases = {
      {"Bar", R"({"printer":"Bar","reachable":true,"paper":"out","problem":"Out of paper"})"},
      {"Kitchen", R"({"printer":"Kitchen","reachable":true,"paper":"near_end","problem":"Paper is running out"})"},
      {"Counter", R"({"printer":"Counter","reachable":true,"paper":"unknown","problem":null})"},
      {"Pass", R"({"printer":"Pass","reachable":false,"paper":"unknown",)"
               R"("problem":"Printer 10.0.0.7:9100 is not reachable: connection refused"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.name, "10.0.0.7"), (testing::Outcome{false, c.json})) << c.name;

  // A printer that fails its check is refused before anyone asks it.
  const testing::Outcome blank = ask("Bar", "");
  EXPECT_TRUE(blank.failed) << blank.json;
  EXPECT_TRUE(blank.json.starts_with(R"({"code":"validation")")) << blank.json;

  lock_till(shell);
  EXPECT_EQ(ask("Bar", "10.0.0.7"), (testing::Outcome{true, std::string(kLocked)}));
}

TEST(PrinterCommands, PrintersStatusTellsStationByStationWhetherItsPrinterIsHere) {
  testing::ShellOnDisk shell;
  const std::string printer = R"({"name":"Grill","connection":"network","host":"10.0.0.7","port":9100,"queue":null,)"
                              R"("profile":{"paper_mm":80,"dots":576,"chars":48,"codepages":[],"raster_band_rows":128,)"
                              R"("native_qr":true,"cut_feed_lines":4},"receipt":true})";
  // Four stations, of which two count: Old is disabled, and Screen has no name and a number for
  // its printer, so neither shows up in the answers. Only Grill is stored as a printer, which
  // leaves the station Bar without one.
  shell.disk.on_database([&](pos::Connection& db) {
    restaurant::testing::put_master(db, "kitchen_station", "Hot", R"({"name":"Hot","printer_name":"Grill"})");
    restaurant::testing::put_master(db, "kitchen_station", "Bar", R"({"name":"Bar","printer_name":"Bar"})");
    restaurant::testing::put_master(db, "kitchen_station", "Old",
                                    R"({"name":"Old","printer_name":"Bar","disabled":1})");
    restaurant::testing::put_master(db, "kitchen_station", "Screen", R"({"printer_name":7})");
    if (!restaurant::rest_meta_set(db, "printers", "[" + printer + "]")) throw std::runtime_error("not stored");
  });
  // Replaces the stored options between the steps below; the stations and printers stay as they
  // are.
  const auto set_options = [&](std::string_view options) {
    shell.disk.on_database([&](pos::Connection& db) {
      if (!restaurant::rest_meta_set(db, "print_options", std::string(options))) throw std::runtime_error("not stored");
    });
  };
  EXPECT_EQ(shell.call_json("printers_status", "{}"),
            (testing::Outcome{false, R"([{"name":"Bar","station":"Bar","ok":false,)"
                                     R"("problem":"Printer Bar is not set up on this device"},)"
                                     R"({"name":"Grill","station":"Hot","ok":true,"problem":null}])"}));
  // Kitchen tickets on the bill printer: every station is served.
  restaurant::PrintOptions on_bill_printer;
  // Grill is marked as the receipt printer, so Bar becomes ok although no printer of that name is
  // stored.
  on_bill_printer.kotOnBillPrinter = true;
  set_options(pos::write_json(restaurant::print_options_value(on_bill_printer)));
  EXPECT_EQ(shell.call_json("printers_status", "{}"),
            (testing::Outcome{false, R"([{"name":"Bar","station":"Bar","ok":true,"problem":null},)"
                                     R"({"name":"Grill","station":"Hot","ok":true,"problem":null}])"}));
  restaurant::PrintOptions off;
  // With kitchen tickets off no station needs a printer, so the list is empty, not a row of
  // problems.
  off.kotMode = restaurant::KotMode::off;
  set_options(pos::write_json(restaurant::print_options_value(off)));
  EXPECT_EQ(shell.call_json("printers_status", "{}"), (testing::Outcome{false, "[]"}));

  // A terminal adopts the missing station printer from its hub, once.
  set_options(pos::write_json(restaurant::print_options_value(restaurant::PrintOptions{})));
  auto& hub = *shell.disk.stand_ins.hub;
  // As a terminal the till has a hub that it can ask for the printer it lacks.
  hub.role = pos::DeviceRole::terminal;
  std::string bar = printer;
  // Five is the length of "Grill", which occurs once in the text, as the name. The hub's printer
  // is thus the same one under the name Bar.
  bar.replace(bar.find("Grill"), 5, "Bar");
  hub.handler = [&](std::string_view request, const pos::JsonValue&) -> restaurant::Result<restaurant::HubReply> {
    EXPECT_EQ(request, "printer_settings");
    return restaurant::HubReply::answered(*pos::parse_json("[" + bar + "]"));
  };
  EXPECT_EQ(shell.call_json("printers_status", "{}"),
            (testing::Outcome{false, R"([{"name":"Bar","station":"Bar","ok":true,"problem":null},)"
                                     R"({"name":"Grill","station":"Hot","ok":true,"problem":null}])"}));
  // The calls made earlier in this test are counted as well, so none of those asked the hub.
  EXPECT_EQ(hub.calls.size(), 1u);
  // Each row would carry "ok":false if its printer were missing, so finding no "false" means that
  // the adopted printer was kept.
  EXPECT_EQ(shell.call_json("printers_status", "{}").json.find("false"), std::string::npos);
  EXPECT_EQ(hub.calls.size(), 1u);  // nothing missing any more: the hub is not asked
}

}  // namespace
}  // namespace tovira
