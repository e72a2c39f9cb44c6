/*
 * Tests readers that accept loosely typed JSON. They do not report errors: a value of the wrong
 * kind becomes 0 or empty text, or is passed over.
 */
#include "restaurant-core/src/records/value_readers.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

TEST(ValueReaders, ReadsIntegersLeniently) {
  // Nothing is truncated or clamped: 12.5 gives 0, and 9223372036854775808, one above the largest
  // 64-bit value, gives 0 as well. The smallest value still fits.
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {R"(" 42 ")", 42},
      {R"("-7")", -7},
      {R"("+5")", 5},
      {R"("+")", 0},
      {R"("4 2")", 0},
      {R"("")", 0},
      {"12.5", 0},
      {"9223372036854775808", 0},
      {R"("99999999999999999999")", 0},
      {"-9223372036854775808", INT64_MIN},
      {"true", 0},
      {"null", 0},
      {"[1]", 0},
      {R"({"a":1})", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(deserialize_lenient_i64(json(c.text)), c.value) << c.text;
}

TEST(ValueReaders, ReadsAnyValueAsText) {
  // A JSON text is kept exactly, spaces and zeros included, while a number is written anew: 12.50
  // becomes 12.5 and 1e2 becomes 100.0. A 30-digit integer keeps all its digits.
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {"null", ""},
      {"2", "2"},
      {"-12", "-12"},
      {"12.50", "12.5"},
      {"5.0", "5.0"},
      {"1e2", "100.0"},
      {R"(" 1.500 ")", " 1.500 "},
      {"true", "true"},
      {"false", "false"},
      {"[1, 2]", "[1,2]"},
      {R"({"a" : [true]})", R"({"a":[true]})"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
  };
  for (const auto& c : cases) EXPECT_EQ(deserialize_lenient_text(json(c.json)), c.text) << c.json;
}

TEST(ValueReaders, PicksMappedValuesOfTheFirstKeys) {
  const std::vector<std::string> keys{"a", "x", "b", "c"};
  const std::map<std::string, std::string> map{{"a", "1"}, {"b", "2"}, {"c", "3"}};
  // The limit counts keys, not hits: the first three are a, x and b, and x has no value, so two
  // values come back.
  EXPECT_EQ(first_mapped_values(keys, map, 3), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(first_mapped_values(keys, map, 10), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(first_mapped_values(keys, map, 0).empty());
}

TEST(ValueReaders, GroupsSectionsUnderTheirFloors) {
  // A floor is dropped for "disabled":1, but not for true or 0.5.
  const auto floors =
      json(R"([{"name":"G","floor_name":"Ground"},{"name":"R","floor_name":"Roof","disabled":1},)"
           R"({"name":"T","disabled":true},{"floor_name":"Nameless"},"odd",{"name":1,"disabled":0.5}])");
  const auto sections = json(
      R"([{"name":"S1","section_name":"Window","floor":"G"},{"name":"S2","floor":"R"},)"
      R"({"name":"S3","floor":"G","disabled":2},{"name":"S4"},{"name":"S5","floor":1},{"name":"S6","floor":"1"}])");
  // Floors and sections are joined on the raw JSON value, before it is turned into text. S4 has no
  // floor, so it appears under both floors without a name; S5 with 1 matches the floor named 1,
  // and S6 with "1" matches none. S2 goes with its disabled floor, and S3 is disabled itself.
  const std::vector<FloorEntry> expected{
      {"G", "Ground", {{"S1", "Window"}}},
      {"T", "", {}},
      {"", "Nameless", {{"S4", ""}}},
      {"", "", {{"S4", ""}}},
      {"", "", {{"S5", ""}}},
  };
  EXPECT_EQ(floors_with_sections(floors.items(), sections.items()), expected);
}

}  // namespace
}  // namespace restaurant
