/*
 * Feeds small JSON texts to the readers of payment lines, shift amounts and expense lines, and
 * compares the record read or the exact refusal text. Each record can come as an object with named
 * keys or as an array whose values stand in field order. Single-record readers are checked first,
 * and the list readers build on the same rules.
 */
#include "restaurant-core/src/records/inputs/inputs.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

// Pairs an input with the whole message expected for it, so a change of wording in a reader fails
// the test as surely as a change of rule.
struct Refusal {
  const char* json;
  const char* message;
};

// Objects may list their keys in any order and carry unknown ones such as tip, which are ignored.
// In the array form a missing third value and a null both give no reference. Amounts stay text, so
// "1.000" keeps its zeros.
TEST(PaymentLineReader, ReadsWithOrWithoutAReference) {
  struct Case {
    const char* json;
    PaymentLine expected;
  };
  const Case cases[] = {
      {R"({"modeOfPayment":"Cash","amount":"12.50"})", {"Cash", "12.50", std::nullopt}},
      {R"({"amount":"5","reference":"R-1","modeOfPayment":"Card","tip":1})", {"Card", "5", "R-1"}},
      {R"(["Cash","1.000"])", {"Cash", "1.000", std::nullopt}},
      {R"(["Card","2",null])", {"Card", "2", std::nullopt}},
      {R"(["Card","2","R"])", {"Card", "2", "R"}},
  };
  for (const Case& c : cases) {
    const auto line = read_payment_line(json(c.json));
    // Stops before the dereference below, since a refused line holds no value.
    ASSERT_TRUE(line) << c.json << ": " << failure_message(line);
    EXPECT_EQ(*line, c.expected) << c.json;
  }
}

// Keys match by exact case, so ModeOfPayment is an unknown key and modeOfPayment counts as
// missing. An array with a fourth value is refused even when that value is null.
TEST(PaymentLineReader, RefusesWithTheReadersTexts) {
  const Refusal cases[] = {
      {R"({"modeOfPayment":"Cash"})", "missing field `amount`"},
      {R"({"modeOfPayment":"Cash","amount":12.5})", "invalid type: floating point `12.5`, expected a string"},
      {R"({"modeOfPayment":"Cash","amount":"1","amount":"2"})", "duplicate field `amount`"},
      {R"({"ModeOfPayment":"Cash","amount":"1"})", "missing field `modeOfPayment`"},
      {R"(["Cash"])", "invalid length 1, expected struct PaymentLine with 3 elements"},
      {R"(["Cash","1",null,null])", "invalid length 4, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct PaymentLine"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(failure_message(read_payment_line(json(c.json))), c.message) << c.json;
  // The first line is good and the second lacks its amount. The list fails as a whole with the
  // line's own message, which gives no position.
  EXPECT_EQ(failure_message(read_payment_lines(json(R"([["Cash","1"],{"modeOfPayment":"Card"}])"))),
            "missing field `amount`");
}

// One list may mix both forms. Both fields are required here, so a one-value array is refused.
TEST(ShiftAmountReader, ReadsBothFormsAndRefusesShortRows) {
  const auto amounts = read_shift_amounts(json(R"([{"modeOfPayment":"Cash","amount":"100.00"},["Card","5"]])"));
  ASSERT_TRUE(amounts) << failure_message(amounts);
  EXPECT_EQ(*amounts, (std::vector<pos::ShiftAmount>{{"Cash", "100.00"}, {"Card", "5"}}));
  const Refusal cases[] = {
      {R"(["Cash"])", "invalid length 1, expected struct ShiftAmount with 2 elements"},
      {R"({"amount":"1"})", "missing field `modeOfPayment`"},
      {"null", "invalid type: null, expected struct ShiftAmount"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(failure_message(read_shift_amount(json(c.json))), c.message) << c.json;
  EXPECT_EQ(failure_message(read_shift_amounts(json("{}"))), "invalid type: map, expected a sequence");
}

// A missing description key reads as none, but in an array the amount stands behind the
// description, so a null must hold its place.
TEST(ExpenseLineReader, TheDescriptionMayRunOffOnlyAtTheEnd) {
  const auto line = read_expense_line_input(json(R"({"category":"Gas","amount":"3.5"})"));
  ASSERT_TRUE(line) << failure_message(line);
  EXPECT_EQ(*line, (ExpenseLineInput{"Gas", std::nullopt, "3.5"}));
  const auto positional = read_expense_line_input(json(R"(["Gas","Cylinder","3.5"])"));
  ASSERT_TRUE(positional) << failure_message(positional);
  EXPECT_EQ(*positional, (ExpenseLineInput{"Gas", "Cylinder", "3.5"}));
  // The length in the message is the position where a required value was missing. For ["Gas"] the
  // absent description is passed over and the amount at index 2 is not found, hence 2 and not 1;
  // [] already fails at index 0.
  const Refusal cases[] = {
      {R"(["Gas"])", "invalid length 2, expected struct ExpenseLineInput with 3 elements"},
      {R"(["Gas",null])", "invalid length 2, expected struct ExpenseLineInput with 3 elements"},
      {"[]", "invalid length 0, expected struct ExpenseLineInput with 3 elements"},
      {R"({"category":"Gas","description":1,"amount":"1"})", "invalid type: integer `1`, expected a string"},
      {R"(true)", "invalid type: boolean `true`, expected struct ExpenseLineInput"},
  };
  for (const Refusal& c : cases) {
    EXPECT_EQ(failure_message(read_expense_line_input(json(c.json))), c.message) << c.json;
  }
}

}  // namespace
}  // namespace restaurant
