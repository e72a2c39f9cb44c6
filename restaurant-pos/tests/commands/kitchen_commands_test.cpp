/*
 * Checks the three commands that read printing setup: the built-in printer presets, the till's
 * stored printer list and the print options. Each test starts from a fresh shell and, where stored
 * values matter, writes them straight into the database between two calls. A change to the JSON
 * shape of a printer profile shows up here, as the presets and the list are compared as whole
 * texts.
 */
#include "restaurant-pos/src/commands/kitchen_commands.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

// The code page slots shared by both presets, as JSON. Order and numbers are part of the
// comparison.
constexpr std::string_view kSlots =
    R"([{"page":"cp437","number":0},{"page":"cp858","number":19},{"page":"cp1252","number":16},)"
    R"({"page":"cp866","number":17}])";

// The two presets differ in paper, dots and characters alone: 80 mm has 576 dots and 48
// characters, 58 mm has 384 and 32, which is 12 dots a character in both.
TEST(KitchenCommands, PrinterPresetsAreThe80And58MillimetreProfiles) {
  ShellOnDisk shell;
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

  // Written in the member order and spacing the command answers with, because the same string
  // serves as input and as expected output. Reordering a member here would fail the comparison.
  const std::string stored =
      R"([{"name":"Bar","connection":"installed","host":"","port":9100,"queue":"Bar Queue","profile":)"
      R"({"paper_mm":58,"dots":384,"chars":32,"codepages":[{"page":"cp850","number":2}],"raster_band_rows":64,)"
      R"("native_qr":false,"cut_feed_lines":3},"receipt":true}])";
  shell.disk.on_database([&](pos::Connection& db) {
    if (!restaurant::rest_meta_set(db, "printers", stored)) throw std::runtime_error("printers not stored");
  });
  EXPECT_EQ(shell.call_json("printer_settings", "{}"), (Outcome{false, stored}));
}

TEST(KitchenCommands, PrintOptionsAnswerTheStoredOnesOrTheDefaults) {
  ShellOnDisk shell;
  // Taken before anything is stored, so the next step can compare against real defaults instead of
  // a copy that would have to follow them.
  const Outcome defaults = shell.call_json("print_options", "{}");
  ASSERT_FALSE(defaults.failed) << defaults.json;

  // Stored options that do not validate print as by default.
  shell.disk.on_database([&](pos::Connection& db) {
    if (!restaurant::rest_meta_set(db, "print_options", R"({"kotCopies":4})")) throw std::runtime_error("not stored");
  });
  // The stored row neither fails the command nor shows in part: the whole answer equals the
  // defaults.
  EXPECT_EQ(shell.call_json("print_options", "{}"), defaults);

  shell.disk.on_database([&](pos::Connection& db) {
    // Members not named here keep their default values, and the full set is written through
    // print_options_value, so this row validates and is answered.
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
