#include "pos-core/src/base/sha256.hpp"

#include <memory>
#include <new>

#include <openssl/evp.h>

#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

// OpenSSL looks the algorithm `EVP_sha256()` names up again at every use, and
// a one-shot digest makes a context of its own: together they cost more than
// hashing an outbox payload. The algorithm is fetched once for the process,
// and each thread keeps its context.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  return algorithm;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

EVP_MD_CTX* thread_context() {
  thread_local const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  return context.get();
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  const EVP_MD* algorithm = sha256_algorithm();
  EVP_MD_CTX* context = thread_context();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Fails only when OpenSSL cannot allocate.
  if (algorithm == nullptr || context == nullptr || EVP_DigestInit_ex2(context, algorithm, nullptr) != 1 ||
      EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1 || EVP_DigestFinal_ex(context, digest, &length) != 1) {
    throw std::bad_alloc();
  }
  return lower_hex(std::span<const unsigned char>(digest, length));
}

}  // namespace pos
