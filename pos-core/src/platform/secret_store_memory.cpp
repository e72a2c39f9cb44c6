/*
 * Keeps entries in a mutex-guarded map, running the shared checks before taking the lock so that
 * refused input never reaches the map.
 */
#include "pos-core/src/platform/secret_store_memory.hpp"

#include "pos-core/src/base/try.hpp"

namespace pos {

Result<std::optional<std::string>> MemorySecretStore::get_secret(std::string_view user) {
  TRY(check_entry_name(user));
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(user);
  if (found == entries_.end()) return std::nullopt;
  // The result is copied before the lock is released, so later writes cannot alter it.
  return found->second;
}

Result<void> MemorySecretStore::set_secret(std::string_view user, std::string_view value) {
  TRY(check_entry_name(user));
  TRY(check_secret_text(value));
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(user), std::string(value));
  return {};
}

Result<void> MemorySecretStore::delete_secret(std::string_view user) {
  TRY(check_entry_name(user));
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(user);
  if (found != entries_.end()) entries_.erase(found);
  return {};
}

}  // namespace pos
