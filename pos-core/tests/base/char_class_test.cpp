#include "pos-core/src/base/char_class.hpp"

#include <gtest/gtest.h>

namespace pos {
namespace {

// Punctuation is general category P, the edges of its ranges included; letters
// and digits are those of every script.
TEST(CharClass, PunctuationLettersAndDigits) {
  const struct {
    char32_t c;
    bool punctuation;
    bool letter_or_digit;
  } cases[] = {
      {U'!', true, false},     {U'"', true, false},     {U'$', false, false},     {U'%', true, false},
      {U'+', false, false},    {U'-', true, false},     {U'@', true, false},      {U'_', true, false},
      {U'`', false, false},    {U'}', true, false},     {U'~', false, false},     {U' ', false, false},
      {U'0', false, true},     {U'9', false, true},     {U'Z', false, true},      {U'z', false, true},
      {0x00a0, false, false},  // no-break space: white space, not punctuation
      {0x00a1, true, false},   {0x00bf, true, false},   {0x00c0, false, true},    {0x00e9, false, true},
      {0x0301, false, false},  // combining acute accent
      {0x060c, true, false},   {0x061f, true, false},   {0x0620, false, true},    {0x0644, false, true},
      {0x0660, false, true},   // Arabic-Indic zero
      {0x094d, false, false},  // Devanagari virama
      {0x0915, false, true},   {0x0964, true, false},   {0x2013, true, false},    {0x2026, true, false},
      {0x200b, false, false},  {0x20ac, false, false},  {0x3001, true, false},    {0x4e2d, false, true},
      {0xff01, true, false},   {0xff10, false, true},   {0x1e95e, true, false},   {0x1e95f, true, false},
      {0x1e960, false, false}, {0x1f600, false, false}, {0x10ffff, false, false}, {0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_punctuation(c.c), c.punctuation) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_letter_or_digit(c.c), c.letter_or_digit) << std::hex << static_cast<unsigned>(c.c);
  }
}

}  // namespace
}  // namespace pos
