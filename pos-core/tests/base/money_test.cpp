/*
 * Exercises money conversion and input checking: decimals to integer minor units and back, display
 * by a currency pattern, and the checks on typed numbers and notes. Most tests walk a table of
 * inputs and expected texts, with one helper flattening a Result so that values and errors share a
 * column. Exact ties round to the even neighbour, and a conversion that does not fit in 64 bits is
 * an error, not a wrapped number. The last test feeds random bytes to the two field checkers.
 */
#include "pos-core/src/base/money.hpp"

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/lenient.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

using testing::dec;

std::string in_quotes(std::string_view text) { return fmt::format("\"{}\"", text); }

// Writes a value as bare text and an error as its kind and message. An optional text is put in
// quotes when present and reads as absent otherwise, which keeps an empty string apart from no
// string.
template <class T>
std::string show(const Result<T>& result) {
  if (!result) return "error " + std::string(kind_name(result.error().kind)) + ": " + result.error().message;
  // The choice must be made at compile time, because to_string() on an integer or a second
  // dereference of a plain value would not compile.
  if constexpr (std::is_same_v<T, Decimal>) {
    return result->to_string();
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return *result ? in_quotes(**result) : "absent";
  } else {
    return std::to_string(*result);
  }
}

TEST(Money, AmountFromAJsonNumberKeepsItsWrittenDigits) {
  const auto parsed = parse_json(R"({"amount": 12.345})");
  ASSERT_TRUE(parsed);
  const auto amount = decimal_or_zero(*parsed->find("amount"));
  ASSERT_TRUE(amount);
  // 12.345 is 1234.5 minor units, a tie that goes to the even 1234. Read through a binary double
  // it might no longer be a tie and could round up.
  EXPECT_EQ(to_minor_units(*amount, 2), 1234);
}

// The amount is scaled by ten to the precision and rounded half to even: 12.355 at 2 is 1235.5 and
// gives 1236, while -2.345 is -234.5 and gives -234. At both 64-bit ends the last accepted amount
// is one minor unit from the first refused. Only the result has to fit, not the scale: 10^-28 at
// precision 40 gives 10^12, but at 47 it would be 10^19, above the largest value of about 9.22 *
// 10^18.
TEST(Money, ToMinorUnits) {
  const struct {
    const char* amount;
    std::uint32_t precision;
    std::string expected;
  } cases[] = {
      {"12.345", 2, "1234"},
      {"12.355", 2, "1236"},
      {"-2.345", 2, "-234"},
      {"-0.005", 2, "0"},
      {"12", 3, "12000"},
      {"12.3456", 0, "12"},
      {"12.5", 0, "12"},
      {"1.5", 6, "1500000"},
      {"92233720368547758.07", 2, "9223372036854775807"},
      {"92233720368547758.08", 2, "error validation: amount out of range"},
      {"-92233720368547758.08", 2, "-9223372036854775808"},
      {"-92233720368547758.09", 2, "error validation: amount out of range"},
      {"9223372036854775807", 0, "9223372036854775807"},
      {"9.223372036854775807", 18, "9223372036854775807"},
      {"1", 19, "error validation: amount out of range"},
      {"0.0000000000000000000000000001", 28, "1"},
      {"0.0000000000000000000000000001", 40, "1000000000000"},
      {"0.0000000000000000000000000001", 47, "error validation: amount out of range"},
      {"0.00", 40, "0"},
      {"79228162514264337593543950335", 6, "error validation: amount out of range"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(to_minor_units(dec(c.amount), c.precision)), c.expected) << c.amount << " at " << c.precision;
  }
}

