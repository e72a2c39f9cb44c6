#pragma once

// The branch master's own certificate and TLS: making its self-signed
// certificate, the server configuration its listener uses, its key kept in the
// credential store, and reading a master's address as a person types it.

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/platform/secret_store.hpp"

namespace pos {

// What is kept of a new certificate; PEM texts with CR LF lines.
struct GeneratedHubCertificate {
  std::string cert_pem;
  std::string key_pem;  // PKCS #8
  std::string fingerprint;
};

// A new P-256 key and a self-signed certificate for the device's name (control
// characters dropped, cut to 64 characters). CPU work: run it on the blocking
// pool. Failures are database-kind "key generation: {}" or "certificate: {}".
Result<GeneratedHubCertificate> generate_hub_certificate(std::string_view device_name);

// "AB:CD:..." : the text in groups of two joined by ":".
std::string fingerprint_display(std::string_view fingerprint);

using HubTlsConfig = std::shared_ptr<boost::asio::ssl::context>;

// The listener's TLS: the first certificate of `cert_pem`, the first private
// key of `key_pem` (PKCS #1, PKCS #8 or SEC1), TLS 1.2 and 1.3, ALPN
// "http/1.1". Database-kind "stored certificate is unreadable: {}", "stored
// key is unreadable: {}" or "tls: {}".
Result<HubTlsConfig> hub_tls_server_config(std::string_view cert_pem, std::string_view key_pem);

// The entry of the credential store that holds the hub's private key.
inline constexpr std::string_view kHubTlsKeyEntry = "hub_tls_key";

// Keeps the hub's key in the credential store (it never enters the database);
// the store may block.
Result<void> store_hub_tls_key(SecretStore& store, std::string_view key_pem);
// The key kept there; "stored key is unreadable: {}" when there is none.
Result<std::string> load_hub_tls_key(SecretStore& store);

// A branch master's address as typed: host and port ("{}:{}") and its https URL.
struct MasterAddress {
  std::string address;
  std::string base_url;

  bool operator==(const MasterAddress&) const = default;
};

// Validation "Enter the branch master's address, e.g. 192.168.1.20:8456" for
// anything it cannot read.
Result<MasterAddress> parse_master_address(std::string_view text);

}  // namespace pos
