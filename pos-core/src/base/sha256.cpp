#include "pos-core/src/base/sha256.hpp"

#include <new>

#include <openssl/evp.h>

#include "pos-core/src/base/text.hpp"

namespace pos {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Fails only when OpenSSL cannot allocate its context.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  return lower_hex(std::span<const unsigned char>(digest, length));
}

}  // namespace pos
