#pragma once

// The credential store behind our own interface: the Secret Service and file
// backends, the choice between them, and the entries the system keeps there.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"

namespace pos {

// The credential store: text values under entry names ("user names") of the
// caller's choice, all under one service name. A missing entry is no failure:
// it reads as nothing and deletes as done. Every other failure is a
// database-kind "credential store: {}". Calls may block, so they run on the
// blocking pool, and each opens its entry afresh.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  virtual Result<std::optional<std::string>> get_secret(std::string_view user) = 0;
  // Replaces an existing entry.
  virtual Result<void> set_secret(std::string_view user, std::string_view value) = 0;
  virtual Result<void> delete_secret(std::string_view user) = 0;
};

// The desktop session's Secret Service through libsecret: one item per entry
// in the default collection, found by its "service" and "username"
// attributes.
class OsSecretStore final : public SecretStore {
 public:
  explicit OsSecretStore(std::string service) : service_(std::move(service)) {}

  Result<std::optional<std::string>> get_secret(std::string_view user) override;
  Result<void> set_secret(std::string_view user, std::string_view value) override;
  Result<void> delete_secret(std::string_view user) override;

 private:
  std::string service_;
};

// One 0600 file per entry in a 0700 folder of the application's own, for
// machines without a Secret Service. Entry names are escaped into file names
// (letters, digits, '-' kept, every other byte "_xx"), so every name maps to
// its own file inside the folder; a name whose escaped form passes NAME_MAX is
// filed under a readable start, "_z" and its SHA-256, the file opening with
// the name. Every call first checks the folder (no symbolic link, this user's,
// brought back to 0700) and removes the partial files of killed writes.
class FileSecretStore final : public SecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  Result<std::optional<std::string>> get_secret(std::string_view user) override;
  Result<void> set_secret(std::string_view user, std::string_view value) override;
  Result<void> delete_secret(std::string_view user) override;

 private:
  Result<std::filesystem::path> entry_path(std::string_view user) const;

  std::filesystem::path folder_;
};

// The store TOVIRA_SECRET_STORE chooses: unset or empty, the Secret Service
// under `service`; "file", a FileSecretStore in `file_folder`. Any other value
// is refused rather than replaced by a default.
Result<std::shared_ptr<SecretStore>> open_secret_store(std::string service, std::filesystem::path file_folder);

// "credential store: {description}", the one failure text of every backend.
CoreError credential_store_error(std::string_view description);

// What every backend refuses before it touches its store: empty entry names,
// and names or values that are not UTF-8 text free of NUL characters.
Result<void> check_entry_name(std::string_view user);
Result<void> check_secret_text(std::string_view value);

// Entries the system keeps besides the server credential, which lives under
// the server's URL.
inline constexpr std::string_view kPinSealKeyEntry = "pin_seal_key";
inline constexpr std::string_view kPinHashKeyEntry = "pin_hash_key";
inline constexpr std::string_view kPinTypingKeyEntry = "restaurant.pin_typing_key";

// "payment-terminal:{name}", the name trimmed, so setup, reads and resets
// agree on the entry.
std::string payment_terminal_entry(std::string_view terminal_name);

// Stores the PIN key the server handed over, unless exactly that key is
// stored already; a failed read counts as a different key. True when the key
// was written, that is when it changed.
Result<bool> keep_server_pin_key(SecretStore& store, std::string_view key);

}  // namespace pos
