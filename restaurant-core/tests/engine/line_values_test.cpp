/*
 * Checks an order line's total and whether a line belongs to a ticket, using plain in-memory
 * values that small helpers build from decimal text.
 */
#include "restaurant-core/src/engine/line_values.hpp"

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

TEST(LineTotal, RoundsEachPartToEvenAndAddsThemUnrounded) {
  Line plain = line("3", "1.115");
  EXPECT_EQ(line_total_with_modifiers(plain, 2), dec("3.34"));  // 3.345
  // A modifier's quantity stands alone and is not multiplied by the line's 3. Rounding only the
  // sum would give 3.345 + 0.505 + 0.250 = 4.10, so 4.09 proves that each part is rounded first.
  plain.modifiers = {modifier("1", "0.505"), modifier("2", "0.125")};
  // 3.34 + 0.50 (0.505) + 0.25 (0.250)
  EXPECT_EQ(line_total_with_modifiers(plain, 2)->to_string(), "4.09");
  // With no decimals, 0.5 is a tie and goes to the even 0, not to 1.
  EXPECT_EQ(line_total_with_modifiers(line("1", "0.5"), 0), dec("0"));
  EXPECT_EQ(line_total_with_modifiers(line("79228162514264337593543950335", "2"), 2).error(),
            pos::DecimalError::overflow);
}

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

}  // namespace
}  // namespace restaurant
