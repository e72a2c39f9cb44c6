#pragma once

// Stored cashier PIN hashes: the two text forms, and sealing the back
// office's form under this till's PIN key.

#include <array>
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

}  // namespace pos
