/*
 * Draws secrets, salts and pairing codes from the system's random source and digests them with
 * SHA-256; checking a secret recomputes its digest, so the salt must be kept beside the hash.
 */
#include "pos-core/src/hub/server/secrets.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "pos-core/src/base/os_random.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

// Fifteen bytes that set the hub's code digests apart from any other hash.
constexpr std::string_view kPairingCodeLabel = "tovira-hub-code";
static_assert(kPairingCodeLabel.size() == 15);

template <std::size_t N>
std::string random_hex() {
  std::array<unsigned char, N> bytes{};
  fill_os_random(std::as_writable_bytes(std::span(bytes)));
  return lower_hex(bytes);
}

}  // namespace

std::string new_secret_hex() { return random_hex<32>(); }
std::string new_salt_hex() { return random_hex<16>(); }

// Salt first, no separator: changing this layout makes every digest already kept fail to verify.
std::string hash_secret(std::string_view salt, std::string_view secret) {
  std::string text;
  text.reserve(salt.size() + secret.size());
  text.append(salt).append(secret);
  return sha256_hex(text);
}

bool verify_secret(std::string_view salt, std::string_view hash, std::string_view secret) {
  const std::string computed = hash_secret(salt, secret);
  // Also keeps `hash[i]` in bounds below; an empty or cut-off hash is refused here.
  if (computed.size() != hash.size()) return false;
  unsigned char difference = 0;
  // No early exit, so the time taken does not tell where the first mismatch lies.
  for (std::size_t i = 0; i < computed.size(); ++i) difference |= static_cast<unsigned char>(computed[i] ^ hash[i]);
  return difference == 0;
}

std::string random_pairing_code() {
  // Rejection sampling keeps every code equally likely.
  constexpr std::uint32_t kCodes = 1000000;
  // 4294000000, a whole multiple of `kCodes`; the 967296 values from there up are drawn again.
  constexpr std::uint32_t kLimit = UINT32_MAX - UINT32_MAX % kCodes;
  for (;;) {
    std::uint32_t value = 0;
    fill_os_random(std::as_writable_bytes(std::span(&value, 1)));
    // Padded to six digits: 1000042 gives "000042".
    if (value < kLimit) return fmt::format("{:06}", value % kCodes);
  }
}

std::string pairing_code_hash(std::string_view code) {
  std::string text(kPairingCodeLabel);
  text.append(code);
  return sha256_hex(text);
}

}  // namespace pos
