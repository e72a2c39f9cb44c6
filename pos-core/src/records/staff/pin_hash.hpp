#pragma once

// Stored cashier PIN hashes: the two text forms, checking a PIN against
// either, sealing the back office's form under this till's PIN key, the
// iteration count of new hashes, and the seals of PIN typing runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pos {

// "pbkdf2_sha256$iterations$salt$digest", as the back office sends it.
struct PlainPinHash {
  std::vector<unsigned char> salt;    // 1 to 64 bytes
  std::vector<unsigned char> digest;  // 16 to 64 bytes
  std::uint32_t iterations = 0;       // 1 to 2,000,000

  bool operator==(const PlainPinHash&) const = default;
};

// "tovira_pin1$key id$iterations$salt$seal", as this system seals it.
struct SealedPinHash {
  std::string key_id;  // 8 hexadecimal digits, as stored
  std::vector<unsigned char> salt;
  std::array<unsigned char, 32> seal{};
  std::uint32_t iterations = 0;

  bool operator==(const SealedPinHash&) const = default;
};

using PinHash = std::variant<PlainPinHash, SealedPinHash>;

// Either form, surrounding white space ignored; none for anything else. The
// Base64 fields are canonical padded standard Base64 held to their byte
// bounds, so no stored text can make a check arbitrarily expensive.
std::optional<PinHash> parse_pin_hash(std::string_view text);

// True when a stored PIN hash is present and `parse_pin_hash` accepts it.
bool pin_hash_is_usable(std::optional<std::string_view> stored);

// 8 lower-case hexadecimal digits naming a PIN key by its bytes.
std::string pin_key_id(std::span<const unsigned char> key_bytes);

// The key PIN hashes are sealed under: at least 16 bytes, with its id.
class PinKey {
 public:
  explicit PinKey(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)), id_(pin_key_id(bytes_)) {}

  std::span<const unsigned char> bytes() const { return bytes_; }
  const std::string& id() const { return id_; }

 private:
  std::vector<unsigned char> bytes_;
  std::string id_;
};

// The sealed text of a plain hash whose digest is 32 bytes, same salt and
// iterations; none for any other text.
std::optional<std::string> pin_seal_digest(std::string_view text, const PinKey& key);

// 64 lower-case hexadecimal digits naming the server hash a sealed one came
// from; surrounding white space does not count.
std::string pin_source_digest(const PinKey& key, std::string_view server_hash);

enum class PinCheck { match, mismatch, cannot_check };

// Checks a PIN (its UTF-8 bytes) against a parsed hash with PBKDF2-HMAC-SHA256,
// comparing in constant time. A sealed hash without the key of its id cannot
// be checked; that is never a mismatch. Slow by design: run it off the
// asynchronous threads.
PinCheck verify_pin_hash(const PinHash& hash, std::string_view pin, const PinKey* key);

// Whether `verify_pin_hash` can check a PIN against the hash with the key: a
// plain hash always, a sealed one only under the key of its id.
bool pin_hash_checkable(const PinHash& hash, const PinKey* key);

// A new sealed hash of the PIN under the key, with a fresh random salt, at
// `iterations` (1 to 2,000,000, as `target_pin_iterations` gives). Slow like
// `verify_pin_hash`.
std::string new_sealed_pin_hash(std::string_view pin, const PinKey& key, std::uint32_t iterations);

// A well-formed plain hash (120000 iterations) that matches no PIN, checked in
// place of an unknown user's hash so that the time taken does not tell.
const PinHash& dummy_pin_hash();

// How new PIN hashes are made: not at all (no PIN key, nothing sealed), with
// the count measured on this device, or with a configured count.
struct PinHardening {
  enum class Mode { off, calibrated, fixed };
  Mode mode = Mode::off;
  std::uint32_t fixed_iterations = 0;  // fixed mode only; held to 1 to 2,000,000

  bool operator==(const PinHardening&) const = default;
};

// The iteration count of new hashes; none when hardening is off. The
// calibrated count is measured once per process, on first need.
std::optional<std::uint32_t> target_pin_iterations(const PinHardening& hardening);

// The count that takes about 120 ms here, from the microseconds that 10,000
// iterations took: 120,000 to 1,000,000, a multiple of 10,000.
std::uint32_t calibrated_iterations_for(std::uint64_t micros_per_10000);

// A typing run's seal as 64 lower-case hexadecimal digits, and its kind:
// "hmac" under the typing key, "pbkdf2" without one.
struct PinRunSeal {
  std::string seal;
  std::string_view kind;

  bool operator==(const PinRunSeal&) const = default;
};

inline constexpr std::string_view kRunSealHmac = "hmac";
inline constexpr std::string_view kRunSealPbkdf2 = "pbkdf2";

// Seals the salt, user and PIN texts of a typing run: one HMAC under the
// typing key, or a PBKDF2 derivation without one.
PinRunSeal pin_run_seal(std::optional<std::span<const unsigned char>> typing_key, std::string_view salt,
                        std::string_view user, std::string_view pin);

// What a typing run holds of its seal: the PIN bytes sealed (`len`), the salt,
// the kind and the seal.
struct TypingRunSeal {
  std::size_t len = 0;
  std::string_view salt;
  std::string_view kind;
  std::string_view seal;
};

// True when the first `len` bytes of the typed PIN, a whole number of
// characters, are the ones the run sealed for this user under the same kind.
bool typing_run_matches(const TypingRunSeal& run, std::optional<std::span<const unsigned char>> typing_key,
                        std::string_view user, std::string_view typed_pin);

}  // namespace pos
