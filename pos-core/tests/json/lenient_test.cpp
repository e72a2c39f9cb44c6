/*
 * Fixes how the lenient readers turn loosely typed JSON into text, integers, flags and decimals,
 * and which inputs count as absent, as a default or as a failure. Tables of JSON text go through
 * parse_json and one reader at a time. Two small records, one nested in the other, then show how
 * far a failure travels: lenient_record and lenient_list absorb it, while null_as_empty_list
 * passes it on to the enclosing record. read_json_text joins parsing and reading and adds the
 * position to the error.
 */
#include "pos-core/src/json/lenient.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"

namespace pos {
namespace {

// The failure of a read that must fail; a read that succeeds shows as such.
template <class T>
JsonError failure(const JsonResult<T>& result) {
  // Returning a made-up error keeps the caller's comparison failing with a readable text, where
  // calling error() on a result that holds a value would not be valid.
  return result ? JsonError{"(read without failure)"} : result.error();
}

// T has to be named by the caller, since a nested braced list gives nothing to deduce it from;
// Reader is deduced. An unparsable case ends this helper only, because ASSERT returns from the
// function it stands in, and the calling test goes on.
template <class T, class Reader>
void expect_reads(Reader reader, std::initializer_list<std::pair<std::string_view, T>> cases) {
  for (const auto& [text, expected] : cases) {
    const auto value = parse_json(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(reader(*value), expected) << text;
  }
}

using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;
using OptFlag = std::optional<bool>;
constexpr auto kNone = std::nullopt;
constexpr std::int64_t kMax = INT64_MAX;
constexpr std::int64_t kMin = INT64_MIN;

// Blank strings count as no text, but text that has content keeps its outer spaces, so " a " is
// not trimmed. Numbers come out in their normal spelling, not as typed: 12.50 gives 12.5 and -0
// gives 0.
TEST(LenientReaders, Text) {
  expect_reads<OptText>(lenient_text, {{R"("   ")", kNone},
                                       {R"("")", kNone},
                                       {R"(" a ")", " a "},
                                       {"12", "12"},
                                       {"12.0", "12.0"},
                                       {"12.50", "12.5"},
                                       {"-0", "0"},
                                       {"1E21", "1e21"},
                                       {"false", "false"},
                                       {"null", kNone},
                                       {"[]", kNone},
                                       {"{}", kNone}});
  expect_reads<std::string>(lenient_text_or_empty, {{"null", ""}, {R"(" ")", ""}, {"true", "true"}});
  // The list reader keeps strings only, and keeps them as they are: the blank " " stays although
  // lenient_text would call it absent, while 1, null and the nested list are dropped. Anything but
  // an array gives an empty list.
  expect_reads<std::vector<std::string>>(
      lenient_text_list,
      {{R"(["a", 1, " ", null, ["b"], "c"])", {"a", " ", "c"}}, {R"({"a":"b"})", {}}, {"\"a\"", {}}});
}

// Strings and numbers follow different rules. A string must be a whole integer after trimming, so
// "1.5" and a value past 64 bits give none. A number is cut towards zero, -2.9 to -2, and held at
// the nearest limit when too large, so 1e300 gives kMax.
TEST(LenientReaders, Integers) {
  expect_reads<OptInt>(lenient_integer, {{R"("12")", 12},
                                         {R"("  +7 ")", 7},
                                         {R"(" -0012")", -12},
                                         {R"("-9223372036854775808")", kMin},
                                         {R"("9223372036854775808")", kNone},
                                         {R"("-")", kNone},
                                         {R"("+")", kNone},
                                         {R"("+-1")", kNone},
                                         {R"("1 2")", kNone},
                                         {R"("1.5")", kNone},
                                         {R"("")", kNone},
                                         {"-5", -5},
                                         {"1.5", 1},
                                         {"2.9", 2},
                                         {"-2.9", -2},
                                         {"1e3", 1000},
                                         {"18446744073709551615", kMax},
                                         {"-18446744073709551616", kMin},
                                         {"1e300", kMax},
                                         {"-1e300", kMin},
                                         {"true", kNone},
                                         {"null", kNone},
                                         {"[1]", kNone}});
  // This is more than lenient_integer with zero for none: true gives 1 here, where the other
  // reader gives none.
  expect_reads<std::int64_t>(lenient_integer_or_zero, {{"true", 1},
                                                       {"false", 0},
                                                       {"null", 0},
                                                       {R"("abc")", 0},
                                                       {R"("+")", 0},
                                                       {R"(" 7 ")", 7},
                                                       {"-2.9", -2},
                                                       {"{}", 0}});
}

// A string is true only as yes, 1, true or True once trimmed; the match is case-sensitive, so
// "Yes" and "TRUE" are false. A number is true unless it is zero, negative zero included.
TEST(LenientReaders, Flags) {
  expect_reads<bool>(lenient_flag, {{R"("yes")", true},
                                    {R"("1")", true},
                                    {R"(" True ")", true},
                                    {R"("true")", true},
                                    {R"("Yes")", false},
                                    {R"("TRUE")", false},
                                    {R"("y")", false},
                                    {R"("on")", false},
                                    {R"("")", false},
                                    {"2", true},
                                    {"-0.5", true},
                                    {"0", false},
                                    {"-0.0", false},
                                    {"true", true},
                                    {"null", false},
                                    {"[true]", false}});
  // None is kept for null, arrays and objects. A string that is not a true word, the empty one
  // included, is a definite false.
  expect_reads<OptFlag>(lenient_flag_or_none, {{"null", kNone},
                                               {"[]", kNone},
                                               {"{}", kNone},
                                               {R"("no")", false},
                                               {R"("")", false},
                                               {"true", true},
                                               {"0", false}});
}

// A quoted decimal keeps the scale it was written with, 12.50, while a bare number passes through
// its normal spelling first and gives 12.5. Blank strings are zero and not absent, and booleans
// count as 1 and 0. Very small values are cut to 28 places, as the two cases with negative
// exponents show.
TEST(LenientReaders, Decimals) {
  // Decimals as held, scale included; "none" for absent, else the failure.
  const auto shown = [](const auto& read) -> std::string {
    if (!read) return read.error().message;
    // One lambda serves both readers: decimal_or_zero yields a Decimal and decimal_or_none an
    // optional one. The branch must be chosen at compile time, since dereferencing a Decimal would
    // not compile.
    if constexpr (std::is_same_v<std::decay_t<decltype(*read)>, Decimal>) {
      return read->to_string();
    } else {
      return *read ? (*read)->to_string() : "none";
    }
  };
  const struct {
    std::string_view text, shown;
  } cases[] = {
      {"null", "none"},
      {R"("")", "0"},
      {R"("   ")", "0"},
      {R"(" 12.50 ")", "12.50"},
      {R"("-0.05")", "-0.05"},
      {R"("1e3")", "1000"},
      {R"("1.5E-2")", "0.015"},
      {"12.5", "12.5"},
      {"12.50", "12.5"},
      {"5.0", "5.0"},
      {"1e2", "100.0"},
      {"12.345", "12.345"},
      {"1E3", "1000.0"},
      {"-7", "-7"},
      {"true", "1"},
      {"false", "0"},
      {R"("12,5")", R"(invalid decimal: "12,5")"},
      {R"("abc")", R"(invalid decimal: "abc")"},
      {"[1]", "invalid decimal: [1]"},
      {R"({"a": 1})", R"(invalid decimal: {"a":1})"},
      {"123456789012345678901234567890", "invalid decimal: 123456789012345678901234567890"},
      {"2.220446049250313e-16", "0.0000000000000002220446049250"},
      {R"("5.684341886080802e-14")", "0.0000000000000568434188608080"},
      {"12.0999999999999996447286321199499070644378662109375", "12.1"},
      {R"("12.0999999999999996447286321199499070644378662109375")", "12.099999999999999644728632120"},
  };
  for (const auto& c : cases) {
    const JsonValue value = parse_json(c.text).value();
    EXPECT_EQ(shown(decimal_or_none(value)), c.shown) << c.text;
    // The two readers may differ on null alone, so one table serves both; every other case,
    // failures included, must come out the same.
    EXPECT_EQ(shown(decimal_or_zero(value)), value.is_null() ? "0" : c.shown) << c.text;
  }
  // The position is where the value ends: two spaces and the six characters of "12,5" put the
  // closing quote at column 8.
  EXPECT_EQ(failure(read_json_text(R"(  "12,5")", decimal_or_zero)).text(),
            R"(invalid decimal: "12,5" at line 1 column 8)");
}

struct Tax {
  std::string account_head;
  std::string description;
  Decimal rate;
  bool operator==(const Tax&) const = default;
};

// Only account_head is required. A missing description or rate keeps the member's initial value,
// but a rate that is present and unreadable fails the whole record.
JsonResult<Tax> read_tax(const JsonValue& value) {
  Tax out;
  TRY(read_record(value, {.expecting = "struct Tax"}, field("account_head", out.account_head, lenient_text_or_empty),
                  defaulted("description", out.description, lenient_text_or_empty),
                  defaulted("rate", out.rate, decimal_or_zero)));
  return out;
}

struct Profile {
  std::string name;
  std::optional<Tax> tax;
  std::vector<Tax> taxes;
  std::vector<std::string> codes;
};

// The three wrappers differ in what a bad value costs. A bad tax becomes nullopt, a bad entry in
// taxes is left out, and a bad entry in codes fails the profile. TRY returns the error of
// read_record to the caller.
JsonResult<Profile> read_profile(const JsonValue& value) {
  Profile out;
  TRY(read_record(
      value, {.expecting = "struct Profile"}, field("name", out.name, lenient_text_or_empty),
      field("tax", out.tax, [](const JsonValue& v) { return lenient_record(v, read_tax); }),
      defaulted("taxes", out.taxes, [](const JsonValue& v) { return lenient_list(v, read_tax); }),
      defaulted("codes", out.codes, [](const JsonValue& v) { return null_as_empty_list(v, read_string); })));
  return out;
}

TEST(LenientReaders, NestedRecordsAndListsDropOnlyWhatFails) {
  constexpr std::string_view kRepeated = R"({"account_head":"VAT","account_head":"GST"})";
  // The repeat is reported at the end of the second value: "GST" closes at column 42, one before
  // the final brace.
  EXPECT_EQ(failure(read_json_text(kRepeated, read_tax)).text(), "duplicate field `account_head` at line 1 column 42");
  // Read member by member, the same object keeps going, the last key winning.
  EXPECT_EQ(lenient_text(*parse_json(kRepeated)->find("account_head")), "GST");

  // Doubled braces are literal ones for fmt; the single pair after tax takes kRepeated. That tax
  // fails on its duplicate key and must be dropped without failing the profile.
  const auto profile = read_json_text(fmt::format(R"({{"name":null,"tax":{},"taxes":[{{"account_head":"A"}},
      {{"description":"no head"}}, "junk", {{"account_head":"B","rate":"5%"}},
      {{"account_head":7,"description":1.50,"rate":16}}],"codes":null}})",
                                                  kRepeated),
                                      read_profile);
  ASSERT_TRUE(profile) << profile.error().text();
  EXPECT_EQ(profile->name, "");
  EXPECT_EQ(profile->tax, std::nullopt);
  // Two of five entries survive. The second lacks its required head, "junk" is no object, and "5%"
  // is no decimal. The last one is read leniently: 7 becomes the text "7" and 1.50 becomes "1.5".
  EXPECT_EQ(profile->taxes, (std::vector<Tax>{{"A", "", Decimal()}, {"7", "1.5", Decimal::from_int(16)}}));
  EXPECT_EQ(profile->codes, std::vector<std::string>{});

  // Values of the wrong kind, a string for tax and an object for taxes, count as empty and raise
  // no error.
  const auto other = read_json_text(R"({"name":"x","tax":"none","taxes":{},"codes":["a","b"]})", read_profile);
  ASSERT_TRUE(other) << other.error().text();
  EXPECT_EQ(other->tax, std::nullopt);
  EXPECT_TRUE(other->taxes.empty());
  EXPECT_EQ(other->codes, (std::vector<std::string>{"a", "b"}));
}

TEST(LenientReaders, NullAsEmptyListFailsTheEnclosingRecord) {
  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"({"name":"x","tax":null,"codes":["a",1]})",
       "invalid type: integer `1`, expected a string at line 1 column 37"},
      {R"({"name":"x","tax":null,"codes":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 34"},
      {R"({"name":"x","tax":null,"codes":{}})", "invalid type: map, expected a sequence at line 1 column 33"},
      {R"({"tax":null})", "missing field `name` at line 1 column 12"},
  };
  for (const auto& c : cases) {
    const auto profile = read_json_text(c.text, read_profile);
    ASSERT_FALSE(profile) << c.text;
    EXPECT_EQ(failure(profile).text(), c.error) << c.text;
  }
}

// The reader here accepts any kind of value, which leaves the parse step as the only source of an
// error. It stops at column 5, the last byte of the unfinished list.
TEST(LenientReaders, TextFormFailsOnlyOnMalformedJson) {
  EXPECT_EQ(read_json_text(" \"x\" ", lenient_text).value(), "x");
  EXPECT_EQ(failure(read_json_text("[1, 2", lenient_integer_or_zero)).text(),
            "EOF while parsing a list at line 1 column 5");
}

}  // namespace
}  // namespace pos
