#include "pos-core/src/base/text.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace pos {
namespace {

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
