/*
 * Creates the hub's self-signed certificate and key, turns their stored PEM text back into a TLS
 * server context, and normalises the address typed for a branch master. The key goes to and from
 * the SecretStore under one entry, while the certificate's PEM is handed to the caller and comes
 * back as an argument. OpenSSL objects are held by owning pointers, so an early return frees them.
 * OpenSSL's per-thread error queue is the shared state here: a failure message must be built
 * before another OpenSSL call can change the queue.
 */
#include "pos-core/src/hub/server/tls.hpp"

#include <array>
#include <cstring>
#include <optional>

#include <boost/asio/ip/address_v6.hpp>
#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/erp/tls.hpp"

namespace pos {

namespace {

constexpr std::string_view kOrganisation = "Tovira POS branch master";
// In OpenSSL's extension syntax. The name is fixed, so it depends on neither the device's name nor
// its address.
constexpr std::string_view kAltName = "DNS:tovira-branch-master";
// Counted in code points, not bytes: 64 of them can take up to 256 bytes of UTF-8.
constexpr std::size_t kCommonNameLimit = 64;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// The oldest error OpenSSL queued on this thread, the queue then emptied.
std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  // Errors left in the queue would be reported by the next, unrelated failure on this thread.
  ERR_clear_error();
  if (code == 0) return "unknown error";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

// The BIO keeps ownership of its buffer, which has no closing NUL, so the text is copied out by
// its size.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// PEM as OpenSSL writes it (64-character lines), every line ended by CR LF.
std::string with_crlf(std::string_view pem) {
  std::string out;
  out.reserve(pem.size() + pem.size() / 64 + 4);
  for (const char c : pem) {
    // Nothing looks back for an earlier CR, so the input must have bare LF ends; CR LF text would
    // get a second CR.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Control characters are dropped without counting towards the limit, and invalid UTF-8 becomes
// U+FFFD: "Bar\n2" gives "Bar2". The result can be empty. The decoding call moves the index on,
// which is why the loop has no step of its own.
std::string common_name(std::string_view device_name) {
  std::string name;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < device_name.size() && kept < kCommonNameLimit;) {
    const char32_t c = next_code_point_or_replacement(device_name, i);
    if (is_control_char(c)) continue;
    append_utf8(c, name);
    ++kept;
  }
  return name;
}

Result<void> certificate_failure(std::string_view what) {
  return std::unexpected(CoreError::database(fmt::format("certificate: {}", what)));
}

// 20 bytes of the SHA-256 of the uncompressed public point, top bit clear, so
// the serial is positive and tied to the key.
Result<void> set_serial(X509* cert, EVP_PKEY* key) {
  unsigned char* point = nullptr;
  // OpenSSL allocates the point and the caller must free it. For a P-256 key it is 65 bytes: a
  // form byte and two 32-byte coordinates.
  const std::size_t size = EVP_PKEY_get1_encoded_public_key(key, &point);
  if (size == 0) return certificate_failure(openssl_error());
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(point, size, digest.data());
  OPENSSL_free(point);
  // A first byte of 0xA3 becomes 0x23. DER integers are signed, so a set top bit would need an
  // extra byte in front, making 21 where X.509 allows 20.
  digest[0] &= 0x7f;
  const std::unique_ptr<BIGNUM, BnFree> number(BN_bin2bn(digest.data(), 20, nullptr));
  if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert))) {
    return certificate_failure(openssl_error());
  }
  return {};
}

// Fills an empty certificate in place and signs it with its own key. The signature covers the
// other fields, so anything set after X509_sign would invalidate it.
Result<void> fill_certificate(X509* cert, EVP_PKEY* key, std::string_view device_name) {
  const std::unique_ptr<X509_EXTENSION, ExtFree> alt_name(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, std::string(kAltName).c_str()));
  if (!alt_name) return certificate_failure(openssl_error());
  // Extensions such as the alternative name exist only in version 3 certificates.
  if (X509_set_version(cert, X509_VERSION_3) != 1) return certificate_failure(openssl_error());
  X509_NAME* name = X509_get_subject_name(cert);
  const std::string cn = common_name(device_name);
  // An empty view may hold a null pointer; OpenSSL is given a real one in that case too.
  const auto bytes = [](std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.empty() ? "" : text.data());
  };
  // Position -1 and set 0 append each entry as a new part of the name. The issuer is set last
  // because it copies the finished subject; equal names mark the certificate as self-signed.
  if (X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING, bytes(cn), static_cast<int>(cn.size()), -1,
                                 0) != 1 ||
      X509_NAME_add_entry_by_NID(name, NID_organizationName, V_ASN1_UTF8STRING, bytes(kOrganisation),
                                 static_cast<int>(kOrganisation.size()), -1, 0) != 1 ||
      X509_set_issuer_name(cert, name) != 1) {
    return certificate_failure(openssl_error());
  }
  // Both limits are constants, so the PC's clock has no effect on the certificate made.
  if (ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), "20240101000000Z") != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), "20991231000000Z") != 1) {
    return certificate_failure(openssl_error());
  }
  if (auto serial = set_serial(cert, key); !serial) return serial;
  // X509_add_ext stores a copy, so alt_name still owns and frees its extension.
  if (X509_set_pubkey(cert, key) != 1 || X509_add_ext(cert, alt_name.get(), -1) != 1) {
    return certificate_failure(openssl_error());
  }
  // Returns the signature's size, not 1, on success; zero alone means failure.
  if (X509_sign(cert, key, EVP_sha256()) == 0) return certificate_failure(openssl_error());
  return {};
}

