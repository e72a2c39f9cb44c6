/*
 * Parses, makes and checks PIN hashes, and seals the part of a PIN typed so far. Texts are split
 * at '$' and parsed into a plain or a sealed form. Both rest on PBKDF2; a sealed hash then passes
 * the derived bytes through an HMAC under the PIN key, so checking it takes the same key as
 * sealing it. Sealing a plain hash therefore needs no PIN, only its stored digest. Calibration and
 * the dummy hash are function statics, set up on first use and shared by later calls.
 */
#include "pos-core/src/records/staff/pin_hash.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/uuid.hpp"

namespace pos {

namespace {

// Bounds both the counts read from stored text and the configured count, so a hash made at the
// largest setting can still be parsed.
constexpr std::uint32_t kMaxIterations = 2'000'000;
constexpr std::string_view kPlainTag = "pbkdf2_sha256";
constexpr std::string_view kSealedTag = "tovira_pin1";

// Domain labels; every device of a site must use the same ones, as a hub and
// its terminals check each other's sealed hashes.
constexpr std::string_view kSourceLabel{"tovira pin source v1\0", 21};
// The explicit length keeps the trailing zero byte, which is part of the HMAC input. Dropping it
// would change every seal.
constexpr std::string_view kSealLabel{"tovira pin seal v1\0", 19};
constexpr std::string_view kKeyIdLabel = "tovira pin key id";
static_assert(kKeyIdLabel.size() == 17);

// Calibration input, and the salt and digest of the dummy hash.
constexpr std::string_view kCalibrationPassword = "tovira";
constexpr std::string_view kCalibrationSalt = "tovira calibrate";
static_assert(kCalibrationPassword.size() == 6 && kCalibrationSalt.size() == 16);
constexpr std::string_view kDummyHash =
    "pbkdf2_sha256$120000$dG92aXJhIGR1bW15IHBpbg==$LaizjD/IjXpp+k90jcwws69+NBdWBIMWAV9pQ82u1CA=";

// The count is not stored with a run's seal, so changing it makes earlier keyless seals stop
// matching.
constexpr std::uint32_t kRunSealIterations = 120'000;

using Bytes = std::vector<unsigned char>;
using Mac = std::array<unsigned char, 32>;

// Secret bytes, wiped when they go so that no copy stays in freed memory. Sized
// once: growing would leave the old buffer behind unwiped.
class SecretBytes {
 public:
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  // A moved-from vector is left empty: the buffer changes hands, no copy is made.
  SecretBytes(SecretBytes&&) noexcept = default;
  SecretBytes& operator=(SecretBytes&&) = delete;
  // OPENSSL_cleanse is not optimised away, whereas a plain memset on a buffer about to be freed
  // may be.
  ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

