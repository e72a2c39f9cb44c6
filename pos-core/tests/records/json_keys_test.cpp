/*
 * Pins down how the lenient key helpers turn one JSON member into text, items, a decimal or a
 * flag. Every case wraps its value in an object under "k" and compares what the helper gives back.
 * A missing key, a null and a value of the wrong kind all end in the same empty, zero or false
 * result, so callers cannot tell them apart.
 */
#include "pos-core/src/records/json_keys.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::json;

// Each case is the value of the key "k"; a missing key is written as no text.
JsonValue object_with(const char* value) {
  return value == nullptr ? JsonValue::object() : json(std::string(R"({"k":)") + value + "}");
}

// Spaces around real text are kept, but text of spaces alone counts as none. A number is written
// without trailing zeros, so 2.50 becomes "2.5".
TEST(JsonKeys, TextOfAKeyKeepsTextAsSent) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"(" a ")", " a "},       {"12", "12"},           {"2.50", "2.5"},
      {R"("  ")", std::nullopt}, {"true", std::nullopt}, {"null", std::nullopt},
      {"[1]", std::nullopt},     {"{}", std::nullopt},   {nullptr, std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(key_text(object_with(value), "k"), expected) << value;
  // An array that contains "k" has no key "k", so nothing is found.
  EXPECT_EQ(key_text(json(R"(["k"])"), "k"), std::nullopt);
}

TEST(JsonKeys, ItemsOfAKeyAreThoseOfAnArrayOnly) {
  EXPECT_EQ(key_items(object_with("[1,2]"), "k").size(), 2U);
  // The cast gives the list a single element type; a bare nullptr beside string literals would not
  // compile.
  for (const char* value : {"{}", R"("[1]")", "null", static_cast<const char*>(nullptr)}) {
    EXPECT_TRUE(key_items(object_with(value), "k").empty()) << value;
  }
  EXPECT_TRUE(key_items(json(R"([["k"]])"), "k").empty());
}

// Results are compared in normalised form, so 2.5e1 has to come out as "25" and the text "25e-1"
// as "2.5".
TEST(JsonKeys, DecimalOfAKeyIsZeroWhenItDoesNotRead) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(" 2.5 ")", "2.5"}, {R"("25e-1")", "2.5"}, {"2.5e1", "25"}, {R"("abc")", "0"},
      {"true", "0"},         {"null", "0"},         {nullptr, "0"},  {R"("-3")", "-3"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(key_decimal(object_with(value), "k").normalized().to_string(), expected) << value;
  }
}

// 1e-400 is too small for a double and would round to zero there, yet it must count as true. Text
// is matched exactly: "1" is true, while "01", " 1" and "true" are not.
TEST(JsonKeys, FlagOfAKeyIsTrueOnlyForTrueANonZeroNumberAndTheTextOne) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true},       {"1", true},        {"-0.5", true},   {R"("1")", true}, {"1e-400", true},
      {R"("true")", false}, {R"("01")", false}, {"0", false},     {"0.0e5", false}, {"false", false},
      {"null", false},      {R"(" 1")", false}, {nullptr, false},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(key_flag(object_with(value), "k"), expected) << value;
}

// Unlike key_text, this helper trims, so " 15 " and the number 15 both give "15".
TEST(JsonKeys, TextOfAValueIsTrimmed) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"(" 15 ")", "15"},    {"15", "15"},         {R"("  ")", std::nullopt}, {"false", std::nullopt},
      {"null", std::nullopt}, {"[]", std::nullopt}, {nullptr, std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(value_text_of(object_with(value), "k"), expected) << value;
}

}  // namespace
}  // namespace pos
