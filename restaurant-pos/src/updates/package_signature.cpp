/*
 * Accepts a package only when its signature file names the configured key and two Ed25519 checks
 * pass. Both text inputs go through decode_file and lines_of, and their fields are then cut out at
 * fixed byte offsets. The first check covers the package or its hash, the second ties the trusted
 * comment to the first signature. The parsers report a fault as an empty optional, which
 * verify_package_signature turns into a bad_signature failure with a text of its own.
 */
#include "restaurant-pos/src/updates/package_signature.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "pos-core/src/base/base64.hpp"

namespace tovira {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

UpdaterFailure bad(std::string text) { return {UpdaterFailureKind::bad_signature, std::move(text)}; }

// A key or signature file comes as Base64 of the whole file, which may be
// broken into lines.
std::optional<std::string> decode_file(std::string_view file_base64) {
  std::string joined;
  joined.reserve(file_base64.size());
  for (const char c : file_base64) {
    if (c != '\r' && c != '\n') joined += c;
  }
  return pos::decode_base64(joined);
}

// The views point into `text`, so the decoded file must outlive them. "a\r\nb\n" gives "a" and
// "b": a final line break adds no empty line, but blank lines in between are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct PublicKey {
  std::string key_id;
  std::string key;
};

// The first line that is neither empty nor an untrusted comment decides: if it is not a
// well-formed key, later lines are not tried.
std::optional<PublicKey> read_public_key(std::string_view file_base64) {
  const auto file = decode_file(file_base64);
  if (!file) return std::nullopt;
  for (const std::string_view line : lines_of(*file)) {
    if (line.empty() || line.starts_with(kUntrustedPrefix)) continue;
    const auto bytes = pos::decode_base64(line);
    if (!bytes || bytes->size() != 2 + kKeyIdBytes + kPublicKeyBytes || !bytes->starts_with("Ed")) {
      return std::nullopt;
    }
    return PublicKey{bytes->substr(2, kKeyIdBytes), bytes->substr(2 + kKeyIdBytes)};
  }
  return std::nullopt;
}

struct Signature {
  bool prehashed = false;
  std::string key_id;
  std::string signature;
  std::string trusted_comment;
  std::string global_signature;
};

// The layout is positional: untrusted comment, signature, trusted comment, global signature. Lines
// after the fourth are ignored.
std::optional<Signature> read_signature(std::string_view file_base64) {
  const auto file = decode_file(file_base64);
  if (!file) return std::nullopt;
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto signature = pos::decode_base64(lines[1]);
  const auto global = pos::decode_base64(lines[3]);
  if (!signature || signature->size() != 2 + kKeyIdBytes + kSignatureBytes || !global ||
      global->size() != kSignatureBytes) {
    return std::nullopt;
  }
  const std::string algorithm = signature->substr(0, 2);
  // The tags differ only in case, so the comparison must stay case-sensitive: "Ed" signs the
  // package itself, "ED" its hash.
  if (algorithm != "Ed" && algorithm != "ED") return std::nullopt;
  return Signature{.prehashed = algorithm == "ED",
                   .key_id = signature->substr(2, kKeyIdBytes),
                   .signature = signature->substr(2 + kKeyIdBytes),
                   .trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size())),
                   .global_signature = *global};
}

bool ed25519_verifies(const PublicKey& key, std::string_view signature, std::string_view message) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.key.data()),
                                  key.key.size()),
      &EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL requires null here.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a match. OpenSSL may also return a negative value on errors, which a plain truth
  // test would take for success.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The buffer starts at OpenSSL's largest digest size and is cut to the reported length, 64 bytes
// here.
std::optional<std::string> blake2b_512(std::string_view data) {
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_blake2b512(),
                 nullptr) != 1) {
    return std::nullopt;
  }
  digest.resize(length);
  return digest;
}

}  // namespace

UpdaterResult<void> verify_package_signature(std::string_view package, std::string_view signature,
                                             std::string_view public_key) {
  const auto key = read_public_key(public_key);
  if (!key) return std::unexpected(bad("the configured public key cannot be read"));
  const auto read = read_signature(signature);
  if (!read) return std::unexpected(bad("the signature cannot be read"));
  // The id only selects the key and proves nothing by itself; comparing it first gives a wrong key
  // its own message instead of a failed check.
  if (read->key_id != key->key_id) return std::unexpected(bad("the signature is not made with the configured key"));
  std::optional<std::string> hash;
  if (read->prehashed) {
    hash = blake2b_512(package);
    if (!hash) return std::unexpected(bad("the package could not be hashed"));
  }
  if (!ed25519_verifies(*key, read->signature, hash ? std::string_view(*hash) : package)) {
    return std::unexpected(bad("the package does not match its signature"));
  }
  // The signed message is the 64 raw signature bytes followed directly by the comment without its
  // prefix, so "trusted comment: v2" contributes just "v2".
  if (!ed25519_verifies(*key, read->global_signature, read->signature + read->trusted_comment)) {
    return std::unexpected(bad("the trusted comment does not match its signature"));
  }
  return {};
}

}  // namespace tovira
