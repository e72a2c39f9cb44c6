/*
 * Checks the JSON form of a HoldOverride: to_value writes snake_case keys in a fixed order, and
 * read_hold_override takes that object or a three-element array back. Both readable forms are
 * compared with the one constant record, so its values and the texts in the cases must stay in
 * step.
 */
#include "restaurant-core/src/records/bills/hold_override.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

const HoldOverride kOverride{{"till-01", "till-02"}, "Maha", "guest leaving"};

TEST(HoldOverrideRecord, WritesItsSnakeCaseKeysAndReadsThemBack) {
  const std::string text = pos::write_json(kOverride.to_value());
  EXPECT_EQ(text, R"({"devices":["till-01","till-02"],"approved_by":"Maha","reason":"guest leaving"})");
  EXPECT_EQ(pos::read_json_text(text, read_hold_override), kOverride);
}

TEST(HoldOverrideRecord, ReadsObjectsAndPositionalArrays) {
  struct Case {
    const char* text;
    // Left empty for a text that must be refused; only then is the message below compared.
    std::optional<HoldOverride> read;
    std::string message;
  };
  // The first row shuffles the keys and adds an unknown "at", neither of which may change the
  // result.
  const Case cases[] = {
      {R"({"reason":"guest leaving","devices":["till-01","till-02"],"approved_by":"Maha","at":"x"})", kOverride, ""},
      {R"([["till-01","till-02"],"Maha","guest leaving"])", kOverride, ""},
      {R"({"devices":[],"approved_by":"Maha"})", std::nullopt, "missing field `reason`"},
      {R"({"devices":[],"approved_by":"Maha","approved_by":"Omar","reason":"r"})", std::nullopt,
       "duplicate field `approved_by`"},
      {R"([[],"Maha"])", std::nullopt, "invalid length 2, expected struct HoldOverride with 3 elements"},
      {R"({"devices":"till-01","approved_by":"Maha","reason":"r"})", std::nullopt,
       "invalid type: string \"till-01\", expected a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = pos::read_json_text(c.text, read_hold_override);
    if (c.read) {
      EXPECT_EQ(read, *c.read);
    } else {
      // The error can be looked at only after a failed read, so an unexpected success stops the
      // test here.
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message, c.message);
    }
  }
}

TEST(HoldOverrideRecord, NullIsNoOverride) {
  // read_hold_override is wrapped in read_optional, which turns a JSON null into a successful read
  // of nothing rather than an error.
  const auto none = pos::read_json_text(
      "null", [](const pos::JsonValue& value) { return pos::read_optional(value, read_hold_override); });
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace restaurant
