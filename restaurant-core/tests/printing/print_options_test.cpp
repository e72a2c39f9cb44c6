/*
 * Checks how the print options are read from JSON, loaded from the rest_meta table, written back
 * and validated. Reading reports an exact error, whereas loading never passes one on in these
 * cases: it logs a warning and returns the defaults. The store tests run on a fresh database in a
 * temporary directory.
 */
#include "restaurant-core/src/printing/print_options.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// Only the start of the log line is compared, so the text that follows it may vary.
constexpr std::string_view kWarning = "warning print options not read: printing as by default";

class PrintOptionsStore : public ::testing::Test {
 protected:
  // Declared before db_ because members are built in order and destroyed in reverse: the directory
  // must exist before the database opens and outlive the connection.
  pos::testing::TempDir dir_;
  pos::Connection db_ =
      testing::open_restaurant_database(dir_ / "tovira-restaurant.db", sys_days{2026y / 12 / 27} + 10h);
};

// A mode is its name, or an object whose one key is the name with null.
TEST(PrintOptionModes, ReadAsNamesOrUnitObjects) {
  // The parse result is used unchecked, so these texts must be valid JSON; only their meaning may
  // be wrong.
  const auto read = [](std::string_view text) { return read_print_options(*pos::parse_json(text)); };
  EXPECT_EQ(read(R"({"kotMode":{"manual":null},"billMode":"never","afterPay":"floor"})"),
            (PrintOptions{.kotMode = KotMode::manual, .billMode = PrintMode::never, .afterPay = AfterPay::floor}));
  EXPECT_EQ(read(R"({"kotMode":{"manual":1}})").error().message, "invalid type: integer `1`, expected unit");
  EXPECT_EQ(read(R"({"afterPay":"Floor"})").error().message, "unknown variant `Floor`, expected `order` or `floor`");
  EXPECT_EQ(read(R"({"billMode":"sometimes"})").error().message,
            "unknown variant `sometimes`, expected one of `always`, `ask`, `never`");
}

TEST_F(PrintOptionsStore, StoredOptionsReadOrFallBackWhole) {
  const PrintOptions defaults{};
  // One bad value discards the whole set: with kotCopies 4 the valid "manual" beside it is lost
  // too. Unknown keys are ignored, but a repeated key is an error. An array is read by position,
  // in the order of the fields. No stored row and an empty object both give the defaults without a
  // warning.
  const struct {
    std::optional<std::string> stored;
    PrintOptions expected;
    bool warned;
  } cases[] = {
      {std::nullopt, defaults, false},
      {"{}", defaults, false},
      {R"({"kotMode":"manual","other":1})", {.kotMode = KotMode::manual}, false},
      {R"(["off",3,true,"ask","never",2,"floor"])",
       {KotMode::off, 3, true, PrintMode::ask, PrintMode::never, 2, AfterPay::floor},
       false},
      {R"({"kotMode":"manual","kotCopies":4})", defaults, true},
      {R"({"billMode":"sometimes"})", defaults, true},
      {R"({"receiptCopies":0})", defaults, true},
      {R"({"kotCopies":256})", defaults, true},
      {R"({"kotOnBillPrinter":"yes"})", defaults, true},
      {R"({"afterPay":"order","afterPay":"floor"})", defaults, true},
      {"not json", defaults, true},
  };
  for (const auto& c : cases) {
    // Removes the row of the previous case, so the insert does not meet an existing key and the
    // case without a stored value really finds none.
    db_.execute("DELETE FROM rest_meta WHERE key = 'print_options'");
    if (c.stored) db_.execute("INSERT INTO rest_meta (key, value) VALUES ('print_options', ?1)", *c.stored);
    // Made anew in each round and before the load, so that only this case's lines are counted.
    const pos::testing::LogCapture log;
    EXPECT_EQ(PrintOptions::load(db_), c.expected) << c.stored.value_or("(none)");
    const std::vector<std::string> lines = log.lines();
    // The count must match exactly: a bad value warns once, and a good or missing one not at all.
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with(kWarning); }),
              c.warned ? 1 : 0)
        << c.stored.value_or("(none)");
  }
}

TEST_F(PrintOptionsStore, WrittenOptionsReadBack) {
  const PrintOptions options{KotMode::off, 2, true, PrintMode::never, PrintMode::ask, 2, AfterPay::floor};
  const std::string text = pos::write_json(print_options_value(options));
  // The keys go out in the same order as the values of the array form above.
  EXPECT_EQ(text, R"({"kotMode":"off","kotCopies":2,"kotOnBillPrinter":true,"billMode":"never","receiptMode":"ask",)"
                  R"("receiptCopies":2,"afterPay":"floor"})");
  db_.execute("INSERT INTO rest_meta (key, value) VALUES ('print_options', ?1)", text);
  EXPECT_EQ(PrintOptions::load(db_), options);
}

TEST(PrintOptionsCheck, CopiesAreBounded) {
  // Both ends of each range are tried: 1 to 3 kitchen copies, 1 to 2 receipt copies. With 5 and 0
  // both counts are wrong, and the kitchen message is the one returned.
  const struct {
    std::uint8_t kot;
    std::uint8_t receipt;
    std::optional<std::string> error;
  } cases[] = {
      {1, 1, std::nullopt},
      {3, 2, std::nullopt},
      {0, 1, "Kitchen ticket copies: 1 to 3"},
      {5, 0, "Kitchen ticket copies: 1 to 3"},
      {1, 0, "Receipt copies: 1 to 2"},
      {1, 3, "Receipt copies: 1 to 2"},
  };
  for (const auto& c : cases) {
    const Result<void> result = PrintOptions::validate({.kotCopies = c.kot, .receiptCopies = c.receipt});
    if (c.error) {
      EXPECT_EQ(result, std::unexpected(RestaurantError(ErrorCode::validation, *c.error)));
    } else {
      // The int conversion makes the counts print as numbers, since a std::uint8_t would be
      // streamed as a character.
      EXPECT_TRUE(result.has_value()) << int{c.kot} << "/" << int{c.receipt};
    }
  }
}

}  // namespace
}  // namespace restaurant
