/*
 * Checks the JsonValue type itself: how numbers keep their literal and convert, what the
 * constructors build, and how objects treat order and repeated keys. Values come from parse_json
 * or are built in code, and the two must compare equal when their structure is the same. The
 * object tests depend on one rule, that lookup sees the last of several equal keys, and check that
 * set, remove and with_sorted_keys agree with it.
 */
#include "pos-core/src/json/value.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

TEST(JsonValue, NumberAccessorsFollowTheLiteral) {
  constexpr auto kNone = std::nullopt;
  const struct {
    std::string_view literal;
    bool integer;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
    double real;
  } cases[] = {
      {"0", true, 0, 0u, 0.0},
      {"-0", true, 0, 0u, -0.0},
      {"-5", true, -5, kNone, -5.0},
      {"9223372036854775807", true, INT64_MAX, 9223372036854775807u, 9223372036854775807.0},
      {"9223372036854775808", true, kNone, 9223372036854775808u, 9223372036854775808.0},
      {"-9223372036854775808", true, INT64_MIN, kNone, -9223372036854775808.0},
      {"18446744073709551616", false, kNone, kNone, 18446744073709551616.0},
      {"1.0", false, kNone, kNone, 1.0},
      {"1e3", false, kNone, kNone, 1000.0},
      {"2.5E-3", false, kNone, kNone, 0.0025},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.literal);
    ASSERT_TRUE(value) << c.literal;
    EXPECT_EQ(value->number_literal(), c.literal);
    EXPECT_EQ(value->is_integer(), c.integer) << c.literal;
    EXPECT_EQ(value->as_int64(), c.i64) << c.literal;
    EXPECT_EQ(value->as_uint64(), c.u64) << c.literal;
    EXPECT_EQ(value->as_double(), c.real) << c.literal;
  }
  // A string of digits is not a number, so the accessor gives nothing rather than converting it.
  EXPECT_EQ(JsonValue("5").as_int64(), std::nullopt);
}

TEST(JsonValue, BuildersKeepTheirKinds) {
  EXPECT_TRUE(JsonValue().is_null());
  EXPECT_TRUE(JsonValue(nullptr).is_null());
  // JSON has no literal for NaN, so the constructor turns it into null.
  EXPECT_TRUE(JsonValue(std::nan("")).is_null());
  EXPECT_TRUE(JsonValue(false).is_bool());
  EXPECT_TRUE(JsonValue("text").is_string());
  EXPECT_EQ(JsonValue(std::string_view("view")).as_string(), "view");
  EXPECT_EQ(JsonValue(7u).number_literal(), "7");
  EXPECT_EQ(JsonValue(std::numeric_limits<std::uint64_t>::max()).as_uint64(), UINT64_MAX);
  // A double stays a double even when it has no fraction.
  EXPECT_EQ(JsonValue(2.0).number_literal(), "2.0");
  EXPECT_FALSE(JsonValue(2.0).is_integer());
  // The literal written for a double must carry enough digits to read back as exactly the same
  // double.
  EXPECT_EQ(JsonValue(0.1).as_double(), 0.1);
  EXPECT_EQ(JsonValue(1e300).as_double(), 1e300);
}

TEST(JsonValue, ObjectsKeepOrderAndRepeatedKeys) {
  auto value = parse_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->members().size(), 3u);
  // The key "a" occurs with 1 and then 3, and lookup gives the later one. A missing key and a
  // value that is no object both give a null pointer.
  EXPECT_EQ(value->find("a")->number_literal(), "3");
  EXPECT_EQ(value->find("c"), nullptr);
  EXPECT_EQ(JsonValue(1).find("a"), nullptr);

  // Setting keeps the key's first place and drops its later duplicates, so
  // that the value set is the one every reader sees.
  value->set("a", "first");
  value->set("c", true);
  // From a, b, a the set drops the second "a" and the new key "c" goes to the end, which makes
  // three members again.
  ASSERT_EQ(value->members().size(), 3u);
  EXPECT_EQ(value->members()[0].second, JsonValue("first"));
  EXPECT_EQ(value->members()[2].first, "c");
  EXPECT_EQ(*value->find("a"), JsonValue("first"));

  // Removing takes every member of the key out and gives the last value.
  auto repeated = parse_json(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(repeated->remove("a"), JsonValue(3));
  EXPECT_EQ(repeated->members().size(), 1u);
  EXPECT_EQ(value->remove("a"), JsonValue("first"));
  EXPECT_EQ(value->members().size(), 2u);
  // A key already gone and a value that is no object both give nullopt, so neither call needs a
  // check beforehand.
  EXPECT_EQ(value->remove("a"), std::nullopt);
  EXPECT_EQ(JsonValue("a").remove("a"), std::nullopt);

  // Equality is structural: order counts, positions do not.
  JsonValue built = JsonValue::object();
  built.set("x", JsonValue::array());
  EXPECT_EQ(parse_json("\n\n{ \"x\" : [ ] }").value(), built);
  EXPECT_NE(parse_json(R"({"a":1,"b":2})").value(), parse_json(R"({"b":2,"a":1})").value());
  // Numbers of equal value but different kind are unequal: 1.0 is a double and 1 an integer.
  EXPECT_NE(parse_json("1.0").value(), parse_json("1").value());
}

TEST(JsonValue, SortedKeysGoInByteOrderAtEveryLevel) {
  JsonValue inner = JsonValue::object();
  inner.set("b", 1);
  inner.set("a", 2);
  JsonValue list = JsonValue::array();
  // The object to be sorted sits inside a list, so sorting has to pass through arrays as well.
  list.push_back(std::move(inner));
  JsonValue outer = JsonValue::object();
  outer.set("z", std::move(list));
  outer.set("\xc3\xa9", "e-acute");  // a byte above 0x7f sorts after every ASCII key
  outer.set("Z", "capital");
  outer.set("", "empty");
  // Bytes decide the order, not the alphabet: the empty key comes first, then Z (0x5a), z (0x7a)
  // and the key starting with 0xc3.
  EXPECT_EQ(write_json(with_sorted_keys(std::move(outer))),
            "{\"\":\"empty\",\"Z\":\"capital\",\"z\":[{\"a\":2,\"b\":1}],\"\xc3\xa9\":\"e-acute\"}");

  auto repeated = parse_json(R"({"k":1,"a":0,"k":2})");
  ASSERT_TRUE(repeated);
  // Equal keys keep their relative order. Were the two swapped, a lookup of "k" would give 1
  // instead of 2.
  EXPECT_EQ(write_json(with_sorted_keys(std::move(*repeated))), R"({"a":0,"k":1,"k":2})");
}

}  // namespace
}  // namespace pos