// The DER of the first PEM section whose label is one of `labels`, sections of
// other labels skipped; nothing when there is none.
struct PemSection {
  std::string label;
  std::string der;
};

// An EC key file may open with an "EC PARAMETERS" section; asking for "EC PRIVATE KEY" skips past
// it. The BIO reads the caller's text without copying it, so `pem` must stay alive during the
// call.
std::optional<PemSection> first_section(std::string_view pem, std::initializer_list<std::string_view> labels) {
  const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::nullopt;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long size = 0;
    // The end of the text and a malformed section both stop the search. The queued error is
    // dropped because the callers report a missing section in their own words.
    if (PEM_read_bio(bio.get(), &name, &header, &data, &size) != 1) {
      ERR_clear_error();
      return std::nullopt;
    }
    std::optional<PemSection> found;
    for (const auto label : labels) {
      if (label == name) {
        found = PemSection{name, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))};
      }
    }
    // PEM_read_bio allocates all three for each section, skipped ones included; a match has been
    // copied by now.
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    if (found) return found;
  }
}

// Uses the first certificate section alone; further ones, such as a chain, are not read.
Result<Cert> read_certificate(std::string_view cert_pem) {
  const auto section = first_section(cert_pem, {"CERTIFICATE"});
  if (!section) {
    return std::unexpected(CoreError::database("stored certificate is unreadable: no certificate section"));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(section->der.data());
  // Decoding moves the pointer it is given, hence the separate `bytes` variable.
  Cert cert(d2i_X509(nullptr, &bytes, static_cast<long>(section->der.size())));
  if (!cert) {
    return std::unexpected(CoreError::database(fmt::format("stored certificate is unreadable: {}", openssl_error())));
  }
  return cert;
}

Result<Pkey> read_private_key(std::string_view key_pem) {
  const auto section = first_section(key_pem, {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"});
  if (!section) return std::unexpected(CoreError::database("stored key is unreadable: no private key section"));
  const auto* bytes = reinterpret_cast<const unsigned char*>(section->der.data());
  const long size = static_cast<long>(section->der.size());
  const int type = section->label == "RSA PRIVATE KEY" ? EVP_PKEY_RSA : EVP_PKEY_EC;
  // "PRIVATE KEY" does not name the algorithm, so OpenSSL works it out from the data. The two
  // older labels do name it, and `type` matters only for them.
  Pkey key(section->label == "PRIVATE KEY" ? d2i_AutoPrivateKey(nullptr, &bytes, size)
                                           : d2i_PrivateKey(type, nullptr, &bytes, size));
  if (!key) return std::unexpected(CoreError::database(fmt::format("stored key is unreadable: {}", openssl_error())));
  return key;
}

// The server speaks HTTP/1.1 alone; a client that offers no ALPN is served
// all the same.
int select_http1(SSL* /*ssl*/, const unsigned char** out, unsigned char* out_size, const unsigned char* offered,
                 unsigned int offered_size, void* /*arg*/) {
  // ALPN's wire form: a length byte, 8, then the eight characters of the name. It is static
  // because the chosen pointer can point into it after the callback returns.
  static const unsigned char kHttp1[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, out_size, kHttp1, sizeof kHttp1, offered, offered_size) !=
      OPENSSL_NPN_NEGOTIATED) {
    // The handshake goes on without an agreed protocol, so a client offering only others, such as
    // "h2", is not cut off here.
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

Result<MasterAddress> address_refused() {
  return std::unexpected(CoreError::validation("Enter the branch master's address, e.g. 192.168.1.20:8456"));
}

// Accepts one leading "+" and leading zeros within five digits: "+08456" is 8456, "008456" is
// refused. Five digits reach 99999 at most, so the sum cannot overflow before the range check.
std::optional<std::uint16_t> read_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<GeneratedHubCertificate> generate_hub_certificate(std::string_view device_name) {
  const Pkey key(EVP_EC_gen("P-256"));
  if (!key) return std::unexpected(CoreError::database(fmt::format("key generation: {}", openssl_error())));
  const Bio key_bio(BIO_new(BIO_s_mem()));
  // With no cipher given, the key is written unencrypted under the label "PRIVATE KEY", one that
  // read_private_key accepts.
  if (!key_bio || PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::unexpected(CoreError::database(fmt::format("key generation: {}", openssl_error())));
  }
  const Cert cert(X509_new());
  if (!cert) return std::unexpected(CoreError::database(fmt::format("certificate: {}", openssl_error())));
  if (auto filled = fill_certificate(cert.get(), key.get(), device_name); !filled) {
    return std::unexpected(std::move(filled).error());
  }
  unsigned char* der = nullptr;
  // A null `der` makes OpenSSL allocate the buffer, which must then be freed with OPENSSL_free.
  const int der_size = i2d_X509(cert.get(), &der);
  if (der_size <= 0) return std::unexpected(CoreError::database(fmt::format("certificate: {}", openssl_error())));
  std::string der_bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(der_size));
  OPENSSL_free(der);
  const Bio cert_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1) {
    return std::unexpected(CoreError::database(fmt::format("certificate: {}", openssl_error())));
  }
  // The fingerprint is taken over the DER bytes, so the CR LF line ends of the PEM do not affect
  // it.
  return GeneratedHubCertificate{.cert_pem = with_crlf(bio_text(cert_bio.get())),
                                 .key_pem = with_crlf(bio_text(key_bio.get())),
                                 .fingerprint = certificate_fingerprint(der_bytes)};
}

// "a1b2c3" becomes "a1:b2:c3". Empty text stays empty, and an odd last character stands alone.
std::string fingerprint_display(std::string_view fingerprint) {
  std::string out;
  for (std::size_t i = 0; i < fingerprint.size(); i += 2) {
    if (i > 0) out += ':';
    out += fingerprint.substr(i, 2);
  }
  return out;
}

Result<HubTlsConfig> hub_tls_server_config(std::string_view cert_pem, std::string_view key_pem) {
  TRY_ASSIGN(const Cert cert, read_certificate(cert_pem));
  TRY_ASSIGN(const Pkey key, read_private_key(key_pem));
  const auto tls_failure = [] { return std::unexpected(CoreError::database(fmt::format("tls: {}", openssl_error()))); };
  // Asio's context constructor throws on failure; the catch turns that into the same kind of error
  // as the checks below.
  try {
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX* ctx = context->native_handle();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1) {
      return tls_failure();
    }
    // Clients are not asked for a certificate.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // The pair check needs both parts loaded, so it comes last; a key belonging to another
    // certificate fails here rather than at a handshake. The context holds its own references, so
    // `cert` and `key` may be freed on return.
    if (SSL_CTX_use_certificate(ctx, cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
      return tls_failure();
    }
    SSL_CTX_set_alpn_select_cb(ctx, &select_http1, nullptr);
    return context;
  } catch (const std::exception& error) {
    return std::unexpected(CoreError::database(fmt::format("tls: {}", error.what())));
  }
}

Result<void> store_hub_tls_key(SecretStore& store, std::string_view key_pem) {
  return store.set_secret(kHubTlsKeyEntry, key_pem);
}

Result<std::string> load_hub_tls_key(SecretStore& store) {
  TRY_ASSIGN(auto key, store.get_secret(kHubTlsKeyEntry));
  // A missing entry and an empty one give the same error.
  if (!key || key->empty()) {
    return std::unexpected(CoreError::database("stored key is unreadable: the credential store holds no key"));
  }
  return std::move(*key);
}

Result<MasterAddress> parse_master_address(std::string_view text) {
  text = trim(text);
  if (text.starts_with("https://")) text.remove_prefix(8);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  // The limit covers brackets and port as well as the host.
  if (text.empty() || text.size() > 253) return address_refused();
  std::string host;
  std::string_view port_text;
  bool has_port = false;
  // IPv6 needs brackets, since its colons would be read as the port's: a bare "fe80::1" splits
  // into "fe80" and ":1" and is refused.
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return address_refused();
    const std::string_view inside = text.substr(1, close - 1);
    boost::system::error_code error;
    // Zone names are refused first because the address parser would accept them.
    if (inside.find('%') != std::string_view::npos) return address_refused();
    // Called only for its error; the host keeps the spelling typed, letter case included.
    boost::asio::ip::make_address_v6(std::string(inside), error);
    if (error) return address_refused();
    host = fmt::format("[{}]", inside);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return address_refused();
      port_text = rest.substr(1);
      has_port = true;
    }
  } else {
    const auto colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = text.substr(colon + 1);
      has_port = true;
    }
    if (name.empty()) return address_refused();
    // Checks characters alone, so an IPv4 address passes as a name.
    for (const char c : name) {
      if (!is_ascii_alnum(c) && c != '-' && c != '.') return address_refused();
    }
    host = lower_case(name);
  }
  std::uint16_t port = 8456;
  // A colon with nothing after it counts as a port and is refused; the default applies only
  // without a colon.
  if (has_port) {
    const auto read = read_port(port_text);
    if (!read) return address_refused();
    port = *read;
  }
  std::string address = fmt::format("{}:{}", host, port);
  // Built before `address` is moved from in the return.
  std::string base_url = fmt::format("https://{}", address);
  return MasterAddress{std::move(address), std::move(base_url)};
}

}  // namespace pos