  unsigned char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  // Lets the bytes go straight to the hash functions. The span is only a view and must not outlive
  // this object.
  operator std::span<const unsigned char>() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Returns views into `text`, which must outlive them. Empty fields are kept: "a$$b" gives "a", ""
// and "b", and an empty text gives one empty field, so callers can rely on the exact count.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = text.find('$');
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

// Digits with an optional leading '+', from 1 to the cap.
std::optional<std::uint32_t> parse_iterations(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after every digit, so `value` is at most 2,000,000 before the next multiplication
    // and the 32-bit sum cannot wrap, however many digits follow. Leading zeros pass: "007" reads
    // as 7.
    if (value > kMaxIterations) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
}

// Canonical standard Base64 of `min` to `max` bytes; none for anything else.
std::optional<Bytes> decoded_field(std::string_view field, std::size_t min, std::size_t max) {
  const std::optional<std::string> text = decode_canonical_base64(field);
  if (!text || text->size() < min || text->size() > max) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

// Only the shape is checked here; whether the id belongs to the key at hand is decided in
// `pin_hash_checkable`.
bool is_key_id(std::string_view field) {
  if (field.size() != 8) return false;
  return std::ranges::all_of(field, [](char c) { return hex_digit_value(c) >= 0; });
}

std::optional<PlainPinHash> parse_plain(const std::vector<std::string_view>& f) {
  if (f.size() != 4 || f[0] != kPlainTag) return std::nullopt;
  PlainPinHash hash;
  const auto iterations = parse_iterations(f[1]);
  if (!iterations) return std::nullopt;
  hash.iterations = *iterations;
  auto salt = decoded_field(f[2], 1, 64);
  if (!salt) return std::nullopt;
  hash.salt = std::move(*salt);
  // Digests of other lengths than 32 are accepted here, as a plain check derives as many bytes as
  // are stored. Only sealing insists on 32.
  auto digest = decoded_field(f[3], 16, 64);
  if (!digest) return std::nullopt;
  hash.digest = std::move(*digest);
  return hash;
}

std::optional<SealedPinHash> parse_sealed(const std::vector<std::string_view>& f) {
  if (f.size() != 5 || f[0] != kSealedTag || !is_key_id(f[1])) return std::nullopt;
  SealedPinHash hash;
  hash.key_id = std::string(f[1]);
  const auto iterations = parse_iterations(f[2]);
  if (!iterations) return std::nullopt;
  hash.iterations = *iterations;
  auto salt = decoded_field(f[3], 1, 64);
  if (!salt) return std::nullopt;
  hash.salt = std::move(*salt);
  // Equal lower and upper bounds demand exactly 32 bytes, so the copy below fills the whole array
  // and never runs past it.
  const auto seal = decoded_field(f[4], hash.seal.size(), hash.seal.size());
  if (!seal) return std::nullopt;
  std::copy(seal->begin(), seal->end(), hash.seal.begin());
  return hash;
}

// HMAC-SHA256 under `key` over the label followed by the data.
Mac hmac(std::span<const unsigned char> key, std::string_view label, std::span<const unsigned char> data) {
  // The joined message may hold a derived PIN digest, so it is built in a buffer that is wiped on
  // return.
  SecretBytes message(label.size() + data.size());
  std::copy(data.begin(), data.end(), std::copy(label.begin(), label.end(), message.data()));
  Mac mac{};
  unsigned int length = 0;
  // Fails only when OpenSSL cannot allocate its context.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), mac.data(),
           &length) == nullptr) {
    throw std::bad_alloc();
  }
  return mac;
}

std::span<const unsigned char> text_bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// PBKDF2-HMAC-SHA256 of `size` bytes.
SecretBytes pbkdf2(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                   std::uint32_t iterations, std::size_t size) {
  SecretBytes out(size);
  // Fails only when OpenSSL cannot allocate its context.
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(size), out.data()) != 1) {
    throw std::bad_alloc();
  }
  return out;
}

// Every byte compared, so the time taken does not tell where they differ.
bool equal_in_constant_time(std::span<const unsigned char> a, std::span<const unsigned char> b) {
  // The sizes must agree first, because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sealed_text(std::string_view key_id, std::uint32_t iterations, std::span<const unsigned char> salt,
                        std::span<const unsigned char> seal) {
  return std::string(kSealedTag) + "$" + std::string(key_id) + "$" + std::to_string(iterations) + "$" +
         encode_base64(salt) + "$" + encode_base64(seal);
}

