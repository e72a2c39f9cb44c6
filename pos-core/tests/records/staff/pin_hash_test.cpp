/*
 * Checks the whole life of a stored PIN hash: parsing its text, sealing a plain digest under a
 * key, verifying a typed PIN and choosing an iteration count. It also covers the seals of typing
 * runs, which let a later PIN be compared with the characters typed earlier. Parsing gives one of
 * two forms, plain or sealed, and verification depends on which it is, since a sealed hash needs
 * the key that made it. Fixed keys, salts and results at file level are shared by the tests and
 * are never changed.
 */
#include "pos-core/src/records/staff/pin_hash.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

const std::string kSalt = "WlpaWlpaWlpaWlpaWlpaWg==";                        // 16 bytes
const std::string kDigest = "p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=";  // 32 bytes

// Joins the parts without checking them, so the tables can also build malformed texts.
std::string plain(std::string_view iterations, std::string_view salt = kSalt, std::string_view digest = kDigest) {
  return "pbkdf2_sha256$" + std::string(iterations) + "$" + std::string(salt) + "$" + std::string(digest);
}

// Built during static initialisation from the salt and digest above, which are the helper's
// default arguments. Within one file such objects are initialised in order of definition, so this
// must stay below them.
const std::string kPlain = plain("120000");

// Only the key id and the seal vary; the count and the salt are fixed.
std::string sealed(std::string_view key_id, std::string_view seal = kDigest) {
  return "tovira_pin1$" + std::string(key_id) + "$120000$" + kSalt + "$" + std::string(seal);
}

TEST(PinHash, RecognisesOnlyWellFormedStoredTexts) {
  // Counts from 1 to 2000000 are accepted, with an optional plus sign, and a number too large for
  // 64 bits is refused rather than wrapped. White space may surround the whole text but not a
  // field. Base64 must be padded and use the standard alphabet, so "QQ" and a digest with "-"
  // fail. A sealed text needs exactly eight hex digits, in either case, and a 32-byte seal. An
  // extra field spoils both forms.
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
  EXPECT_FALSE(pin_hash_is_usable(std::nullopt));
}

TEST(PinHash, ParsesTheFieldsOfEitherForm) {
  const auto plain_hash = parse_pin_hash(" " + kPlain + "\r\n");
  ASSERT_TRUE(plain_hash);
  EXPECT_EQ(*plain_hash,
            PinHash(PlainPinHash{std::vector<unsigned char>(16, 0x5a), std::vector<unsigned char>(32, 0xa7), 120000}));
  // The key id keeps its mixed case through parsing, which matters because verification compares
  // it byte for byte.
  const auto sealed_hash = parse_pin_hash(sealed("0A1B2C3d"));
  ASSERT_TRUE(sealed_hash);
  // The seal has a fixed size, so it starts out empty in the braces and is filled on the next
  // line.
  SealedPinHash expected{"0A1B2C3d", std::vector<unsigned char>(16, 0x5a), {}, 120000};
  expected.seal.fill(0xa7);
  EXPECT_EQ(*sealed_hash, PinHash(expected));
  EXPECT_EQ(parse_pin_hash(plain("10", "QUI=")),
            PinHash(PlainPinHash{{'A', 'B'}, std::vector<unsigned char>(32, 0xa7), 10}));
  EXPECT_EQ(parse_pin_hash(plain("0")), std::nullopt);
}

