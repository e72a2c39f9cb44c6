/*
 * Checks the JSON form of a print outcome in both directions: the exact text written, the round
 * trip, and the reading of object and array forms. Only ok must be present in an object; the other
 * fields fall back to none or false.
 */
#include "restaurant-core/src/records/printing/print_outcome.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

// Printer and problem are written as null when absent, but unconfirmed is left out unless true.
TEST(PrintOutcomeJson, WritesUnconfirmedOnlyWhenTrue) {
  EXPECT_EQ(pos::write_json(print_outcome_json({.ok = true, .printer = "Bar"})),
            R"({"ok":true,"printer":"Bar","problem":null})");
  EXPECT_EQ(pos::write_json(print_outcome_json(PrintOutcome::not_printed(std::nullopt, "No bill printer"))),
            R"({"ok":false,"printer":null,"problem":"No bill printer"})");
  EXPECT_EQ(pos::write_json(print_outcome_json({.ok = true, .printer = "Bar", .unconfirmed = true})),
            R"({"ok":true,"printer":"Bar","problem":null,"unconfirmed":true})");
}

// The first outcome is written without unconfirmed, so the reader must take a missing key as false
// for the two to be equal.
TEST(PrintOutcomeJson, WrittenOutcomesReadBack) {
  for (const PrintOutcome& outcome : {PrintOutcome{.ok = true, .printer = "Bar"},
                                      PrintOutcome{.ok = false, .problem = "Paper out", .unconfirmed = true}}) {
    EXPECT_EQ(read_print_outcome(print_outcome_json(outcome)), outcome);
  }
}

// In an array only the last value, unconfirmed, may be left off. Printer and problem need a null
// to hold their places: [true,"Bar",null] is read, while [true,"Bar"] is refused below.
TEST(PrintOutcomeJson, ReadsStoredAnswers) {
  struct Case {
    const char* text;
    PrintOutcome outcome;
  };
  const Case cases[] = {
      {R"({"ok":true})", {.ok = true}},
      {R"({"ok":false,"problem":null,"unconfirmed":true,"other":{"x":1}})", {.ok = false, .unconfirmed = true}},
      {R"({"printer":"Bar","ok":false,"problem":"Paper out"})",
       {.ok = false, .printer = "Bar", .problem = "Paper out"}},
      {R"([true,"Bar",null])", {.ok = true, .printer = "Bar"}},
      {R"([false,null,"x",true])", {.ok = false, .problem = "x", .unconfirmed = true}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_print_outcome(json(c.text)), c.outcome) << c.text;
}

// Leniency ends at types and repeats: "yes" is not taken for true, and a second ok is refused
// rather than replacing the first. Keys match by exact case, so OK does not count as ok.
TEST(PrintOutcomeJson, RefusalsNameTheRecord) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"printer":"Bar"})", "missing field `ok`"},
      {R"({"OK":true})", "missing field `ok`"},
      {R"({"ok":true,"ok":false})", "duplicate field `ok`"},
      {R"({"ok":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"ok":true,"printer":5})", "invalid type: integer `5`, expected a string"},
      {R"("printed")", "invalid type: string \"printed\", expected struct PrintOutcome"},
      {R"([true,"Bar"])", "invalid length 2, expected struct PrintOutcome with 4 elements"},
      {R"([true,null,null,false,1])", "invalid length 5, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_print_outcome(json(c.text))), c.message) << c.text;
}

}  // namespace
}  // namespace restaurant
