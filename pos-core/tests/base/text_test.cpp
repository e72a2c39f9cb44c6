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

}  // namespace
}  // namespace pos