// Fixed key and results, so every build agrees on the labels.
const PinKey kKey(std::vector<unsigned char>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
const std::string kKeyId = "26fdccf0";
const std::string kSeal = "CRt3QlmGSs7vtGqQNDDEttIyVNSM6dvsHpz5lkeyhTI=";  // of the 32-byte kDigest

// The id depends on the key alone and tells which key sealed a hash. Changing how it is derived
// would leave hashes sealed earlier with an id that no longer fits their key, and verification
// would answer cannot_check.
TEST(PinHash, KeyIdIsTheStartOfAKeyedDigestOfTheLabel) {
  EXPECT_EQ(kKey.id(), kKeyId);
  EXPECT_EQ(PinKey(std::vector<unsigned char>(16, 0x42)).id(), "2368c16b");
}

// The seal covers the digest alone, so rows with other salts and counts all end in the same seal.
// The count is written afresh from its parsed value, which turns "+120000" into "120000". Digests
// of 16 or 64 bytes are valid plain hashes but cannot be sealed, and a text that is already sealed
// is not sealed again.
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

// This digest is taken over the trimmed text, not the parsed fields: "+120000" gives another
// result here although it seals to the same hash as "120000". It also changes with the key.
TEST(PinHash, SourceDigestNamesTheTrimmedServerText) {
  const std::string source = "07e8bc0fd2789ff26488ef93f84119a1b5bf2102d268923a5b563f3478f6aca7";
  EXPECT_EQ(pin_source_digest(kKey, plain("120000")), source);
  EXPECT_EQ(pin_source_digest(kKey, "  " + kPlain + "\r\n"), source);
  EXPECT_NE(pin_source_digest(kKey, plain("+120000")), source);
  EXPECT_NE(pin_source_digest(PinKey(std::vector<unsigned char>(16, 0x42)), plain("120000")), source);
}

// Digests and seals below were made with Python's hashlib and hmac.
const std::string kSalt1234 = "c2FsdA==";  // "salt"
std::string plain_1234(std::string_view iterations, std::string_view digest) {
  return plain(iterations, kSalt1234, digest);
}
const std::string k1234Digest32 = "/vKS0jH25vXnh7ItsSiw5Q0uddDD1/KYnnf3ICZGcXs=";
const std::string kSealed2468 =
    "tovira_pin1$" + kKeyId + "$1000$" + kSalt + "$N1qF9w+V8uX5T/RT6NL16hpORZSO44Vl+k59gPE7tnw=";
const PinKey kOtherKey(std::vector<unsigned char>(32, 0x77));

TEST(VerifyPinHash, ChecksPinsAgainstHashesMadeElsewhere) {
  const std::string arabic_indic = "\u0661\u0662\u0663\u0664";
  // Swaps only the letter case of the key id; the substr skips a prefix of equal length and keeps
  // the rest as it was.
  const std::string upper_id = "tovira_pin1$26FDCCF0" + kSealed2468.substr(std::string("tovira_pin1$26fdccf0").size());
  // A plain hash needs no key and ignores one that is given. Digests of 16, 32 and 64 bytes all
  // match, so the derived length must follow the stored one. The PIN is hashed as its UTF-8 bytes:
  // Arabic-Indic digits do not match the ASCII "1234". With no key or the wrong key a sealed hash
  // answers cannot_check for right and wrong PINs alike, so callers must not read that as a
  // mismatch.
  const struct {
    std::string text;
    std::string pin;
    const PinKey* key;
    PinCheck expected;
  } cases[] = {
      {plain_1234("1000", k1234Digest32), "1234", nullptr, PinCheck::match},
      {plain_1234("+1000", k1234Digest32), "1234", nullptr, PinCheck::match},
      {plain_1234("1000", k1234Digest32), "1234", &kKey, PinCheck::match},
      {plain_1234("1000", k1234Digest32), "1235", nullptr, PinCheck::mismatch},
      {plain_1234("1000", k1234Digest32), "12345", nullptr, PinCheck::mismatch},
      {plain_1234("1000", k1234Digest32), "", nullptr, PinCheck::mismatch},
      {plain_1234("1001", k1234Digest32), "1234", nullptr, PinCheck::mismatch},
      {plain_1234("1000", "/vKS0jH25vXnh7ItsSiw5Q=="), "1234", nullptr, PinCheck::match},
      {plain_1234("1000", "/vKS0jH25vXnh7ItsSiw5Q0uddDD1/KYnnf3ICZGcXv0p52nP9cV78uSAECp0WU9B0+F13WzYKIq5tFFX8BxgA=="),
       "1234", nullptr, PinCheck::match},
      {plain_1234("3", "3a+gWfyobAJuO6C9k6MsL5R5oPoosn61D78Gb1SSo5U="), arabic_indic, nullptr, PinCheck::match},
      {plain_1234("3", "3a+gWfyobAJuO6C9k6MsL5R5oPoosn61D78Gb1SSo5U="), "1234", nullptr, PinCheck::mismatch},
      {kSealed2468, "2468", &kKey, PinCheck::match},
      {kSealed2468, "2469", &kKey, PinCheck::mismatch},
      {kSealed2468, "2468", nullptr, PinCheck::cannot_check},
      {kSealed2468, "2469", nullptr, PinCheck::cannot_check},
      {kSealed2468, "2468", &kOtherKey, PinCheck::cannot_check},
      {kSealed2468, "2469", &kOtherKey, PinCheck::cannot_check},
      {upper_id, "2468", &kKey, PinCheck::cannot_check},  // the id as stored, byte for byte
  };
  for (const auto& c : cases) {
    const auto hash = parse_pin_hash(c.text);
    // Each text must parse, so that cannot_check can only come from verification and not from a
    // malformed hash.
    ASSERT_TRUE(hash) << c.text;
    EXPECT_EQ(verify_pin_hash(*hash, c.pin, c.key), c.expected) << c.text << " " << c.pin;
  }
}

TEST(VerifyPinHash, SealedServerHashAndNewHashCheckTheSamePinUnderTheirKeyOnly) {
  const auto resealed = pin_seal_digest(plain_1234("1000", k1234Digest32), kKey);
  ASSERT_TRUE(resealed);
  const auto made = new_sealed_pin_hash("1234", kKey, 1000);
  EXPECT_NE(new_sealed_pin_hash("1234", kKey, 1000), made);  // a fresh salt each time
  // A hash resealed from a plain one and a hash made anew must behave alike. Both use 1000
  // iterations, which keeps the test quick.
  for (const auto& text : {*resealed, made}) {
    const auto hash = parse_pin_hash(text);
    ASSERT_TRUE(hash) << text;
    EXPECT_EQ(verify_pin_hash(*hash, "1234", &kKey), PinCheck::match) << text;
    EXPECT_EQ(verify_pin_hash(*hash, "4321", &kKey), PinCheck::mismatch) << text;
    EXPECT_EQ(verify_pin_hash(*hash, "1234", &kOtherKey), PinCheck::cannot_check) << text;
  }
  const auto parsed = parse_pin_hash(made);
  // std::get throws if the variant holds the plain form, so this line also requires a sealed hash.
  // The loop above has already shown that the text parses.
  const auto& sealed = std::get<SealedPinHash>(*parsed);
  EXPECT_EQ(sealed.key_id, kKeyId);
  EXPECT_EQ(sealed.iterations, 1000u);
  ASSERT_EQ(sealed.salt.size(), 16u);
  // Byte 6 carries the version 4 in its upper half and byte 8 starts with the bits 10, so the
  // masks leave 0x40 and 0x80. These six bits are fixed, which leaves 122 of the salt's 128 to
  // vary.
  EXPECT_EQ(sealed.salt[6] & 0xf0, 0x40);  // a version-4 UUID's layout
  EXPECT_EQ(sealed.salt[8] & 0xc0, 0x80);
}

// get_if gives null for the sealed form, so the first check proves the hash is plain. That is what
// lets it be verified without a key and answer mismatch instead of cannot_check.
TEST(VerifyPinHash, DummyHashIsAWellFormedPlainHashThatMatchesNoPin) {
  const auto* dummy = std::get_if<PlainPinHash>(&dummy_pin_hash());
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy->iterations, 120000u);
  EXPECT_EQ(dummy->salt.size(), 16u);
  EXPECT_EQ(dummy->digest.size(), 32u);
  EXPECT_EQ(verify_pin_hash(dummy_pin_hash(), "1234", nullptr), PinCheck::mismatch);
}

