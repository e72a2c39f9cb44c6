/*
 * Checks how a ChargeGap is written and read. It has two written forms, stored_text with a fixed
 * key order and to_value with sorted keys, and read_charge_gap must accept both as well as a
 * positional array. The remaining cases settle which members may be absent and the exact message
 * for each refusal.
 */
#include "restaurant-core/src/records/bills/charge_gap.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

// The second line has no item name, so the null case runs through the tests that use this gap;
// 4.00 + 1.50 gives the 5.50.
ChargeGap two_line_gap() {
  return {{{"L1", "TEA", "Tea", "2", "4.00"}, {"L2", "X-9", std::nullopt, "1", "1.50"}}, "5.50", std::nullopt, "R-7"};
}

TEST(ChargeGap, StoredTextKeepsTableOrderAndTheValueSortsKeys) {
  // Fixed order puts lines first and lineId first within a line; the sorted form below starts both
  // levels with amount.
  EXPECT_EQ(two_line_gap().stored_text(),
            R"({"lines":[{"lineId":"L1","itemCode":"TEA","itemName":"Tea","qty":"2","amount":"4.00"},)"
            R"({"lineId":"L2","itemCode":"X-9","itemName":null,"qty":"1","amount":"1.50"}],)"
            R"("amount":"5.50","mergedInto":null,"receiptNo":"R-7"})");
  EXPECT_EQ(pos::write_json(two_line_gap().to_value()),
            R"({"amount":"5.50","lines":[{"amount":"4.00","itemCode":"TEA","itemName":"Tea","lineId":"L1","qty":"2"},)"
            R"({"amount":"1.50","itemCode":"X-9","itemName":null,"lineId":"L2","qty":"1"}],)"
            R"("mergedInto":null,"receiptNo":"R-7"})");
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((ChargeGap{{}, "0.00", std::nullopt, std::nullopt}.stored_text()),
            R"({"lines":[],"amount":"0.00","mergedInto":null,"receiptNo":null})");
}

TEST(ChargeGap, ReadsBackWhatItWrites) {
  // Between them the two gaps cover both states of the merge target and the receipt number, and
  // both a filled and an empty line list.
  for (const ChargeGap& gap : {two_line_gap(), ChargeGap{{}, "0.00", "ORD-2", std::nullopt}}) {
    const auto stored = read_charge_gap(json(gap.stored_text()));
    ASSERT_TRUE(stored) << failure_message(stored);
    EXPECT_EQ(*stored, gap);
    const auto value = read_charge_gap(gap.to_value());
    ASSERT_TRUE(value) << failure_message(value);
    EXPECT_EQ(*value, gap);
  }
}

TEST(ChargeGap, ReadsThePositionalForm) {
  const auto full = read_charge_gap(json(R"([[["L1","TEA","Tea","2","4.00"]],"4.00","ORD-2","R-7"])"));
  ASSERT_TRUE(full) << failure_message(full);
  EXPECT_EQ(*full, (ChargeGap{{{"L1", "TEA", "Tea", "2", "4.00"}}, "4.00", "ORD-2", "R-7"}));
  // The two trailing values may be left out of the array, but not the amount: two elements read,
  // one is refused, and the message still names all 4.
  const auto short_form = read_charge_gap(json(R"([[],"0.00"])"));
  ASSERT_TRUE(short_form) << failure_message(short_form);
  EXPECT_EQ(*short_form, (ChargeGap{{}, "0.00", std::nullopt, std::nullopt}));
  EXPECT_EQ(failure_message(read_charge_gap(json(R"([[]])"))),
            "invalid length 1, expected struct ChargeGap with 4 elements");
}

TEST(ChargeGap, ReaderNeedsLinesAmountsAndLineKeys) {
  // Keys may come in any order, the unknown "x" is passed over, and an absent itemName reads as no
  // name.
  const auto sparse =
      read_charge_gap(json(R"({"amount":"1","lines":[{"qty":"1","amount":"1","itemCode":"A","lineId":"L"}],"x":0})"));
  ASSERT_TRUE(sparse) << failure_message(sparse);
  EXPECT_EQ(*sparse, (ChargeGap{{{"L", "A", std::nullopt, "1", "1"}}, "1", std::nullopt, std::nullopt}));
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"lines":[]})", "missing field `amount`"},
      {R"({"amount":"1"})", "missing field `lines`"},
      {R"({"lines":[{"lineId":"L","qty":"1","amount":"1"}],"amount":"1"})", "missing field `itemCode`"},
      {R"({"lines":[{"lineId":"L","itemCode":"A","amount":"1"}],"amount":"1"})", "missing field `qty`"},
      {R"({"lines":{},"amount":"1"})", "invalid type: map, expected a sequence"},
      {R"({"lines":[],"amount":"1","amount":"2"})", "duplicate field `amount`"},
  };
  // A repeated key is refused instead of one value silently winning, as the row with amounts "1"
  // and "2" shows.
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_charge_gap(json(c.json))), c.message) << c.json;
}

}  // namespace
}  // namespace restaurant