// A missing amount gives no text, and so does a precision of 29, so the result alone does not tell
// the two apart. Digits are padded to the precision: -5 at 3 becomes -0.005.
TEST(Money, MinorToAmountText) {
  const struct {
    std::optional<std::int64_t> minor;
    std::uint32_t precision;
    std::optional<std::string> expected;
  } cases[] = {
      {1250, 2, "12.50"},
      {-5, 3, "-0.005"},
      {0, 2, "0.00"},
      {7, 0, "7"},
      {-1'000'000, 6, "-1.000000"},
      {std::numeric_limits<std::int64_t>::min(), 2, "-92233720368547758.08"},
      {std::nullopt, 2, std::nullopt},
      {5, 29, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(minor_to_amount_text(c.minor, c.precision), c.expected) << c.minor.value_or(0) << "@" << c.precision;
  }
}

TEST(Money, FormatMinorIsExactAtEveryPrecision) {
  // The lowest 64-bit value has no positive counterpart, so formatting that simply negated it
  // would overflow. It is tried at 2 and at 19, where all of its 19 digits fall behind the point.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t minor;
    std::uint32_t precision;
    std::string_view expected;
  } cases[] = {
      {1234, 2, "12.34"},
      {-5, 2, "-0.05"},
      {0, 3, "0.000"},
      {7, 0, "7"},
      {-7, 0, "-7"},
      {kMin, 2, "-92233720368547758.08"},
      {kMax, 0, "9223372036854775807"},
      {kMin, 19, "-0.9223372036854775808"},
      {1, 28, "0.0000000000000000000000000001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_minor(c.minor, c.precision), c.expected) << c.minor << "@" << c.precision;
}

// A lone separator is read by the marks after it: three make it a grouping sign, so #.### gives
// 1.234.567,89 with a comma for the decimals, while two make it the decimal sign, so #,## gives
// 1234,50. In #,##,###.## the group next to the decimals has three digits and the others two, as
// in 12,34,567.89. An empty pattern, 0,000.00 and #,###. fall back to a plain point without
// grouping.
TEST(Money, FormatAmount) {
  const struct {
    const char* amount;
    std::uint32_t precision;
    const char* pattern;
    std::optional<std::string> symbol;
    const char* currency;
    bool symbol_on_right;
    const char* expected;
  } cases[] = {
      {"-1234567.891", 2, "#,###.##", "JD", "JOD", false, "JD -1,234,567.89"},
      {"-1234567.891", 2, "#,###.##", "JD", "JOD", true, "-1,234,567.89 JD"},
      {"1234567.891", 2, "#,##,###.##", "JD", "JOD", false, "JD 12,34,567.89"},
      {"1234567.891", 2, "# ###.##", "JD", "JOD", false, "JD 1 234 567.89"},
      {"1234.5", 3, "#.###,##", std::nullopt, "EUR", false, "EUR 1.234,500"},
      {"1234567.891", 2, "#.##", "JD", "JOD", false, "JD 1234567.89"},
      {"1234.5", 2, "#,##", "JD", "JOD", false, "JD 1234,50"},
      {"999", 0, "#,###", "JD", "JOD", false, "JD 999"},
      {"1000", 0, "#,###", "JD", "JOD", false, "JD 1,000"},
      {"1234.5", 0, "#,###.##", "JD", "JOD", false, "JD 1,234"},
      {"1234567.891", 2, "", "JD", "JOD", false, "JD 1234567.89"},
      {"1234567.891", 2, "0,000.00", "JD", "JOD", false, "JD 1234567.89"},
      {"1234567.891", 2, "#,###.", "JD", "JOD", false, "JD 1234567.89"},
      {"5", 2, "#,###.##", std::nullopt, "", false, "5.00"},
      // Beyond the common cases.
      {"1234567.891", 2, "  #.###  ", "JD", "JOD", false, "JD 1.234.567,89"},
      {"1234567.5", 0, "#,###", "", "JOD", true, "1,234,568 JOD"},
      {"-0.004", 2, "#,###.##", "JD", "JOD", false, "JD 0.00"},
      {"123456", 1, "#, ###.#", "JD", "JOD", false, "JD 123, 456.0"},
      {"1234567.891", 2, "#,##,##", "JD", "JOD", false, "JD 1,23,45,67,89"},
      {"12345678", 2, "###", "JD", "JOD", false, "JD 12345678.00"},
      {"100", 2, "#,###.##", "JD", "JOD", false, "JD 100.00"},
  };
  for (const auto& c : cases) {
    // The number of decimals comes from the precision and not from the pattern, so 1234.5 at 0
    // shows as 1,234 even under #,###.##. An absent or empty symbol gives way to the currency
    // code, and with neither the number stands alone. An amount that rounds to zero loses its
    // minus sign.
    const CurrencyRules rules{c.currency, c.symbol, c.symbol_on_right, c.pattern, c.precision};
    EXPECT_EQ(format_amount(dec(c.amount), rules), c.expected) << c.amount << " with \"" << c.pattern << '"';
  }
}

// After trimming, an optional sign, digits and at most one point are accepted, with a digit on at
// least one side of the point. A refused text is quoted in its trimmed form, but one of 33
// characters is left out of the message. Thirty-two ones, or 29 decimals after the point, are well
// formed and still refused.
TEST(Money, ParseDecimalField) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"  12.50 ", "12.50"},
      {"\t+3\r\n", "3"},
      {"-0.5", "-0.5"},
      {".5", "0.5"},
      {"5.", "5"},
      {"00012", "12"},
      {"", "error validation: Price: invalid number"},
      {"   ", "error validation: Price: invalid number"},
      {std::string(33, '1'), "error validation: Price: invalid number"},
      {std::string(32, '1'), "error validation: Price: invalid number \"" + std::string(32, '1') + "\""},
      {"0." + std::string(29, '1'), "error validation: Price: invalid number \"0." + std::string(29, '1') + "\""},
      {" 1,5 ", "error validation: Price: invalid number \"1,5\""},
      {"1 000", "error validation: Price: invalid number \"1 000\""},
      {"1e3", "error validation: Price: invalid number \"1e3\""},
      {"--1", "error validation: Price: invalid number \"--1\""},
      {"1-", "error validation: Price: invalid number \"1-\""},
      {".", "error validation: Price: invalid number \".\""},
      {"1.2.3", "error validation: Price: invalid number \"1.2.3\""},
      {"+", "error validation: Price: invalid number \"+\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parse_decimal_field(c.text, "Price")), c.expected) << '"' << c.text << '"';
  }
}