std::uint32_t measure_calibrated_iterations() {
  const auto started = std::chrono::steady_clock::now();
  // The derived bytes are dropped; only the time taken matters. The output is 32 bytes, as for a
  // new hash, so the measured cost per iteration carries over.
  pbkdf2(text_bytes(kCalibrationPassword), text_bytes(kCalibrationSalt), 10'000, 32);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  return calibrated_iterations_for(static_cast<std::uint64_t>(std::max<std::int64_t>(micros, 1)));
}

// Each text as its byte length in 8 big-endian bytes followed by its bytes.
SecretBytes run_seal_message(std::initializer_list<std::string_view> texts) {
  std::size_t total = 0;
  // The full size is needed up front, as the buffer cannot grow. Texts of 1, 2 and 2 bytes need 3
  // * 8 + 5 = 29 bytes.
  for (const auto text : texts) total += 8 + text.size();
  SecretBytes message(total);
  unsigned char* at = message.data();
  for (const auto text : texts) {
    const std::uint64_t size = text.size();
    // Most significant byte first: a size of 300 is written as six zero bytes, then 0x01 and 0x2c.
    for (int shift = 56; shift >= 0; shift -= 8) *at++ = static_cast<unsigned char>(size >> shift);
    at = std::copy(text.begin(), text.end(), at);
  }
  return message;
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

std::optional<PinHash> parse_pin_hash(std::string_view text) {
  const auto fields = split_fields(trim(text));
  // The two forms differ in tag and field count, so no text satisfies both parsers and the order
  // of these attempts does not matter.
  if (auto plain = parse_plain(fields)) return std::move(*plain);
  if (auto sealed = parse_sealed(fields)) return std::move(*sealed);
  return std::nullopt;
}

bool pin_hash_is_usable(std::optional<std::string_view> stored) {
  return stored && parse_pin_hash(*stored).has_value();
}

std::string pin_key_id(std::span<const unsigned char> key_bytes) {
  // The label alone is the message. The id depends only on the key bytes, so devices holding the
  // same key arrive at the same id.
  const Mac mac = hmac(key_bytes, kKeyIdLabel, {});
  return lower_hex(std::span(mac).first(4));
}

std::optional<std::string> pin_seal_digest(std::string_view text, const PinKey& key) {
  const auto plain = parse_plain(split_fields(trim(text)));
  // The sealed form does not record a digest length, and `verify_pin_hash` derives 32 bytes for
  // it. A seal over any other length could never match.
  if (!plain || plain->digest.size() != 32) return std::nullopt;
  const Mac seal = hmac(key.bytes(), kSealLabel, plain->digest);
  return sealed_text(key.id(), plain->iterations, plain->salt, seal);
}

std::string pin_source_digest(const PinKey& key, std::string_view server_hash) {
  // A label of its own keeps this digest apart from a seal made under the same key.
  return lower_hex(hmac(key.bytes(), kSourceLabel, text_bytes(trim(server_hash))));
}

bool pin_hash_checkable(const PinHash& hash, const PinKey* key) {
  const auto* sealed = std::get_if<SealedPinHash>(&hash);
  // Ids are compared exactly, and a key's own id is in lower case.
  return sealed == nullptr || (key != nullptr && sealed->key_id == key->id());
}

PinCheck verify_pin_hash(const PinHash& hash, std::string_view pin, const PinKey* key) {
  if (const auto* plain = std::get_if<PlainPinHash>(&hash)) {
    // The digest's own length sets how much is derived, so plain hashes of 16 to 64 bytes can be
    // checked.
    const SecretBytes derived = pbkdf2(text_bytes(pin), plain->salt, plain->iterations, plain->digest.size());
    return equal_in_constant_time(derived, plain->digest) ? PinCheck::match : PinCheck::mismatch;
  }
  // Comes before the derivation, so an unusable key costs no PBKDF2 run. Past this line the hash
  // is sealed and `key` is not null, which the code below relies on.
  if (!pin_hash_checkable(hash, key)) return PinCheck::cannot_check;
  const auto& sealed = std::get<SealedPinHash>(hash);
  const SecretBytes derived = pbkdf2(text_bytes(pin), sealed.salt, sealed.iterations, 32);
  // Repeats the step of `pin_seal_digest`: a correct PIN derives the original digest, and the same
  // key and label then give the stored seal.
  const Mac seal = hmac(key->bytes(), kSealLabel, derived);
  return equal_in_constant_time(seal, sealed.seal) ? PinCheck::match : PinCheck::mismatch;
}

std::string new_sealed_pin_hash(std::string_view pin, const PinKey& key, std::uint32_t iterations) {
  // The 16 salt bytes lie within the 1 to 64 that `parse_sealed` accepts.
  const std::array<std::uint8_t, 16> salt = new_uuid_v4_bytes();
  const SecretBytes derived = pbkdf2(text_bytes(pin), salt, iterations, 32);
  const Mac seal = hmac(key.bytes(), kSealLabel, derived);
  return sealed_text(key.id(), iterations, salt, seal);
}

const PinHash& dummy_pin_hash() {
  // Dereferenced without a check, so any change to `kDummyHash` must leave it parseable.
  static const PinHash dummy = *parse_pin_hash(kDummyHash);
  return dummy;
}

std::uint32_t calibrated_iterations_for(std::uint64_t micros_per_10000) {
  // 120,000 microseconds times 10,000 iterations, divided by the measured time. A measurement of 0
  // counts as 1 to avoid dividing by zero.
  const std::uint64_t per_120ms = 1'200'000'000 / std::max<std::uint64_t>(micros_per_10000, 1);
  // At 7,000 microseconds, 171,428 rounds down to 170,000. At 1,000 the result of 1,200,000 is
  // capped at 1,000,000; at 20,000 the result of 60,000 is raised to 120,000 below.
  const std::uint64_t capped = std::min<std::uint64_t>(per_120ms, 1'000'000) / 10'000 * 10'000;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(capped, 120'000));
}

std::optional<std::uint32_t> target_pin_iterations(const PinHardening& hardening) {
  switch (hardening.mode) {
    case PinHardening::Mode::off: return std::nullopt;
    case PinHardening::Mode::calibrated: {
      // Initialised by the first caller, which pays for the measurement; threads arriving
      // meanwhile wait for it.
      static const std::uint32_t calibrated = measure_calibrated_iterations();
      return calibrated;
    }
    // A configured 0 becomes 1, and 3,000,000 becomes 2,000,000.
    case PinHardening::Mode::fixed: return std::clamp<std::uint32_t>(hardening.fixed_iterations, 1, kMaxIterations);
  }
  return std::nullopt;
}

PinRunSeal pin_run_seal(std::optional<std::span<const unsigned char>> typing_key, std::string_view salt,
                        std::string_view user, std::string_view pin) {
  const SecretBytes message = run_seal_message({salt, user, pin});
  if (typing_key) return {lower_hex(hmac(*typing_key, {}, message)), kRunSealHmac};
  // Without a key the whole message serves as the PBKDF2 password, so user and PIN both shape the
  // result. The salt goes in twice, in the message and as the PBKDF2 salt.
  return {lower_hex(pbkdf2(message, text_bytes(salt), kRunSealIterations, 32)), kRunSealPbkdf2};
}

bool typing_run_matches(const TypingRunSeal& run, std::optional<std::span<const unsigned char>> typing_key,
                        std::string_view user, std::string_view typed_pin) {
  // Must come first: it keeps the index and the prefix taken below within the typed PIN.
  if (typed_pin.size() < run.len) return false;
  // Refuses a cut inside a character. For the bytes c3 a9 31, a run of 1 byte is refused because
  // a9 continues c3, while a run of 2 passes. When the lengths are equal, no byte follows to look
  // at.
  if (run.len < typed_pin.size() && is_utf8_continuation(typed_pin[run.len])) return false;
  // Seals of different kinds cannot agree, so this saves a needless derivation.
  if (run.kind != (typing_key ? kRunSealHmac : kRunSealPbkdf2)) return false;
  const PinRunSeal sealed = pin_run_seal(typing_key, run.salt, user, typed_pin.substr(0, run.len));
  return equal_in_constant_time(text_bytes(sealed.seal), text_bytes(run.seal));
}

}  // namespace pos
