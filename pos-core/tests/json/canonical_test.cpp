/*
 * Pins the one text that canonical_json gives for a value, which makes it fit for hashing: object
 * keys in byte order at every depth, repeated keys reduced to the last, and numbers in one fixed
 * spelling. Values are either built in memory or read from text through parsed, and the result is
 * compared with an exact string. The last test ties both routes together by requiring equal text
 * and an equal sha256 for the same data in another key order.
 */
#include "pos-core/src/json/canonical.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/json/parse.hpp"

namespace pos {
namespace {

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. On a parse failure the test goes on with a default JsonValue.
JsonValue parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << text << ": " << value.error().text();
  return value.value_or(JsonValue());
}

TEST(CanonicalJson, SortsKeysByBytesAtEveryLevelAndKeepsArrayOrder) {
  JsonValue inner = JsonValue::object();
  inner.set("d", 1);
  inner.set("c", 2);
  JsonValue list = JsonValue::array();
  list.push_back(3);
  list.push_back(inner);
  list.push_back(1);
  JsonValue root = JsonValue::object();
  root.set("b", list);
  root.set("a", JsonValue::object());
  root.set("c", JsonValue::array());
  EXPECT_EQ(canonical_json(root), R"({"a":{},"b":[3,{"c":2,"d":1},1],"c":[]})");

  // Bytes decide, not the alphabet: B is 0x42 and sorts before a at 0x61, and a key sorts before a
  // longer one that starts with it.
  EXPECT_EQ(canonical_json(parsed(R"({"a":1,"B":2,"ab":3})")), R"({"B":2,"a":1,"ab":3})");
  // In UTF-8 é begins with 0xC3, so it follows z at 0x7A, while the empty key comes first.
  EXPECT_EQ(canonical_json(parsed(R"({"é":1,"z":2,"":3})")), R"({"":3,"z":2,"é":1})");
}

TEST(CanonicalJson, RepeatedKeysKeepTheLastValue) {
  EXPECT_EQ(canonical_json(parsed(R"({"a":1,"b":2,"a":{"x":3,"x":4}})")), R"({"a":{"x":4},"b":2})");
}

TEST(CanonicalJson, WritesNumbers) {
  const struct {
    JsonValue value;
    std::string_view written;
  } built[] = {
      {42, "42"},
      {-7, "-7"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {2.0, "2.0"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e20, "1e20"},
      {1e21, "1e21"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {-123.456, "-123.456"},
      {-0.0, "-0.0"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  // Doubles keep a mark of their kind, so 2.0 does not become 2 as the integer would. Infinity has
  // no JSON form and becomes null.
  for (const auto& c : built) EXPECT_EQ(canonical_json(c.value), c.written) << c.written;

  const struct {
    std::string_view literal, written;
  } read[] = {
      {"-0", "0"},
      {"12.50", "12.5"},
      {"1E3", "1000.0"},
      {"1e+2", "100.0"},
      {"0.00001", "0.00001"},
      {"1e-400", "0.0"},
      {"123456789012345678", "123456789012345678"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775809", "-9.223372036854776e18"},
  };
  // Numbers from text lose their spelling: 12.50 becomes 12.5. An integer beyond 64 bits turns
  // into a double, as with 18446744073709551616, which is one more than the largest unsigned
  // value.
  for (const auto& c : read) EXPECT_EQ(canonical_json(parsed(c.literal)), c.written) << c.literal;
}

TEST(CanonicalJson, SameDataInAnotherKeyOrderGivesTheSameTextAndHash) {
  JsonValue line_a = JsonValue::object();
  line_a.set("item_code", "TEA");
  line_a.set("qty", "2");
  JsonValue first = JsonValue::object();
  first.set("order", "ORD-1");
  first.set("lines", JsonValue::array());
  first.set("total", 12.5);
  JsonValue lines = JsonValue::array();
  lines.push_back(line_a);
  // The second set of lines must win over the empty array given earlier; the expected text has the
  // key once, with the filled list.
  first.set("lines", lines);

  const JsonValue second =
      parsed(R"({ "total": 12.5, "lines": [{"qty": "2", "item_code": "TEA"}], "order": "ORD-1" })");
  const std::string text = canonical_json(first);
  EXPECT_EQ(text, R"({"lines":[{"item_code":"TEA","qty":"2"}],"order":"ORD-1","total":12.5})");
  EXPECT_EQ(canonical_json(second), text);
  EXPECT_EQ(sha256_hex(canonical_json(second)), sha256_hex(text));
}

}  // namespace
}  // namespace pos
