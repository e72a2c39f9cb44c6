/*
 * Computes certificate fingerprints, brings typed ones to the same upper-case hex form, and
 * decides by them whether a server certificate is accepted. The comparison works on plain
 * characters, so both sides must already be in that form. Verdicts are kept in the verifier, which
 * handshake threads share.
 */
#include "pos-core/src/erp/tls.hpp"

#include <algorithm>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/sha256.hpp"

namespace pos {

namespace {

// Exact (pins are kept in the upper-case stored form) and without an early
// exit, so the time taken does not tell how much of a guess was right.
bool begins_with_pin(std::string_view fingerprint, std::string_view pin) {
  // An empty pin must be refused here: the loop below would compare nothing and report a match.
  if (pin.empty() || fingerprint.size() < pin.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < pin.size(); ++i) difference |= static_cast<unsigned char>(fingerprint[i] ^ pin[i]);
  return difference == 0;
}

}  // namespace

std::string certificate_fingerprint(std::string_view der) {
  std::string hex = sha256_hex(der);
  for (char& c : hex) c = ascii_upper(c);
  return hex;
}

Result<std::string> parse_fingerprint(std::string_view text, bool allow_prefix) {
  std::string digits;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '-' || c == ':') continue;
    digits += ascii_upper(c);
  }
  // Length is counted after separators are dropped, so 64 digits written as 32 colon-separated
  // pairs still fit.
  const bool length_fits = digits.size() == 64 || (allow_prefix && digits.size() >= 16 && digits.size() <= 64);
  const bool hex = std::ranges::all_of(digits, [](char c) { return hex_digit_value(c) >= 0; });
  if (!length_fits || !hex) {
    return std::unexpected(CoreError::validation("Enter the certificate fingerprint shown on the branch master"));
  }
  return digits;
}

std::shared_ptr<PinnedVerifier> PinnedVerifier::pinned(std::string expected) {
  return std::shared_ptr<PinnedVerifier>(new PinnedVerifier(std::move(expected), false));
}

std::shared_ptr<PinnedVerifier> PinnedVerifier::accept_any() {
  return std::shared_ptr<PinnedVerifier>(new PinnedVerifier({}, true));
}

bool PinnedVerifier::check_server_certificate(std::string_view der) {
  auto fingerprint = certificate_fingerprint(der);
  // The flag is tested first because an accept-any verifier holds an empty pin, which never
  // matches.
  if (!accept_any_ && !begins_with_pin(fingerprint, expected_)) {
    mismatch_.exchange(true);
    return false;
  }
  // Only accepted certificates get this far, so a refusal leaves the earlier fingerprint in place.
  std::lock_guard lock(seen_mutex_);
  seen_ = std::move(fingerprint);
  return true;
}

std::optional<std::string> PinnedVerifier::seen_fingerprint() const {
  std::lock_guard lock(seen_mutex_);
  return seen_;
}

TlsConfig hub_tls_client_config(std::shared_ptr<PinnedVerifier> verifier) {
  return TlsConfig{.ca_file = std::nullopt, .pinned = std::move(verifier), .verify_host = false, .http1_only = true};
}

}  // namespace pos
