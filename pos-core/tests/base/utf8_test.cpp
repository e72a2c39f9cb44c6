/*
 * Checks that bad bytes do not stop UTF-8 decoding: a byte that belongs to no valid sequence
 * becomes one U+FFFD and decoding resumes at the next byte.
 */
#include "pos-core/src/base/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(DecodeUtf8, ReadsCodePointsAndEachStrayByteAsOneReplacement) {
  struct Case {
    std::string text;
    std::u32string chars;
  };
  const Case cases[] = {
      {"", U""},
      {"a\u00E9\u0645\u20AC\U0001F600", U"a\u00E9\u0645\u20AC\U0001F600"},
      {"a\xFF"
       "b",
       U"a\uFFFDb"},
      {"\xE2\x82", U"\uFFFD\uFFFD"},                      // cut short
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80!", U"\uFFFD\uFFFD\uFFFD!"},          // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    const std::u32string chars = decode_utf8(c.text);
    EXPECT_EQ(chars, c.chars) << c.text;
    // The separate counter must agree with the decoder on broken text too: E2 82, cut short,
    // counts as 2.
    EXPECT_EQ(chars.size(), code_point_count(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace pos
