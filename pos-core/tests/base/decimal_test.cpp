/*
 * Holds Decimal to exact results for parsing, formatting, rounding, arithmetic and comparison.
 * Most tests walk a table whose operands are text: the case is turned into Decimals, one operation
 * runs, and show flattens the value or the error into a string to compare. Because that string
 * keeps trailing zeros, a result with the right value at the wrong scale fails too. The last tests
 * draw seeded random input instead and check it against a second route to the answer: a round trip
 * through text, 128-bit integer arithmetic, or div followed by round_dp.
 */
#include "pos-core/src/base/decimal.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

// The largest coefficient a Decimal holds, 29 digits long. The same digits with the point after
// the first, 7.9228162514264337593543950335, are the largest value at scale 28, so both forms
// recur as limits in the tables.
constexpr const char* kMax = "79228162514264337593543950335";  // 2^96 - 1

using testing::dec;

// Flattens a result so that one string comparison covers value, scale, sign and error. Decimal's
// own == ignores scale, so it would let 2.5 pass for 2.50.
std::string show(const std::expected<Decimal, DecimalError>& result) {
  if (!result) {
    switch (result.error()) {
      case DecimalError::invalid: return "invalid";
      case DecimalError::overflow: return "overflow";
      case DecimalError::division_by_zero: return "division_by_zero";
    }
  }
  // A zero must never carry a sign, whatever produced it.
  if (result->is_zero() && result->is_negative()) return "negative zero";
  return result->to_string();
}

// The text is a std::string rather than a C string because one ParsePlain case carries an embedded
// NUL, which a bare pointer would cut off.
struct TextCase {
  std::string text;
  std::string expected;  // the value as held, or the error
};