TEST(Money, ParseAmountText) {
  EXPECT_EQ(show(parse_amount_text("1.230", "Amount", 2)), "1.230");
  EXPECT_EQ(show(parse_amount_text("1.235", "Amount", 2)), "error validation: Amount: more than 2 decimals");
  EXPECT_EQ(show(parse_amount_text("7", "Amount", 0)), "7");
  EXPECT_EQ(show(parse_amount_text("7.000", "Amount", 0)), "7.000");
  EXPECT_EQ(show(parse_amount_text("7.5", "Amount", 0)), "error validation: Amount: more than 0 decimals");
  EXPECT_EQ(show(parse_amount_text("x", "Amount", 2)), "error validation: Amount: invalid number \"x\"");
}

// Trimming comes first, so a tab at the ends is dropped while one inside is refused; a line feed
// inside is kept. Blank text becomes absent, not empty. The limit counts code points: "emoji " and
// one four-byte sign make 7 characters in 10 bytes.
TEST(Money, CheckTextField) {
  std::string arabic;
  // The result is 280 bytes but 140 characters, so a limit that counted bytes would refuse it.
  for (int i = 0; i < 140; ++i) arabic += "\u0639";  // two bytes each
  const struct {
    std::optional<std::string> text;
    std::uint32_t max_chars;
    std::string expected;
  } cases[] = {
      {std::nullopt, 10, "absent"},
      {"", 10, "absent"},
      {" \t\r\n ", 10, "absent"},
      {"  Table by the window \n", 140, "\"Table by the window\""},
      {"first line\nsecond", 140, "\"first line\nsecond\""},
      {"no\ttabs", 140, "error validation: Note contains characters that cannot be kept"},
      {"no\rreturns", 140, "error validation: Note contains characters that cannot be kept"},
      {"del\x7f", 140, "error validation: Note contains characters that cannot be kept"},
      {"c1 \xc2\x85 control", 140, "error validation: Note contains characters that cannot be kept"},
      {"nbsp \xc2\xa0 kept", 140, "\"nbsp \xc2\xa0 kept\""},
      {"bad \xff byte", 140, "error validation: Note contains characters that cannot be kept"},
      {"cut \xd9", 140, "error validation: Note contains characters that cannot be kept"},
      {"overlong \xc0\xaf", 140, "error validation: Note contains characters that cannot be kept"},
      {"surrogate \xed\xa0\x80", 140, "error validation: Note contains characters that cannot be kept"},
      {"past max \xf4\x90\x80\x80", 140, "error validation: Note contains characters that cannot be kept"},
      {"emoji \xf0\x9f\x8d\x95", 7, "\"emoji \xf0\x9f\x8d\x95\""},
      {std::string(140, 'a'), 140, in_quotes(std::string(140, 'a'))},
      {std::string(141, 'a'), 140, "error validation: Note is longer than 140 characters"},
      {arabic, 140, in_quotes(arabic)},
      {arabic + "\u0639", 140, "error validation: Note is longer than 140 characters"},
      // Control characters are refused before the length is counted.
      {std::string(200, 'a') + "\t!", 140, "error validation: Note contains characters that cannot be kept"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(check_text_field(c.text, "Note", c.max_chars)), c.expected) << c.text.value_or("(absent)");
  }
}

// Random bytes give a value or a validation error, never a crash.
TEST(Money, FieldCheckersSurviveRandomBytes) {
  // The fixed seed repeats the same texts on each run of a build, so a failure can be reproduced.
  std::mt19937_64 random(0xf1e1d5);
  std::uniform_int_distribution<int> length(0, 48);
  std::uniform_int_distribution<int> byte(0, 255);
  constexpr std::string_view kNumeric = "0123456789+-. \t";
  std::uniform_int_distribution<std::size_t> pick(0, kNumeric.size() - 1);
  for (int i = 0; i < 100000; ++i) {
    std::string text(static_cast<std::size_t>(length(random)), '\0');
    // Even rounds draw from all 256 byte values and odd rounds from number-like characters, since
    // purely random bytes would rarely form a number.
    for (char& c : text) c = i % 2 == 0 ? static_cast<char>(byte(random)) : kNumeric[pick(random)];

    const auto number = parse_decimal_field(text, "Qty");
    if (number) {
      // An accepted number must keep its value when written out and read again.
      ASSERT_EQ(parse_decimal_field(number->to_string(), "Qty"), number) << text;
    } else {
      ASSERT_EQ(number.error().kind, CoreErrorKind::validation);
      // Only the start of the message is compared, as the quoted text is missing for empty and
      // overlong input.
      ASSERT_TRUE(number.error().message.starts_with("Qty: invalid number")) << text;
    }

    const auto note = check_text_field(text, "Note", 20);
    if (note) {
      // What is kept is trimmed and passes again unchanged.
      if (*note) {
        ASSERT_EQ(check_text_field(*note, "Note", 20), note) << text;
      }
    } else {
      ASSERT_EQ(note.error().kind, CoreErrorKind::validation);
    }
  }
}

}  // namespace
}  // namespace pos
