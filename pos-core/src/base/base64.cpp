#include "pos-core/src/base/base64.hpp"

#include <cstddef>

#include <openssl/evp.h>

namespace pos {

std::string encode_base64(std::span<const unsigned char> bytes) {
  // Room for the NUL that EVP_EncodeBlock writes after the digits.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace pos
