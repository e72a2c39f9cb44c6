#pragma once

// The in-memory stand-in for the credential store.

#include <functional>
#include <map>
#include <mutex>

#include "pos-core/src/platform/secret_store.hpp"

namespace pos {

// Entries in memory, for tests; callers on several threads may share it. It
// refuses the same names and values as the real stores.
class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get_secret(std::string_view user) override;
  Result<void> set_secret(std::string_view user, std::string_view value) override;
  Result<void> delete_secret(std::string_view user) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace pos
