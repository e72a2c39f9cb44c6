/*
 * Covers the stored forms of a PIN hash: a plain one with iterations, salt and digest, and a
 * sealed one that also names a key and holds a seal in place of the digest. The same texts go
 * through the check for usable input, the parser, and the sealing step that turns a plain form
 * into a sealed one. A separate digest of the server's text shows whether that text has changed.
 * Expected labels and seals are fixed strings, so a change in how they are computed fails here.
 */
#include "pos-core/src/records/pin_hash.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

const std::string kSalt = "WlpaWlpaWlpaWlpaWlpaWg==";                        // 16 bytes
const std::string kDigest = "p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";  // 32 bytes

// The defaults are a good salt and digest, so a case can spoil one field and leave the others
// valid.
std::string plain(std::string_view iterations, std::string_view salt = kSalt, std::string_view digest = kDigest) {
  return "pbkdf2_sha256$" + std::string(iterations) + "$" + std::string(salt) + "$" + std::string(digest);
}

// Strings at namespace scope are initialised in the order they are defined, and plain() reads
// kSalt and kDigest, so both must stand above this line.
const std::string kPlain = plain("120000");

// Fields in order: label, key id, iterations, salt, seal. The default seal is merely 32 bytes of
// the right shape; it was not made with any key, which is enough for tests of the format.
std::string sealed(std::string_view key_id, std::string_view seal = kDigest) {
  return "tovira_pin1$" + std::string(key_id) + "$120000$" + kSalt + "$" + std::string(seal);
}

// Iterations run from 1 to 2000000 and may carry a plus sign, but no space or other character.
// Twenty nines do not fit in 64 bits and must be refused, not wrapped round to a small count.
// White space is allowed only around the whole text. Base64 needs its padding and the standard
// alphabet, so "QQ" and a digest with a dash fail. A key id is exactly eight hex digits in either
// case, and a seal is exactly 32 bytes.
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
  // No stored text at all counts as unusable, just like an empty one.
  EXPECT_FALSE(pin_hash_is_usable(std::nullopt));
}

TEST(PinHash, ParsesTheFieldsOfEitherForm) {
  const auto plain_hash = parse_pin_hash(" " + kPlain + "\r\n");
  ASSERT_TRUE(plain_hash);
  EXPECT_EQ(*plain_hash,
            PinHash(PlainPinHash{std::vector<unsigned char>(16, 0x5a), std::vector<unsigned char>(32, 0xa7), 120000}));
  // The key id comes back in the letter case it was stored in, so comparing it with another id has
  // to take case into account.
  const auto sealed_hash = parse_pin_hash(sealed("0A1B2C3d"));
  ASSERT_TRUE(sealed_hash);
  SealedPinHash expected{"0A1B2C3d", std::vector<unsigned char>(16, 0x5a), {}, 120000};
  // The seal has a fixed size, unlike the salt vector, so it is filled after construction.
  expected.seal.fill(0xa7);
  EXPECT_EQ(*sealed_hash, PinHash(expected));
  // "QUI=" is the Base64 of the two letters A and B, which shows that padding adds no bytes to the
  // salt.
  EXPECT_EQ(parse_pin_hash(plain("10", "QUI=")),
            PinHash(PlainPinHash{{'A', 'B'}, std::vector<unsigned char>(32, 0xa7), 10}));
  EXPECT_EQ(parse_pin_hash(plain("0")), std::nullopt);
}

// Fixed key and results, so every build agrees on the labels.
const PinKey kKey(std::vector<unsigned char>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
// These two values belong to kKey and kDigest above; changing either input means working them out
// again.
const std::string kKeyId = "26fdccf0";
const std::string kSeal = "CRt3QlmGSs7vtGqQNDDEttIyVNSM6dvsHpz5lkeyhTI=";  // of the 32-byte kDigest

// The id has eight hex digits, the length the sealed form requires. The second key is 16 bytes
// long, so a key need not have 32.
TEST(PinHash, KeyIdIsTheStartOfAKeyedDigestOfTheLabel) {
  EXPECT_EQ(kKey.id(), kKeyId);
  EXPECT_EQ(PinKey(std::vector<unsigned char>(16, 0x42)).id(), "2368c16b");
}

// Salt and iterations are copied into the sealed text and do not affect the seal: kSeal is the
// same for every salt and count here. The count is written afresh, so "+120000" comes out as
// 120000. Digests of 16 or 64 bytes are usable as plain hashes but do not fit the 32-byte seal, so
// they give no result. A text that is already sealed gives none either, which prevents sealing
// twice.
TEST(PinHash, SealsOnlyAPlainHashWithA32ByteDigest) {
  const std::string digest16 = "AQEBAQEBAQEBAQEBAQEBAQ==";
  const std::string digest64 =
      "p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enpw==";
  const struct {
    std::string text;
    std::optional<std::string> sealed;
  } cases[] = {
      {plain("120000"), "tovira_pin1$" + kKeyId + "$120000$" + kSalt + "$" + kSeal},
      {"\t" + kPlain + "\n", "tovira_pin1$" + kKeyId + "$120000$" + kSalt + "$" + kSeal},
      {plain("+120000"), "tovira_pin1$" + kKeyId + "$120000$" + kSalt + "$" + kSeal},
      {plain("7", "QQ=="), "tovira_pin1$" + kKeyId + "$7$QQ==$" + kSeal},
      {plain("7", "QUI="), "tovira_pin1$" + kKeyId + "$7$QUI=$" + kSeal},
      {plain("7", "QUJD"), "tovira_pin1$" + kKeyId + "$7$QUJD$" + kSeal},
      {plain("120000", kSalt, digest16), std::nullopt},
      {plain("120000", kSalt, digest64), std::nullopt},
      {plain("0"), std::nullopt},
      {sealed(kKeyId), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pin_seal_digest(c.text, kKey), c.sealed) << c.text;
}

// Works on the trimmed text, not on the parsed fields: white space around it makes no difference,
// but "+120000" gives another digest although it parses to the same count and seals to the same
// text. The key matters too, so digests made under different keys cannot be compared.
TEST(PinHash, SourceDigestNamesTheTrimmedServerText) {
  const std::string source = "07e8bc0fd2789ff26488ef93f84119a1b5bf2102d268923a5b563f3478f6aca7";
  EXPECT_EQ(pin_source_digest(kKey, plain("120000")), source);
  EXPECT_EQ(pin_source_digest(kKey, "  " + kPlain + "\r\n"), source);
  EXPECT_NE(pin_source_digest(kKey, plain("+120000")), source);
  EXPECT_NE(pin_source_digest(PinKey(std::vector<unsigned char>(16, 0x42)), plain("120000")), source);
}

}  // namespace
}  // namespace pos
