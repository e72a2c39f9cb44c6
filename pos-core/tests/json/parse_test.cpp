/*
 * Holds parse_json to strict JSON, to exact error messages with line and column, and to its limits
 * on nesting and text size. Accepted documents are checked by writing them back with write_json,
 * refused ones by comparing the whole JsonError. The last test looks at the positions stored in
 * the parsed values, which readers can use to say where a bad value stands.
 */
#include "pos-core/src/json/parse.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

TEST(ParseJson, ReadsValidDocuments) {
  const struct {
    std::string_view text, written;
  } cases[] = {
      {" \t\r\n null \n", "null"},
      {"[true,false,null]", "[true,false,null]"},
      {R"({ "a" : [ 1 , -0 , 1E3, 0.5e-3, 12.50 ] , "b" : { } , "c" : [ ] })",
       R"({"a":[1,-0,1E3,0.5e-3,12.50],"b":{},"c":[]})"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\u20AC\ud83d\ude00")", "\"é€😀\""},
      {"\"é€😀 raw\"", "\"é€😀 raw\""},
      {R"("\u0000\u001F")", R"("\u0000\u001f")"},
      {R"({"k":1,"k":2})", R"({"k":1,"k":2})"},
      {"1e-400", "1e-400"},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().text();
    EXPECT_EQ(write_json(*value), c.written);
  }
  // The length 3 is needed, since a string built from the bare literal would end at the null byte.
  EXPECT_EQ(parse_json(R"("a\u0000b")")->as_string(), std::string("a\0b", 3));
}

// Columns count bytes from 1, and input that ends early reports the last byte read, so empty text
// gives column 0. A lone low surrogate is known at its last digit, column 7, but a high one only
// at the next character, column 8. Bad UTF-8 is reported at the first byte of the sequence; the
// cases include an overlong form, an encoded surrogate and a code point above U+10FFFF.
TEST(ParseJson, RefusesMalformedTextWithItsPosition) {
  const struct {
    std::string_view text;
    std::string_view message;
    std::uint32_t line, column;
  } cases[] = {
      {"", "EOF while parsing a value", 1, 0},
      {"   ", "EOF while parsing a value", 1, 3},
      {"[1,2", "EOF while parsing a list", 1, 4},
      {R"({"a":1)", "EOF while parsing an object", 1, 6},
      {"[1,]", "trailing comma", 1, 4},
      {R"({"a":1,})", "trailing comma", 1, 8},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {R"({"a" 1})", "expected `:`", 1, 6},
      {"{1:2}", "key must be a string", 1, 2},
      {R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
      {"01", "invalid number", 1, 2},
      {"-", "invalid number", 1, 1},
      {"1.", "invalid number", 1, 2},
      {"1.e5", "invalid number", 1, 3},
      {"1e+", "invalid number", 1, 3},
      {".5", "expected value", 1, 1},
      {"+1", "expected value", 1, 1},
      {"NaN", "expected value", 1, 1},
      {"-Infinity", "invalid number", 1, 2},
      {"1e400", "number out of range", 1, 5},
      {"-1234567890e300", "number out of range", 1, 15},
      {"tru", "EOF while parsing a value", 1, 3},
      {"nul1", "expected value", 1, 4},
      {"[1] x", "trailing characters", 1, 5},
      {"1 2", "trailing characters", 1, 3},
      {"// note\n1", "expected value", 1, 1},
      {"\xef\xbb\xbf{}", "expected value", 1, 1},
      {R"("abc)", "EOF while parsing a string", 1, 4},
      {"\"a\tb\"", "control character found while parsing a string", 1, 3},
      {R"("\x")", "invalid escape", 1, 3},
      {R"("\u12G4")", "invalid escape", 1, 6},
      {R"("\ud800")", "lone surrogate in string", 1, 8},
      {R"("\udc00")", "lone surrogate in string", 1, 7},
      {R"("\ud800\u0041")", "lone surrogate in string", 1, 13},
      {"\"\xff\"", "invalid UTF-8 in string", 1, 2},
      {"\"\xc0\xaf\"", "invalid UTF-8 in string", 1, 2},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in string", 1, 2},
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 in string", 1, 2},
      {"\"\xe2\x82\"", "invalid UTF-8 in string", 1, 2},
      {"[\n  1,\n  x]", "expected value", 3, 3},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error(), (JsonError{std::string(c.message), c.line, c.column})) << c.text;
  }
  EXPECT_EQ(parse_json("[1 2]").error().text(), "expected `,` or `]` at line 1 column 4");
  // An error made without a position has none in its text.
  EXPECT_EQ((JsonError{"missing field `a`"}).text(), "missing field `a`");
}

// 128 levels are allowed, and the error points at the bracket that opens level 129. The very long
// runs of open brackets must end in an ordinary error and not exhaust the stack.
TEST(ParseJson, LimitsNesting) {
  EXPECT_TRUE(parse_json(std::string(128, '[') + std::string(128, ']')));
  const auto deep = parse_json(std::string(129, '[') + std::string(129, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), (JsonError{"recursion limit exceeded", 1, 129}));
  EXPECT_FALSE(parse_json(std::string(100000, '[')));
  EXPECT_FALSE(parse_json(std::string(100000, '{')));
}

TEST(ParseJson, RefusesATextLongerThanItsLimitBeforeReadingIt) {
  // Malformed beyond the limit: only the size is looked at.
  EXPECT_EQ(parse_json("[1,2,3,", 6).error(), (JsonError{"JSON text of 7 bytes is larger than the 6 bytes allowed"}));
  // The limit is inclusive: seven bytes pass a limit of 7.
  EXPECT_TRUE(parse_json("[1,2,3]", 7));

  // One byte over the default limit. The text is also malformed, so getting the size message shows
  // that the length is tested first.
  std::string huge(kMaxJsonTextBytes + 1, ' ');
  huge.front() = '[';
  EXPECT_EQ(parse_json(huge).error().message, "JSON text of 67108865 bytes is larger than the 67108864 bytes allowed");
}

// Containers large enough to take the parser's own buffer read back the same
// as small ones, nested and side by side.
TEST(ParseJson, LargeContainersKeepEveryElement) {
  std::string items;
  for (int i = 0; i < 10000; ++i) {
    if (i > 0) items += ',';
    items += std::to_string(i);
  }
  // The list under a stands alone, while b holds two of the same size next to each other, so
  // elements leaking from one into another would change the text written back.
  const std::string text = R"({"a":[)" + items + R"(],"b":[[)" + items + R"(],[)" + items + "]]}";
  const auto value = parse_json(text);
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(write_json(*value), text);
}

TEST(ParseJson, RecordsWhereEachValueEnds) {
  const auto value = parse_json("{\n  \"a\": [1, \"xy\"],\n  \"b\": {}\n}");
  ASSERT_TRUE(value);
  const JsonValue& a = *value->find("a");
  const JsonValue& b = *value->find("b");
  const auto at = [](const JsonValue& v) { return std::pair(v.line(), v.column()); };
  EXPECT_EQ(at(a), std::pair(2u, 16u));
  EXPECT_EQ(at(a.items()[0]), std::pair(2u, 9u));
  EXPECT_EQ(at(a.items()[1]), std::pair(2u, 15u));
  EXPECT_EQ(at(b), std::pair(3u, 9u));
  EXPECT_EQ(at(*value), std::pair(4u, 1u));
  EXPECT_EQ(at(JsonValue(1)), std::pair(0u, 0u));
}

}  // namespace
}  // namespace pos
