/*
 * Checks trimming of Unicode white space, reduction of a phone number to its ASCII digits, and
 * collapsing of white space under a limit counted in characters. Trimming and collapsing leave
 * bytes that are not valid UTF-8 as they are.
 */
#include "pos-core/src/base/text.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("  abc \t\r\n"), "abc");
  EXPECT_EQ(trim("\u00a0\u3000a b\u2009"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("\u00e9"), "\u00e9");
  EXPECT_EQ(trim("x\xa0"), "x\xa0");  // a stray continuation byte is not a space
  EXPECT_EQ(trim("\xc2"), "\xc2");
}

// Digits of other scripts are dropped, not converted, so a number written wholly in them comes out
// empty.
TEST(NormalizePhone, KeepsTheAsciiDigitsAlone) {
  const struct {
    std::string_view text;
    std::string_view digits;
  } cases[] = {
      {"+962 (6) 555-0101", "96265550101"},
      {"0791234567", "0791234567"},
      {"tel. 079 12 34", "0791234"},
      {"٠٧٩١٢٣٤", ""},  // Arabic-Indic digits
      {"０７９", ""},   // full-width digits
      {"+-() ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_phone(c.text), c.digits) << c.text;
}

// The cut comes after collapsing and is not trimmed again, so "ab cd" at 3 keeps its blank as "ab
// ". The limit of 3 also keeps three Arabic letters, which take six bytes.
TEST(CollapseWhiteSpace, OneBlankBetweenWordsCutAtACharacterCount) {
  const struct {
    std::string_view text;
    std::size_t max;
    std::string_view collapsed;
    std::size_t characters;
  } cases[] = {
      {"  waiter \t gone\u00a0\u00a0home \n", 100, "waiter gone home", 16},
      {" \t\u3000 ", 100, "", 0},
      {"\u0634\u0627\u064a  \u0628", 3, "\u0634\u0627\u064a", 3},  // characters, not bytes
      {"ab cd", 3, "ab ", 3},
      {"a\xff b", 10, "a\xff b", 4},  // a byte that is no UTF-8 stays, as one character
  };
  for (const auto& c : cases) {
    const CollapsedText out = collapse_white_space(c.text, c.max);
    EXPECT_EQ(out.text, c.collapsed) << c.text;
    EXPECT_EQ(out.characters, c.characters) << c.text;
  }
}

}  // namespace
}  // namespace pos
