#pragma once

// TLS settings of a client link: trusted roots, and the fingerprint pin a till
// uses for its branch hub, whose self-signed certificate no authority vouches for.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"

namespace pos {

// SHA-256 over the certificate's DER bytes, 64 upper-case hex digits: the form
// fingerprints are stored, advertised and pinned in.
std::string certificate_fingerprint(std::string_view der);

// A fingerprint as typed or stored: spaces, tabs, "-" and ":" dropped, letters
// upper-cased, then 16 to 64 hex digits when `allow_prefix`, else exactly 64;
// validation "Enter the certificate fingerprint shown on the branch master"
// otherwise.
Result<std::string> parse_fingerprint(std::string_view text, bool allow_prefix);

// Accepts a server certificate by its fingerprint alone, in place of the chain
// check; the handshake's signatures are still checked by the TLS library, so
// the server must hold the pinned certificate's key. Called from whichever
// thread runs a handshake.
class PinnedVerifier {
 public:
  // Pins `expected`: the whole stored fingerprint or a leading part of it.
  static std::shared_ptr<PinnedVerifier> pinned(std::string expected);
  // Takes every certificate and only records what it saw (probing before pairing).
  static std::shared_ptr<PinnedVerifier> accept_any();

  // Accepts or refuses the end-entity certificate; a refusal sets mismatch().
  bool check_server_certificate(std::string_view der);

  // The fingerprint of the last certificate accepted.
  std::optional<std::string> seen_fingerprint() const;
  // Set once a certificate was refused for its fingerprint; never cleared.
  bool mismatch() const { return mismatch_.load(); }

 private:
  PinnedVerifier(std::string expected, bool accept_any) : expected_(std::move(expected)), accept_any_(accept_any) {}

  const std::string expected_;
  const bool accept_any_;
  mutable std::mutex seen_mutex_;
  std::optional<std::string> seen_;
  std::atomic<bool> mismatch_{false};
};

// How a client checks its server. The default is the system's roots, with the
// host name checked.
struct TlsConfig {
  std::optional<std::filesystem::path> ca_file{};  // these roots instead of the system's
  std::shared_ptr<PinnedVerifier> pinned{};        // the fingerprint instead of the chain
  bool verify_host = true;
  bool http1_only = false;  // ALPN offers "http/1.1" alone
};

// A terminal's link to its hub: the pin, no host-name check (the hub is
// reached by whatever address it has on the local network), HTTP/1.1.
TlsConfig hub_tls_client_config(std::shared_ptr<PinnedVerifier> verifier);

}  // namespace pos
