/*
 * Chooses the credential store from an environment variable and holds the checks and error text
 * that its backends share. OsSecretStore is the default and FileSecretStore has to be asked for by
 * name. The key helper at the end works through the SecretStore interface alone, so it runs the
 * same over either.
 */
#include "pos-core/src/platform/secret_store.hpp"

#include <cstdlib>

#include <fmt/core.h>
#include <glib.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"

namespace pos {

namespace {

// A zero byte fails validation when the length is given.
bool is_text(std::string_view bytes) {
  // An empty view may carry a null pointer, so it is accepted before GLib sees it. Empty values
  // therefore pass, and check_entry_name refuses empty names itself.
  return bytes.empty() || g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

}  // namespace

CoreError credential_store_error(std::string_view description) {
  return CoreError::database(fmt::format("credential store: {}", description));
}

Result<void> check_entry_name(std::string_view user) {
  if (user.empty()) return std::unexpected(credential_store_error("the entry name is empty"));
  if (!is_text(user)) return std::unexpected(credential_store_error("the entry name is not valid text"));
  return {};
}

Result<void> check_secret_text(std::string_view value) {
  if (!is_text(value)) return std::unexpected(credential_store_error("the value is not valid text"));
  return {};
}

Result<std::shared_ptr<SecretStore>> open_secret_store(std::string service, std::filesystem::path file_folder) {
  const char* choice = std::getenv("TOVIRA_SECRET_STORE");
  const std::string_view chosen = choice == nullptr ? "" : choice;
  if (chosen.empty()) return std::make_shared<OsSecretStore>(std::move(service));
  if (chosen == "file") return std::make_shared<FileSecretStore>(std::move(file_folder));
  return std::unexpected(
      credential_store_error(fmt::format("unknown TOVIRA_SECRET_STORE value `{}`, expected `file`", chosen)));
}

std::string payment_terminal_entry(std::string_view terminal_name) {
  return fmt::format("payment-terminal:{}", trim(terminal_name));
}

Result<bool> keep_server_pin_key(SecretStore& store, std::string_view key) {
  // A failed read stops at the first test, and a missing entry equals no key, not even an empty
  // one, so both go on to the write.
  const auto stored = store.get_secret(kPinSealKeyEntry);
  if (stored && *stored == key) return false;
  TRY(store.set_secret(kPinSealKeyEntry, key));
  return true;
}

}  // namespace pos
