/*
 * Checks the text form of keys both ways: hex digits decode to bytes or to nullopt, and a newly
 * made key must decode again.
 */
#include "pos-core/src/records/staff/pin_keys.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(PinKeys, DecodesOnlyKeyText) {
  const std::string digits32 = "000102030405060708090a0b0c0d0e0f";
  std::vector<unsigned char> bytes16(16);
  for (unsigned char i = 0; i < 16; ++i) bytes16[i] = i;
  // Digits of either case are taken, and 34 of them give 17 bytes, so sizes between 16 and 32
  // bytes pass. Thirty digits are too few, 33 leave half a byte, and a blank or newline around
  // good digits is refused, not trimmed.
  const struct {
    std::string text;
    std::optional<std::vector<unsigned char>> bytes;
  } cases[] = {
      {digits32, bytes16},
      {"000102030405060708090A0B0C0D0E0F", bytes16},
      {std::string(64, 'f'), std::vector<unsigned char>(32, 0xff)},
      {std::string(34, 'A'), std::vector<unsigned char>(17, 0xaa)},
      {std::string(30, 'a'), std::nullopt},
      {std::string(33, 'a'), std::nullopt},
      {" " + digits32, std::nullopt},
      {digits32 + "\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_key_text(c.text), c.bytes) << c.text;
  // Spoils each of the 32 positions in turn, so both digits of every pair are seen to be checked.
  for (std::size_t at = 0; at < digits32.size(); ++at) {
    std::string text = digits32;
    text[at] = 'g';
    EXPECT_EQ(decode_key_text(text), std::nullopt) << text;
  }
}

TEST(PinKeys, NewKeyIs32RandomBytesAsLowerCaseHex) {
  const std::string key = new_key_text();
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  ASSERT_TRUE(decode_key_text(key));
  EXPECT_EQ(decode_key_text(key)->size(), 32u);
  EXPECT_NE(new_key_text(), key);
}

}  // namespace
}  // namespace pos
