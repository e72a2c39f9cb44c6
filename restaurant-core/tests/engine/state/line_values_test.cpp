/*
 * Checks the values derived from an order's lines: the total with modifiers, membership in a
 * ticket, the lines that go on a bill, and the labels of modifiers. Small builders make lines and
 * modifiers from decimal text, so amounts are exact. Each test then sets only the fields its rule
 * looks at.
 */
#include "restaurant-core/src/engine/state/line_values.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

using pos::Decimal;

Decimal dec(const char* text) { return Decimal::parse(text).value(); }

Modifier modifier(const char* qty, const char* price) {
  Modifier out;
  out.qty = dec(qty);
  out.price_delta = dec(price);
  return out;
}

Line line(const char* qty, const char* rate) {
  Line out;
  out.line_id = "L1";
  out.qty = dec(qty);
  out.rate = dec(rate);
  return out;
}

// Halves go to the even digit, part by part: 3 * 1.115 = 3.345 becomes 3.34. Rounding only the sum
// would give 4.10 instead of 4.09 with the modifiers.
TEST(LineTotal, RoundsEachPartToEvenAndAddsThemUnrounded) {
  Line plain = line("3", "1.115");
  EXPECT_EQ(line_total_with_modifiers(plain, 2), dec("3.34"));  // 3.345
  plain.modifiers = {modifier("1", "0.505"), modifier("2", "0.125")};
  // 3.34 + 0.50 (0.505) + 0.25 (0.250)
  EXPECT_EQ(line_total_with_modifiers(plain, 2)->to_string(), "4.09");
  EXPECT_EQ(line_total_with_modifiers(line("1", "0.5"), 0), dec("0"));
  // The product is too large for a Decimal and comes back as an error, not as a cut-off value.
  EXPECT_EQ(line_total_with_modifiers(line("79228162514264337593543950335", "2"), 2).error(),
            pos::DecimalError::overflow);
}

// A line without a ticket doesn't match, nor does an id that differs only in case.
TEST(LineInKot, NeedsTheTicketsIdExactly) {
  Kot kot;
  kot.local_id = "K-1";
  Line sent = line("1", "1");
  EXPECT_FALSE(line_in_kot(kot, sent));
  sent.kot = "k-1";
  EXPECT_FALSE(line_in_kot(kot, sent));
  sent.kot = "K-1";
  EXPECT_TRUE(line_in_kot(kot, sent));
}

// Voided means status "cancelled" here. A negative quantity is kept; only zero is dropped, however
// it is written.
TEST(CollectBillLines, LeavesOutVoidedAndZeroQuantityLines) {
  std::vector<Line> lines = {line("1", "2"), line("0.000", "2"), line("2", "2"), line("-1", "2")};
  lines[0].line_id = "sent";
  lines[1].line_id = "zero";
  lines[2].line_id = "voided";
  lines[2].status = "cancelled";
  lines[3].line_id = "minus";
  std::vector<std::string> ids;
  for (const Line* kept : collect_bill_lines(lines)) ids.push_back(kept->line_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"sent", "minus"}));
  // The result points into the given vector, which must therefore outlive it and not be resized
  // meanwhile.
  EXPECT_EQ(collect_bill_lines(lines).front(), &lines[0]);
}

Modifier labelled(const char* qty, std::optional<std::string> name, std::optional<std::string> item_code = {}) {
  Modifier out = modifier(qty, "0");
  out.option = "Option";
  out.name = std::move(name);
  out.item_code = std::move(item_code);
  return out;
}

TEST(FreeModifierLabels, NameElseOptionWithTheQuantityUnlessOne) {
  const std::vector<Modifier> modifiers = {
      labelled("2", "Extra cheese"),        labelled("1.00", "Extra cheese"),  labelled("2.50", std::nullopt),
      labelled("1", "Fries", " FRIES-01 "), labelled("1", "Blank ref", "   "),
  };
  EXPECT_EQ(free_modifier_labels(modifiers),
            (std::vector<std::string>{"2 x Extra cheese", "Extra cheese", "2.5 x Option", "Blank ref"}));
  EXPECT_EQ(modifier_option_ref(modifiers[3]), "FRIES-01");
  EXPECT_EQ(modifier_option_ref(modifiers[4]), std::nullopt);
  EXPECT_EQ(modifier_option_ref(modifiers[0]), std::nullopt);
}

}  // namespace
}  // namespace restaurant
