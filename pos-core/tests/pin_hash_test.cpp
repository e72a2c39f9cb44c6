/*
 * Checks which stored PIN texts pin_hash_is_usable accepts and that staff_entry_from_cashier bases
 * its PIN flag on the same question. Two helpers build texts in the two accepted forms,
 * pbkdf2_sha256 and tovira_pin1, so that a case can spoil a single field.
 */
#include "pos-core/src/pin_hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pos {
namespace {

const std::string kSalt = "WlpaWlpaWlpaWlpaWlpaWg==";                       // 16 bytes
const std::string kDigest = "p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";  // 32 bytes

// The iteration count is passed as text so that a case can put in something that is no number,
// such as "12a" or nothing.
std::string plain(std::string_view iterations, std::string_view salt = kSalt, std::string_view digest = kDigest) {
  return "pbkdf2_sha256$" + std::string(iterations) + "$" + std::string(salt) + "$" + std::string(digest);
}

// The count and salt are fixed here; only the key id, eight hex digits in either case, and the
// 32-byte seal vary.
std::string sealed(std::string_view key_id, std::string_view seal = kDigest) {
  return "tovira_pin1$" + std::string(key_id) + "$120000$" + kSalt + "$" + std::string(seal);
}

// Counts from 1 to 2000000 pass, with a leading plus allowed. Space is accepted around the whole
// text but not inside a field. Base64 is read strictly: "QQ==" is one byte, "QQ" lacks its
// padding, and "QR==" fails because R is 17, binary 010001, whose last four bits belong to no byte
// and must be zero.
TEST(PinHash, RecognisesOnlyWellFormedStoredTexts) {
  const struct {
    std::string text;
    bool usable;
  } cases[] = {
      {plain("120000"), true},
      {"  " + plain("120000") + "\n", true},
      {plain("+120000"), true},
      {plain("1"), true},
      {plain("2000000"), true},
      {plain("0"), false},
      {plain("2000001"), false},
      {plain("99999999999999999999"), false},
      {plain("-5"), false},
      {plain(""), false},
      {plain("+"), false},
      {plain("12a"), false},
      {plain(" 120000"), false},
      // salt 1 to 64 bytes, digest 16 to 64 bytes
      {plain("10", "QQ=="), true},
      {plain("10", "QQ"), false},
      {plain("10", "QR=="), false},  // stray bits after the last byte
      {plain("10", ""), false},
      {plain("10", "AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAw=="), true},
      {plain("10", "AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM="), false},
      {plain("10", kSalt, "AQEBAQEBAQEBAQEBAQEBAQ=="), true},
      {plain("10", kSalt, "AQEBAQEBAQEBAQEBAQEB"), false},
      {plain("10", kSalt, "p6en-6enp6enp6enp6enp6enp6enp6enp6enp6enp6c="), false},
      {plain("10") + "$x", false},
      {"pbkdf2_sha1$10$" + kSalt + "$" + kDigest, false},
      {sealed("0a1b2c3d"), true},
      {sealed("0A1B2C3D"), true},
      {sealed("0a1b2c3"), false},
      {sealed("0a1b2c3d4"), false},
      {sealed("0a1b2c3g"), false},
      {sealed("0a1b2c3d", "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBw=="), false},  // 31 bytes
      {sealed("0a1b2c3d", "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcH"), false},  // 33 bytes
      {sealed("0a1b2c3d") + "$x", false},
      {"tovira_pin1$120000$" + kSalt + "$" + kDigest, false},
      {"", false},
      {"not a hash", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pin_hash_is_usable(c.text), c.usable) << c.text;
  // A cashier without a stored text has no usable PIN either.
  EXPECT_FALSE(pin_hash_is_usable(std::nullopt));
}

// Both cashiers have true as their third field, so the false for "bo" can come only from the
// unusable text "garbage".
TEST(PinHash, StaffEntryTellsWhetherTheCashierHasAPin) {
  const Cashier with_pin{"amal", "Amal K", true, plain("120000"), {}};
  EXPECT_EQ(staff_entry_from_cashier(with_pin), (StaffEntry{"amal", "Amal K", true}));
  const Cashier without{"bo", "", true, "garbage", {"Cashier"}};
  EXPECT_EQ(staff_entry_from_cashier(without), (StaffEntry{"bo", "", false}));
}

}  // namespace
}  // namespace pos