TEST(Decimal, ParsePlain) {
  const TextCase cases[] = {
      {"0", "0"},
      {"12.50", "12.50"},
      {"-0.05", "-0.05"},
      {"+3", "3"},
      {"5.", "5"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"-0", "0"},
      {"-0.000", "0.000"},
      {"007.10", "7.10"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {kMax, kMax},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
      {"00000000000000000000000000000000000001", "1"},
      {"79228162514264337593543950336", "overflow"},
      {"79228162514264337593543950335.0", "overflow"},
      {"100000000000000000000000000000", "overflow"},
      {"0.00000000000000000000000000001", "invalid"},                       // 29 decimals
      {"1.00000000000000000000000000000", "invalid"},                       // 29 decimals, even as zeros
      {"12.0999999999999996447286321199499070644378662109375", "invalid"},  // typed text never rounds
      {"7.9228162514264337593543950336", "overflow"},
      {"", "invalid"},
      {".", "invalid"},
      {"+", "invalid"},
      {"-.", "invalid"},
      {"1.2.3", "invalid"},
      {"1e3", "invalid"},
      {" 1", "invalid"},
      {"1 ", "invalid"},
      {"--1", "invalid"},
      {"+-1", "invalid"},
      {"1-", "invalid"},
      {"1,5", "invalid"},
      {"0x10", "invalid"},
      {std::string("1\0", 2), "invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(Decimal::parse(c.text)), c.expected) << c.text;
  }
}

// The exponent is mandatory here, so a bare 12 is invalid. The scale is the decimals written less
// the exponent: -2.50e1 has 2 - 1 = 1 and reads -25.0, while 1.5e3 would have -2, so its
// coefficient is multiplied by 100 and the scale stays 0. Exponents too long for an integer type
// must still end as overflow or invalid and not wrap. A zero is held to 28 places, however small
// its exponent.
TEST(Decimal, ParseScientific) {
  const TextCase cases[] = {
      {"1.5e3", "1500"},
      {"1e-7", "0.0000001"},
      {"12E+2", "1200"},
      {"-2.50e1", "-25.0"},
      {"1.50e0", "1.50"},
      {"5.e1", "50"},
      {".5e1", "5"},
      {"1e+21", "1000000000000000000000"},
      {"1e-28", "0.0000000000000000000000000001"},
      {"1e-29", "invalid"},
      {"10e-29", "0.0000000000000000000000000001"},
      // Trailing mantissa zeros are given up only as far as 28 places and 96 bits need.
      {"1.000e-28", "0.0000000000000000000000000001"},
      {"1.0100e-26", "0.0000000000000000000000000101"},
      {"1.0011e-26", "invalid"},
      {"7.9228162514264337593543950335e28", kMax},
      {"7.9228162514264337593543950336e28", "overflow"},
      {"1e29", "overflow"},
      {"792281625142643375935439503350e-1", kMax},
      {"7922816251426433759354395033.50e0", "7922816251426433759354395033.5"},
      {"7922816251426433759354395033.51e0", "overflow"},
      {"1e999999999999999999999999", "overflow"},
      {"1e-999999999999999999999999", "invalid"},
      {"0e-50", "0.0000000000000000000000000000"},
      {"-0e5", "0"},
      {"0.00e1", "0.0"},
      {"12", "invalid"},
      {"e3", "invalid"},
      {".e3", "invalid"},
      {"1e", "invalid"},
      {"1e+", "invalid"},
      {"1e+-3", "invalid"},
      {"1e3.0", "invalid"},
      {"1e3e3", "invalid"},
      {"1 e3", "invalid"},
      {"1e 3", "invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(Decimal::parse_scientific(c.text)), c.expected) << c.text;
  }
}

// Takes text with or without an exponent and rounds the fraction half to even, to the most places
// that 28 decimals and 96 bits allow. 2.5e-28 is a tie and goes down to 2e-28, while 2.51e-28 goes
// up to 3e-28. Only decimals are given up, never whole digits: 79228162514264337593543950335.5 is
// a tie on an odd digit, rounds up to 2^96 and overflows.
TEST(Decimal, ParseRoundingPlacesRoundsWhatTheOtherFormsRefuse) {
  const TextCase cases[] = {
      {"2.220446049250313e-16", "0.0000000000000002220446049250"},
      {"-1.1368683772161603e-13", "-0.0000000000001136868377216160"},
      {"0.12345678901234567890123456789", "0.1234567890123456789012345679"},
      {"1.5e-28", "0.0000000000000000000000000002"},
      {"2.5e-28", "0.0000000000000000000000000002"},
      {"2.51e-28", "0.0000000000000000000000000003"},
      {"5e-29", "0.0000000000000000000000000000"},
      {"5.000001e-29", "0.0000000000000000000000000001"},
      {"-4e-40", "0.0000000000000000000000000000"},
      {"1e-999999999999999999999999", "0.0000000000000000000000000000"},
      {"1.0011e-26", "0.0000000000000000000000000100"},
      // A double's full binary expansion keeps the most places that fit 96 bits.
      {"12.0999999999999996447286321199499070644378662109375", "12.099999999999999644728632120"},
      {"-12.0999999999999996447286321199499070644378662109375", "-12.099999999999999644728632120"},
      {"0.3000000000000000166533453693773481063544750213623046875", "0.3000000000000000166533453694"},
      {"1.2099999999999999644728632119949907064437866210937500e1", "12.099999999999999644728632120"},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
      {"7.9228162514264337593543950336", "7.922816251426433759354395034"},
      {"79228162514264337593543950335.49", "79228162514264337593543950335"},
      {"79228162514264337593543950335.5", "overflow"},
      {"123456789012345678901234567.890123", "123456789012345678901234567.89"},
      {"12.50", "12.50"},
      {"1.5e3", "1500"},
      {"7.92281625142643375935439503355e28", "overflow"},
      {"1e29", "overflow"},
      {"1,5", "invalid"},
      {"", "invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(Decimal::parse_rounding_places(c.text)), c.expected) << c.text;
  }
}

// The value taken is the short decimal text of the double, not its binary expansion: 0.1 gives
// 0.1, and 0.1 + 0.2 gives 0.30000000000000004. Nothing is rounded to fit, so 1e-30 is invalid
// rather than zero. NaN and both infinities are invalid as well.
TEST(Decimal, FromDouble) {
  const struct {
    double value;
    std::string expected;
  } cases[] = {
      {0.1, "0.1"},
      {5.0, "5"},
      {-2.25, "-2.25"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {1.25e-20, "0.0000000000000000000125"},
      {1e-30, "invalid"},
      {1e30, "overflow"},
      {std::numeric_limits<double>::quiet_NaN(), "invalid"},
      {std::numeric_limits<double>::infinity(), "invalid"},
      {-std::numeric_limits<double>::infinity(), "invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(Decimal::from_double(c.value)), c.expected) << c.value;
  }
}

TEST(Decimal, ConstructionAndParts) {
  EXPECT_EQ(Decimal().to_string(), "0");
  EXPECT_EQ(Decimal::from_int(-42).to_string(), "-42");
  // The magnitude of the smallest int64 is 2^63, which has no positive int64, so negating it in 64
  // bits would overflow.
  EXPECT_EQ(Decimal::from_int(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
  EXPECT_EQ(show(Decimal::from_minor_units(1234, 2)), "12.34");
  EXPECT_EQ(show(Decimal::from_minor_units(1234, 3)), "1.234");
  EXPECT_EQ(show(Decimal::from_minor_units(-5, 2)), "-0.05");
  EXPECT_EQ(show(Decimal::from_minor_units(0, 2)), "0.00");
  // The smallest int64 again, now at the largest scale: 19 digits behind nine padding zeros make
  // up the 28 places.
  EXPECT_EQ(show(Decimal::from_minor_units(std::numeric_limits<std::int64_t>::min(), 28)),
            "-0.0000000009223372036854775808");
  EXPECT_EQ(show(Decimal::from_minor_units(1, 29)), "invalid");

  // Trailing zeros are part of the held value: four decimals give scale 4 and coefficient 1234500,
  // not 12345 at scale 2. The sign is kept apart from coefficient and joined to it only by
  // signed_coefficient.
  const Decimal d = dec("-123.4500");
  EXPECT_EQ(d.scale(), 4u);
  EXPECT_TRUE(d.is_negative());
  EXPECT_FALSE(d.is_zero());
  EXPECT_TRUE(d.coefficient() == 1234500);
  EXPECT_TRUE(d.signed_coefficient() == -1234500);
  EXPECT_TRUE(dec(kMax).coefficient() == (uint128{1} << 96) - 1);
  EXPECT_TRUE(dec("-79228162514264337593543950335").signed_coefficient() ==
              -static_cast<int128>((uint128{1} << 96) - 1));

  EXPECT_EQ(dec("-1.50").negated().to_string(), "1.50");
  EXPECT_EQ(dec("-1.50").abs().to_string(), "1.50");
  // Flipping the sign of a zero has to leave it unsigned, or it would print as a negative zero.
  EXPECT_FALSE(dec("0.00").negated().is_negative());
}

// Three texts of one value: to_string keeps the scale as held, to_normalized_string drops trailing
// fraction zeros, and to_fixed_string pads or rounds to the places asked. Padding happens in the
// text alone, so neither 28 places nor 96 bits limits it: 0.5 can be written with 30 decimals, and
// the largest coefficient gains .00 although rescaling it to one place overflows.
TEST(Decimal, TextForms) {
  const struct {
    const char* value;
    std::uint32_t places;
    const char* normalized;
    const char* fixed;
  } cases[] = {
      {"12.50", 2, "12.5", "12.50"},
      {"100", 2, "100", "100.00"},
      {"100.000", 0, "100", "100"},
      {"0.00", 2, "0", "0.00"},
      {"-0.05", 1, "-0.05", "0.0"},  // ties to even, and the zero loses its sign
      {"-0.004", 2, "-0.004", "0.00"},
      {"-0.006", 2, "-0.006", "-0.01"},
      {"2.345", 2, "2.345", "2.34"},
      {"2.355", 2, "2.355", "2.36"},
      {"1234.5", 0, "1234.5", "1234"},
      {"1235.5", 0, "1235.5", "1236"},
      {"0.5", 30, "0.5", "0.500000000000000000000000000000"},
      {kMax, 2, kMax, "79228162514264337593543950335.00"},
      {"7.9228162514264337593543950335", 28, "7.9228162514264337593543950335", "7.9228162514264337593543950335"},
      {"0.1000000000000000000000000000", 28, "0.1", "0.1000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    const Decimal d = dec(c.value);
    EXPECT_EQ(d.to_string(), c.value);
    EXPECT_EQ(d.to_normalized_string(), c.normalized) << c.value;
    EXPECT_EQ(d.to_fixed_string(c.places), c.fixed) << c.value << " at " << c.places;
  }
}

// Every run of trailing zeros a scale allows goes, above 64 bits and below:
// the normalised text is the held one with its fraction's trailing zeros and
// a bare point dropped.
TEST(Decimal, NormalizedDropsEveryTrailingZeroTheScaleHolds) {
  // None of these digit strings ends in zero, so the length of the zero run is set by the loop
  // below alone.
  for (const std::string digits : {"7", "-35", "1234567890123456789", "-792281625142643375"}) {
    const bool negative = digits.front() == '-';
    const std::string magnitude = negative ? digits.substr(1) : digits;
    // Stopping at 28 digits keeps each coefficient under 10^28, below the 96-bit limit of about
    // 7.9 x 10^28, and each scale within 28, so every text built here can be parsed.
    for (std::size_t zeros = 0; magnitude.size() + zeros <= 28; ++zeros) {
      const std::string coefficient = magnitude + std::string(zeros, '0');
      // The scale runs up to the full digit count, where no whole digits remain and a 0 must be
      // written before the point. With digits 7, two zeros and scale 2, the text is 7.00 and the
      // expected text 7; with scale 3 it is 0.700 and becomes 0.7.
      for (std::size_t scale = 0; scale <= coefficient.size(); ++scale) {
        const std::size_t whole = coefficient.size() - scale;
        std::string text = negative ? "-" : "";
        text.append(whole == 0 ? std::string_view("0") : std::string_view(coefficient).substr(0, whole));
        if (scale > 0) text.append(".").append(std::string_view(coefficient).substr(whole));
        std::string expected = text;
        // Only a fraction may lose zeros. Without this check 700 at scale 0 would be cut to 7.
        // With a point present the search for a non-zero character stops at the point at the
        // latest, so whole zeros stay: 70.0 becomes 70. and then 70.
        if (scale > 0) {
          expected.erase(expected.find_last_not_of('0') + 1);
          if (expected.back() == '.') expected.pop_back();
        }
        const Decimal normalized = dec(text).normalized();
        EXPECT_EQ(normalized.to_string(), expected) << text;
        // Normalizing may change the scale but not the value, and == compares by value.
        EXPECT_EQ(normalized, dec(text)) << text;
      }
    }
  }
}

// One input with the expected results of both round_dp and trunc_dp, so a row shows where the two
// part.
struct RoundCase {
  const char* value;
  std::uint32_t places;
  const char* rounded;
  const char* truncated;
};

// round_dp goes to the nearest with ties to even, and trunc_dp cuts towards zero, so -2.355 at two
// places gives -2.36 and -2.35. Neither pads: 12.5 at 40 places stays 12.5, and a place count
// above 28 is no error. A result that becomes zero loses its sign but keeps its places. The last
// row has coefficient 2^64 - 1, the edge of 64-bit arithmetic.
TEST(Decimal, RoundAndTruncate) {
  const RoundCase cases[] = {
      {"2.345", 2, "2.34", "2.34"},
      {"2.355", 2, "2.36", "2.35"},
      {"-2.345", 2, "-2.34", "-2.34"},
      {"-2.355", 2, "-2.36", "-2.35"},
      {"2.3451", 2, "2.35", "2.34"},
      {"0.5", 0, "0", "0"},
      {"1.5", 0, "2", "1"},
      {"2.5", 0, "2", "2"},
      {"-2.5", 0, "-2", "-2"},
      {"-0.5", 0, "0", "0"},
      {"-0.005", 2, "0.00", "0.00"},
      {"-0.0051", 2, "-0.01", "0.00"},
      {"9.995", 2, "10.00", "9.99"},
      {"12.5", 2, "12.5", "12.5"},  // already within places: unchanged
      {"12.5", 40, "12.5", "12.5"},
      {"12.500", 1, "12.5", "12.5"},
      {"7.9228162514264337593543950335", 0, "8", "7"},
      {"7.9228162514264337593543950335", 27, "7.922816251426433759354395034", "7.922816251426433759354395033"},
      {"0.0000000000000000000000000005", 27, "0.000000000000000000000000000", "0.000000000000000000000000000"},
      {"0.0000000000000000000000000015", 27, "0.000000000000000000000000002", "0.000000000000000000000000001"},
      {"1844674407370955161.5", 0, "1844674407370955162", "1844674407370955161"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(dec(c.value).round_dp(c.places)), c.rounded) << c.value << " at " << c.places;
    EXPECT_EQ(show(dec(c.value).trunc_dp(c.places)), c.truncated) << c.value << " at " << c.places;
  }
}

// Unlike round_dp, rescale ends at exactly the scale asked, padding with zeros or rounding half to
// even. Padding multiplies the coefficient and so can overflow: 7.922816251426433759354395034 at
// 28 places would need 79228162514264337593543950340, just past the limit. A scale of 29 is
// refused as invalid before size matters.
TEST(Decimal, Rescale) {
  const struct {
    const char* value;
    std::uint32_t scale;
    const char* expected;
  } cases[] = {
      {"12.5", 3, "12.500"},
      {"12.345", 2, "12.34"},
      {"-0.005", 2, "0.00"},
      {"12", 0, "12"},
      {"1", 28, "1.0000000000000000000000000000"},
      {"7.9228162514264337593543950335", 28, "7.9228162514264337593543950335"},
      {"7.922816251426433759354395034", 28, "overflow"},
      {kMax, 1, "overflow"},
      {"1", 29, "invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(dec(c.value).rescale(c.scale)), c.expected) << c.value << " to " << c.scale;
  }
}

// A row shared by the add, subtract, multiply and divide tables; op picks the method in apply.
struct ArithmeticCase {
  const char* a;
  char op;
  const char* b;
  const char* expected;
};

// An op other than +, - or * divides, so a new operator needs a case of its own here.
std::expected<Decimal, DecimalError> apply(const ArithmeticCase& c) {
  const Decimal a = dec(c.a);
  const Decimal b = dec(c.b);
  switch (c.op) {
    case '+': return a.add(b);
    case '-': return a.sub(b);
    case '*': return a.mul(b);
    default: return a.div(b);
  }
}

// A sum takes the larger of the two scales, even when it cancels to zero: -1.5 + 1.5 is 0.0. When
// the coefficient passes 96 bits, decimals are dropped from the exact sum. For
// 7922816251426433759354395033.5 + 0.05 the exact fraction is .55; one place would round to .6 and
// coefficient 2^96, which does not fit, so the result is the whole number ending in 034.
TEST(Decimal, AddAndSubtract) {
  const ArithmeticCase cases[] = {
      {"1.10", '+', "2.205", "3.305"},
      {"1.5", '+', "1.50", "3.00"},
      {"-1.5", '+', "1.5", "0.0"},
      {"1.5", '-', "1.50", "0.00"},
      {"0.1", '-', "0.35", "-0.25"},
      {"-0.1", '-', "-0.35", "0.25"},
      {"-2", '-', "3.000", "-5.000"},
      {"0.0000000000000000000000000001", '+', "1", "1.0000000000000000000000000001"},
      {kMax, '-', kMax, "0"},
      {kMax, '+', "0.4", kMax},
      // Past 96 bits the scale gives way, rounding once and ties to even.
      {kMax, '-', "0.5", "79228162514264337593543950334"},
      {"7922816251426433759354395033.5", '+', "0.1", "7922816251426433759354395034"},
      {"7922816251426433759354395033.5", '+', "0.05", "7922816251426433759354395034"},
      {"1", '+', "7.9228162514264337593543950335", "8.922816251426433759354395034"},
      {"0.5", '+', "7922816251426433759354395033.5", "7922816251426433759354395034"},
      {"0.0000000000000000000000000001", '+', "7922816251426433759354395033", "7922816251426433759354395033.0"},
      // ... and when rounding carries past 2^96 at scale 0 there is nowhere to go.
      {kMax, '+', "0.5", "overflow"},
      {kMax, '+', "1", "overflow"},
      {"-79228162514264337593543950335", '-', "1", "overflow"},
      {"-79228162514264337593543950335", '+', "1", "-79228162514264337593543950334"},
      {kMax, '+', "-79228162514264337593543950335", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(apply(c)), c.expected) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

// The scale of a product is the sum of both scales, so 1.5 * 1.50 is 2.250, and it gives way only
// past 28 places or 96 bits. 1.1447 * 692130361791424282288319650 is exactly
// 792281625142643375935439503.355. At two places that is a tie rounding up to coefficient 2^96, so
// it is rounded again from the exact product to one place, giving .4.
TEST(Decimal, Multiply) {
  const ArithmeticCase cases[] = {
      {"12.345", '*', "3.5", "43.2075"},
      {"1.5", '*', "1.50", "2.250"},
      {"0.1", '*', "0.2", "0.02"},
      {"-0.5", '*', "0", "0.0"},
      {"-2", '*', "-3.0", "6.0"},
      {"-2", '*', "3.0", "-6.0"},
      {"18446744073709551616", '*', "2", "36893488147419103232"},
      {"1.0000000000000000000000000001", '*', "1.0000000000000000000000000001", "1.0000000000000000000000000002"},
      // Past scale 28 the product is rounded once: 1.46e-28 is 1e-28, not 2e-28.
      {"0.000000000000146", '*', "0.000000000000001", "0.0000000000000000000000000001"},
      {"0.000000000000015", '*', "0.00000000000001", "0.0000000000000000000000000002"},
      {"0.000000000000005", '*', "0.00000000000001", "0.0000000000000000000000000000"},
      {"-0.00000000000001", '*', "0.000000000000001", "0.0000000000000000000000000000"},
      // Past 96 bits, with the tie to even that rounds up into 2^96 redone one digit shorter.
      {kMax, '*', "0.5", "39614081257132168796771975168"},
      {kMax, '*', "1.0", kMax},
      {"1.1447", '*', "692130361791424282288319650", "792281625142643375935439503.4"},
      {"7.9228162514264337593543950335", '*', "7.9228162514264337593543950335", "62.771017353866807638357894230"},
      {kMax, '*', "10", "overflow"},
      {kMax, '*', kMax, "overflow"},
      {"-79228162514264337593543950335", '*', "1.5", "overflow"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(apply(c)), c.expected) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

// A quotient comes back without trailing fraction zeros, so 12.50 / 2.5 is 5 and a result that
// rounds to nothing is a plain 0. A fraction is carried to at most 28 significant digits and 28
// places: 7922816251426433759354395033.5 / 1 rounds to a whole number although the dividend itself
// holds 29 digits. A zero divisor is reported as such even under a zero dividend.
TEST(Decimal, Divide) {
  const ArithmeticCase cases[] = {
      {"10", '/', "4", "2.5"},
      {"1", '/', "3", "0.3333333333333333333333333333"},
      {"2", '/', "3", "0.6666666666666666666666666667"},
      {"10", '/', "2", "5"},
      {"12.50", '/', "2.5", "5"},
      {"10", '/', "3", "3.333333333333333333333333333"},
      {"1", '/', "7", "0.1428571428571428571428571429"},
      {"1", '/', "0.3", "3.333333333333333333333333333"},
      {"-1", '/', "3", "-0.3333333333333333333333333333"},
      {"1", '/', "-8", "-0.125"},
      {"-6", '/', "-3", "2"},
      {"0.001", '/', "3", "0.0003333333333333333333333333"},
      {"0", '/', "5.5", "0"},
      {"-0", '/', "-5.5", "0"},
      {kMax, '/', "1", kMax},
      {kMax, '/', "-1.0", "-79228162514264337593543950335"},
      {"7.9228162514264337593543950335", '/', "0.0000000000000000000000000001", kMax},
      {"2", '/', "0.0000000000000000000000000001", "20000000000000000000000000000"},
      {"7922816251426433759354395033.5", '/', "1", "7922816251426433759354395034"},
      {"20000000000000000000000000000", '/', "20000000000000000000000000001", "1"},
      {"0.0000000000000000000000000015", '/', "10", "0.0000000000000000000000000002"},
      {"0.0000000000000000000000000005", '/', "10", "0"},
      {"-0.0000000000000000000000000001", '/', "3", "0"},
      {"1", '/', kMax, "0"},
      {"1", '/', "7922816251426433759354395033.5", "0.0000000000000000000000000001"},
      {kMax, '/', "0.1", "overflow"},
      {kMax, '/', "0.5", "overflow"},
      {"100", '/', "0.0000000000000000000000000001", "overflow"},
      {"1", '/', "0", "division_by_zero"},
      {"0", '/', "0.00", "division_by_zero"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(apply(c)), c.expected) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

// Values at different scales must be ordered as numbers, not by their coefficients: the largest
// coefficient at scale 0 and at scale 28 has the same digits but differs by 10^28. Bringing that
// pair to one scale takes about 189 bits, more than a 128-bit integer has.
TEST(Decimal, ComparesByValueAcrossScales) {
  const struct {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  } cases[] = {
      {"1.0", "1.00", std::strong_ordering::equal},
      {"-0.00", "0", std::strong_ordering::equal},
      {"1.01", "1.1", std::strong_ordering::less},
      {"-1.01", "-1.1", std::strong_ordering::greater},
      {"-0.0000000000000000000000000001", "0", std::strong_ordering::less},
      {"2", "-3", std::strong_ordering::greater},
      {kMax, "0.0000000000000000000000000001", std::strong_ordering::greater},
      {kMax, "7.9228162514264337593543950335", std::strong_ordering::greater},
      {"-79228162514264337593543950335", "-7.9228162514264337593543950335", std::strong_ordering::less},
      {"7922816251426433759354395033", "7922816251426433759354395033.0", std::strong_ordering::equal},
      {"7922816251426433759354395033.5", "7922816251426433759354395033.4", std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    const Decimal a = dec(c.a);
    const Decimal b = dec(c.b);
    EXPECT_EQ(a <=> b, c.expected) << c.a << " <=> " << c.b;
    // 0 <=> x reverses an ordering, turning less into greater and leaving equal alone, so one row
    // also checks the swapped operands.
    EXPECT_EQ(b <=> a, 0 <=> c.expected) << c.b << " <=> " << c.a;
    EXPECT_EQ(a == b, c.expected == 0) << c.a << " == " << c.b;
  }
}

// Random text, mostly near-numerals, must give a value or an error, and every
// value must survive its own text form unchanged.
TEST(Decimal, ParsersSurviveRandomText) {
  // A fixed seed repeats the same texts on every run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937_64 random(0x5eed1234);
  constexpr std::string_view kAlphabet = "0123456789+-.eE";
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);

  // The assertions return from this lambda only, so after a failure the loop carries on with the
  // next text.
  const auto check_round_trip = [](const Decimal& value, const std::string& text) {
    ASSERT_FALSE(value.is_zero() && value.is_negative()) << text;
    const std::string written = value.to_string();
    const auto reread = Decimal::parse(written);
    ASSERT_TRUE(reread.has_value()) << text << " -> " << written;
    ASSERT_EQ(*reread, value) << text;
    // Checked apart from the value because == treats 1.0 and 1.00 as equal.
    ASSERT_EQ(reread->scale(), value.scale()) << text;
    ASSERT_EQ(reread->to_string(), written) << text;
  };

  int accepted = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text(static_cast<std::size_t>(length(random)), '\0');
    // Every fourth text is made of arbitrary bytes, NUL and values above 127 included. The rest
    // draw on the characters of numerals, since purely random bytes would seldom get past the
    // first check.
    for (char& c : text) c = i % 4 == 0 ? static_cast<char>(byte(random)) : kAlphabet[pick(random)];
    // Plain text that was accepted holds no exponent, so adding e0 below gives a numeral with
    // exactly one.
    if (const auto plain = Decimal::parse(text)) {
      ++accepted;
      check_round_trip(*plain, text);
      // The same numeral with a zero exponent is the same value at the same scale.
      const auto scientific = Decimal::parse_scientific(text + "e0");
      ASSERT_TRUE(scientific.has_value()) << text;
      ASSERT_EQ(scientific->to_string(), plain->to_string()) << text;
    }
    if (const auto scientific = Decimal::parse_scientific(text)) {
      ++accepted;
      check_round_trip(*scientific, text);
    }
  }
  // Without this floor the test would also pass if the parsers refused every text.
  EXPECT_GT(accepted, 1000);
}

// Sums and comparisons of coefficients within 64 bits, a few places apart,
// against the exact figures aligned in 128 bits: the sum at the larger scale,
// or, where that passes 96 bits, the fewest places rounded away.
TEST(Decimal, SmallCoefficientsAddAndCompareExactly) {
  // 2^64 - 1 and a few places apart.
  const ArithmeticCase rounded[] = {
      {"18446744073709551615", '+', "0.0000000000000000001", "18446744073709551615.000000000"},
      {"18446744073709551615", '-', "0.0000000000000000001", "18446744073709551615.000000000"},
      {"18446744073709551615", '+', "0.5000000000000000000", "18446744073709551615.500000000"},
      {"-18446744073709551615", '-', "0.0000000000000000005", "-18446744073709551615.000000000"},
      {"1844674407370955161.5", '+', "0.0000000000000000000000000015", "1844674407370955161.5000000000"},
  };
  // 2^64 - 1 has 20 digits, so nine decimals are the most that fit: the coefficient is then about
  // 1.8 x 10^28, under the limit of 7.9 x 10^28, and a tenth decimal would pass it.
  for (const auto& c : rounded) EXPECT_EQ(show(apply(c)), c.expected) << c.a << ' ' << c.op << ' ' << c.b;

  std::mt19937_64 random(6210);
  const auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
  };
  // Upper bounds for the coefficients, from one digit to all 64 bits, so that short and long
  // operands meet in one sum.
  const std::uint64_t sizes[] = {9, 99'999, 999'999'999'999, ~std::uint64_t{0}};
  // Writes the reference's integers as text without using Decimal's own formatting. Digits are
  // pushed lowest first and reversed at the end, and the loop runs through place == scale so that
  // a digit always stands before the point: 5 at scale 2 pushes 5, 0, the point and 0, which reads
  // 0.05.
  const auto text = [](uint128 magnitude, bool negative, std::uint32_t scale) {
    std::string reversed;
    for (std::uint32_t place = 0; magnitude != 0 || place <= scale; ++place) {
      if (place == scale && scale > 0) reversed.push_back('.');
      reversed.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
      magnitude /= 10;
    }
    if (negative) reversed.push_back('-');
    return std::string(reversed.rbegin(), reversed.rend());
  };
  int checked = 0;
  for (int k = 0; k < 200'000; ++k) {
    const std::uint64_t ca = pick(0, sizes[pick(0, 3)]);
    const std::uint64_t cb = pick(0, sizes[pick(0, 3)]);
    const auto sa = static_cast<std::uint32_t>(pick(0, 28));
    // About a quarter of the pairs share a scale; in the others b has up to 21 more places, capped
    // at 28. So sb is never below sa.
    const auto sb = pick(0, 3) == 0 ? sa : static_cast<std::uint32_t>(std::min<std::uint64_t>(28, sa + pick(0, 21)));
    const bool na = pick(0, 1) == 1;
    const bool nb = pick(0, 1) == 1;
    const Decimal a = dec(text(ca, na, sa));
    const Decimal b = dec(text(cb, nb, sb));
    const std::uint32_t scale = std::max(sa, sb);
    uint128 pa = 1;
    uint128 pb = 1;
    for (std::uint32_t i = sa; i < scale; ++i) pa *= 10;
    for (std::uint32_t i = sb; i < scale; ++i) pb *= 10;
    const std::string where = a.to_string() + " , " + b.to_string();
    // Past 10^38 an aligned coefficient does not fit the reference's 128 bits.
    if (scale - std::min(sa, sb) > 19) continue;
    // As sb is at least sa, pb stays 1 and only ca is scaled up. With a gap of at most 19 places x
    // stays below about 1.85 x 10^38, and 2^128 is about 3.4 x 10^38, so neither x nor the sum x +
    // y can wrap.
    const uint128 x = ca * pa;
    const uint128 y = cb * pb;
    // A zero carries no sign.
    const auto order = [](uint128 u, bool nu, uint128 v, bool nv) {
      nu = nu && u != 0;
      nv = nv && v != 0;
      if (nu != nv) return nu ? std::strong_ordering::less : std::strong_ordering::greater;
      // Of two negative numbers the one with the larger magnitude is the smaller, hence the
      // swapped operands.
      return nu ? v <=> u : u <=> v;
    };
    ASSERT_EQ(a <=> b, order(x, na, y, nb)) << where;
    ASSERT_EQ(a == b, x == y && (na == nb || x == 0)) << where;
    for (const bool minus : {false, true}) {
      // Subtraction is checked as adding b with its sign flipped, so one reference serves both.
      const bool nb_used = minus ? !nb : nb;
      // Like signs add their magnitudes. Unlike signs take the smaller from the larger, which
      // keeps the unsigned difference from wrapping, and the result has the sign of the larger.
      const uint128 magnitude = na == nb_used ? x + y : (x >= y ? x - y : y - x);
      const bool negative = na == nb_used ? na : (x >= y ? na : nb_used);
      // The fewest places dropped, rounding ties to even, for the sum to fit.
      std::string expected = "overflow";
      // Each attempt starts again from the exact magnitude, so digits are never rounded twice. The
      // loop always finds a fit, because two values of at most 2^64 - 1 have a whole part far
      // below 2^96.
      for (std::uint32_t drop = 0; drop <= scale; ++drop) {
        uint128 unit = 1;
        for (std::uint32_t i = 0; i < drop; ++i) unit *= 10;
        uint128 kept = magnitude / unit;
        const uint128 rest = magnitude % unit;
        // Comparing rest with unit - rest tells which side of half it lies on: with unit 100, a
        // rest of 50 is the tie and rounds up only if kept is odd.
        if (drop > 0 && (rest > unit - rest || (rest == unit - rest && kept % 2 == 1))) ++kept;
        // Tested after rounding, since rounding up may itself reach 2^96 and force one more digit
        // to go.
        if (kept <= (uint128{1} << 96) - 1) {
          expected = text(kept, negative && kept != 0, scale - drop);
          break;
        }
      }
      const auto got = minus ? a.sub(b) : a.add(b);
      ASSERT_EQ(show(got), expected) << where << (minus ? " -" : " +");
      ++checked;
    }
  }
  // Each pair gives two checks, 400,000 at most. The floor shows that the skipped wide gaps have
  // not emptied the test.
  EXPECT_GT(checked, 300'000);
}

// Seeded random quotients of the kinds pricing takes (amounts over 1 plus
// tax rates, totals over rounding units) and far beyond them: the same value,
// scale and sign as the 28-digit quotient rounded, ties and exact quotients
// included.
TEST(DecimalDivRoundDp, IsTheQuotientDivRoundsThenRoundedToThePlaces) {
  std::mt19937_64 random(20261229);
  const auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
  };
  const auto number = [&](std::uint64_t largest) {
    // The largest bound is 10^18 - 1, which fits int64, so neither the cast nor the negation below
    // can overflow.
    const auto minor = static_cast<std::int64_t>(pick(0, largest));
    const auto scale = static_cast<std::uint32_t>(pick(0, 9));
    return Decimal::from_minor_units(pick(0, 3) == 0 ? -minor : minor, scale).value();
  };
  const std::uint64_t sizes[] = {9, 999, 99'999, 9'999'999, 999'999'999'999, 999'999'999'999'999'999};
  int checked = 0;
  for (int k = 0; k < 200'000; ++k) {
    const auto places = static_cast<std::uint32_t>(pick(0, 7));
    const Decimal b = number(sizes[pick(0, 5)]);
    Decimal a = number(sizes[pick(0, 5)]);
    // A quotient exactly on a place or half-way between two.
    if (pick(0, 3) == 0) {
      // Builds a as b times a whole number of half steps: at two places, 3 halves are 0.015,
      // midway between 0.01 and 0.02, and 4 are 0.020, exactly on a place. The product stays under
      // 10^25 with at most 17 decimals, so mul does not round it and the tie survives.
      const auto halves = static_cast<std::int64_t>(pick(0, 2'000'000));
      a = b.mul(Decimal::from_minor_units(halves * 5, places + 1).value()).value();
    }
    // The reference rounds twice, first to the precision of div and then to the places, and
    // div_round_dp has to agree with that pair of steps. An error from div is passed on unchanged.
    const auto expected = [&]() -> std::expected<Decimal, DecimalError> {
      const auto quotient = a.div(b);
      if (!quotient) return quotient;
      return quotient->round_dp(places);
    }();
    const auto got = a.div_round_dp(b, places);
    const std::string where = a.to_string() + " / " + b.to_string() + " at " + std::to_string(places);
    // b can be zero, so both routes may fail; only whether there is a value is compared, not which
    // error came back.
    ASSERT_EQ(got.has_value(), expected.has_value()) << where;
    if (!got) continue;
    // Compared as text because == would overlook a different scale.
    ASSERT_EQ(got->to_string(), expected->to_string()) << where;
    ASSERT_EQ(got->scale(), expected->scale()) << where;
    ++checked;
  }
  EXPECT_GT(checked, 190'000);
}

}  // namespace
}  // namespace pos