TEST(PinIterations, TargetCountFollowsTheHardeningSetting) {
  // The rows fit 1,200,000,000 divided by the measured microseconds, rounded down to a multiple of
  // 10,000 and held between 120,000 and 1,000,000. For 7000 the quotient is 171,428, which becomes
  // 170,000; for 60000 it is 20,000, which is raised to 120,000. A measurement of zero gives the
  // upper limit, so it must not reach a division.
  const struct {
    std::uint64_t micros;
    std::uint32_t iterations;
  } calibrations[] = {
      {0, 1'000'000},  {1, 1'000'000},  {1200, 1'000'000}, {2000, 600'000},
      {7000, 170'000}, {9999, 120'000}, {10000, 120'000},  {60000, 120'000},
  };
  for (const auto& c : calibrations) EXPECT_EQ(calibrated_iterations_for(c.micros), c.iterations) << c.micros;

  using Mode = PinHardening::Mode;
  // Off gives no target even when a count is set. Fixed counts are held between 1 and 2,000,000,
  // the range the parser accepts; a hash made with 2,000,001 could not be read back.
  EXPECT_EQ(target_pin_iterations({Mode::off, 5000}), std::nullopt);
  EXPECT_EQ(target_pin_iterations({Mode::fixed, 0}), 1u);
  EXPECT_EQ(target_pin_iterations({Mode::fixed, 5000}), 5000u);
  EXPECT_EQ(target_pin_iterations({Mode::fixed, 2'000'001}), 2'000'000u);
  // The measured speed differs between machines, so only the range and the step of 10,000 can be
  // checked.
  const auto calibrated = target_pin_iterations({Mode::calibrated, 0});
  ASSERT_TRUE(calibrated);
  EXPECT_GE(*calibrated, 120'000u);
  EXPECT_LE(*calibrated, 1'000'000u);
  EXPECT_EQ(*calibrated % 10'000, 0u);
  EXPECT_EQ(target_pin_iterations({Mode::calibrated, 7}), calibrated);  // measured once per process
}

const std::vector<unsigned char> kTypingKey(32, 0x33);
// The span does not own its bytes, so the vector above has to be defined first and outlive it.
const std::span<const unsigned char> kTyping(kTypingKey);
const std::string kRunSalt = "0123456789abcdef0123456789abcdef";

TEST(PinRunSeal, SealsUnderTheTypingKeyOrWithPbkdf2) {
  EXPECT_EQ(pin_run_seal(kTyping, kRunSalt, "anna@example.com", "1234"),
            (PinRunSeal{"50fe57826b5c5d41b2db091cfcf6c90a80fe974ef8071d53bd5c26bc233188e5", "hmac"}));
  EXPECT_EQ(pin_run_seal(std::nullopt, kRunSalt, "anna@example.com", "1234"),
            (PinRunSeal{"6301dd385c3307fe47a50de745003ca5f4c1b9970736fca9f5cace0106bec053", "pbkdf2"}));
  // Length prefixes keep the texts apart.
  EXPECT_NE(pin_run_seal(kTyping, kRunSalt, "anna@example.com1", "234").seal,
            pin_run_seal(kTyping, kRunSalt, "anna@example.com", "1234").seal);
}

TEST(PinRunSeal, TypedPinMatchesARunThatSealedItsFirstCharacters) {
  const std::string user = "anna@example.com";
  const std::string hmac_seal = pin_run_seal(kTyping, kRunSalt, user, "1234").seal;
  const std::string pbkdf2_seal = pin_run_seal(std::nullopt, kRunSalt, user, "1234").seal;
  const std::string arabic_indic = "\u0661\u0662\u0663";  // two bytes each
  // substr counts bytes: three bytes end in the middle of the second character, four end exactly
  // after it.
  const std::string half_char = pin_run_seal(kTyping, kRunSalt, user, arabic_indic.substr(0, 3)).seal;
  const std::string two_chars = pin_run_seal(kTyping, kRunSalt, user, arabic_indic.substr(0, 4)).seal;
  using Key = std::optional<std::span<const unsigned char>>;
  // The run's length counts bytes, and only that many leading bytes of the typed PIN are compared,
  // so "12345" matches a run over "1234" while the shorter "123" cannot. User and salt must be the
  // same as when sealing. The kind must suit the key: a pbkdf2 run fails once a typing key is
  // present, and an hmac run fails without one. A run that ends inside a character is refused
  // although its seal was made from those very bytes.
  const struct {
    TypingRunSeal run;
    Key key;
    std::string user;
    std::string typed;
    bool matches;
  } cases[] = {
      {{4, kRunSalt, "hmac", hmac_seal}, kTyping, user, "1234", true},
      {{4, kRunSalt, "hmac", hmac_seal}, kTyping, user, "12345", true},
      {{4, kRunSalt, "hmac", hmac_seal}, kTyping, user, "123", false},
      {{4, kRunSalt, "hmac", hmac_seal}, kTyping, user, "1243", false},
      {{4, kRunSalt, "hmac", hmac_seal}, kTyping, "bob@example.com", "12345", false},
      {{4, "fedcba9876543210fedcba9876543210", "hmac", hmac_seal}, kTyping, user, "12345", false},
      {{4, kRunSalt, "hmac", hmac_seal}, std::nullopt, user, "12345", false},
      {{4, kRunSalt, "pbkdf2", pbkdf2_seal}, std::nullopt, user, "12345", true},
      {{4, kRunSalt, "pbkdf2", pbkdf2_seal}, kTyping, user, "12345", false},
      {{3, kRunSalt, "hmac", half_char}, kTyping, user, arabic_indic, false},
      {{4, kRunSalt, "hmac", two_chars}, kTyping, user, arabic_indic, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typing_run_matches(c.run, c.key, c.user, c.typed), c.matches)
        << c.run.len << " " << c.run.kind << " " << c.user << " " << c.typed;
  }
}

}  // namespace
}  // namespace pos
