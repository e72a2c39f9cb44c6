#pragma once

// Checks an update package against its minisign signature with the
// configured public key: Ed25519 over the package ("Ed") or over its
// BLAKE2b-512 hash ("ED"), the key ids matched, and the global signature over
// the signature and its trusted comment.

#include <string_view>

#include "restaurant-pos/src/updates/update_errors.hpp"

namespace tovira {

// `signature` is the Base64 of the signature file, `public_key` the Base64 of
// the public key file. Any fault is a bad_signature failure naming it.
UpdaterResult<void> verify_package_signature(std::string_view package, std::string_view signature,
                                             std::string_view public_key);

}  // namespace tovira
