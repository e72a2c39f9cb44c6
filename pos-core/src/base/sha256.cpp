#include "pos-core/src/base/sha256.hpp"

#include <new>

#include <openssl/evp.h>

#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

// OpenSSL looks the algorithm `EVP_sha256()` names up again at every use, and
// a one-shot digest makes a context of its own: together they cost more than
// hashing an outbox payload. Each thread fetches the algorithm and makes a
// context once, and again after a failure to.
class Digester {
 public:
  Digester() = default;
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;
  ~Digester() {
    EVP_MD_CTX_free(context_);
    EVP_MD_free(algorithm_);
  }

  // False when OpenSSL cannot allocate.
  bool digest(std::string_view bytes, unsigned char* out, unsigned int& length) {
    if (algorithm_ == nullptr) algorithm_ = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    if (context_ == nullptr) context_ = EVP_MD_CTX_new();
    return algorithm_ != nullptr && context_ != nullptr && EVP_DigestInit_ex2(context_, algorithm_, nullptr) == 1 &&
           EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1 &&
           EVP_DigestFinal_ex(context_, out, &length) == 1;
  }

 private:
  EVP_MD* algorithm_ = nullptr;
  EVP_MD_CTX* context_ = nullptr;
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  thread_local Digester digester;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!digester.digest(bytes, digest, length)) throw std::bad_alloc();
  return lower_hex(std::span<const unsigned char>(digest, length));
}

}  // namespace pos
