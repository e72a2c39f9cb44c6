/*
 * Checks how single phone codes and cash denominations are tidied into entries, or refused with
 * nullopt.
 */
#include "pos-core/src/payment_terminal/profile_entries.hpp"

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(ProfileEntries, PhoneCodesKeepOneToFourDigits) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"+966", "+966"},        {"00966", "+966"},     {"123-4", "+1234"},  {"1", "+1"},
      {"12345", std::nullopt}, {"000", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [code, expected] : cases) {
    // Codes are reduced to their digits without leading zeros, so 00966 and +966 agree, and "000"
    // has nothing left.
    const auto entry = phone_code_entry({" SA ", " Saudi Arabia ", code});
    EXPECT_EQ(entry ? std::optional(entry->code) : std::nullopt, expected) << code;
    if (entry) {
      EXPECT_EQ(*entry, (PhoneCodeEntry{"SA", "Saudi Arabia", *expected}));
    }
  }
}

TEST(ProfileEntries, DenominationsAreNotesOrCoins) {
  const auto value = [](const char* text) { return Decimal::parse(text).value(); };
  // The value loses its trailing zero and replaces the blank label. The kind ignores case and
  // outer spaces, but another word, or a value not above zero, gives no entry.
  EXPECT_EQ(denomination_entry({value("0.50"), " ", " NOTE "}), (DenominationEntry{"0.5", "0.5", false}));
  EXPECT_EQ(denomination_entry({value("100"), " Hundred ", "coin"}), (DenominationEntry{"100", "Hundred", true}));
  EXPECT_EQ(denomination_entry({value("5"), "Five", "bill"}), std::nullopt);
  EXPECT_EQ(denomination_entry({value("5"), "Five", ""}), std::nullopt);
  EXPECT_EQ(denomination_entry({value("0"), "Zero", "coin"}), std::nullopt);
  EXPECT_EQ(denomination_entry({value("-1"), "Minus", "note"}), std::nullopt);
}

}  // namespace
}  // namespace pos
