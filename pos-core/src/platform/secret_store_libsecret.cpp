/*
 * Keeps each secret as one libsecret item, addressed by the service name and the entry name. Every
 * call checks its input, makes NUL-terminated copies for the C interface, runs a blocking
 * libsecret call and turns a GError into a CoreError. The attribute names passed in each call must
 * match the schema, and a null pointer ends each list.
 */
#include <fmt/core.h>
#include <libsecret/secret.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/platform/secret_store.hpp"

namespace pos {

namespace {

const SecretSchema* credential_schema() {
  // Built on the first call and kept for the life of the process; initialising a function-local
  // static is thread-safe.
  static const SecretSchema* const schema =
      secret_schema_new("com.tovira.Credential", SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                        "username", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// Takes the error libsecret handed over.
CoreError store_failure(GError* error) {
  // The message is formatted into a new string before the error that owns it is freed.
  CoreError failure = credential_store_error(error->message);
  g_error_free(error);
  return failure;
}

}  // namespace

Result<std::optional<std::string>> OsSecretStore::get_secret(std::string_view user) {
  TRY(check_entry_name(user));
  const std::string username(user);
  GError* error = nullptr;
  // The binary lookup, as the text one reads a value that is not text as missing.
  SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                          service_.c_str(), "username", username.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(store_failure(error));
  if (value == nullptr) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copying by length keeps a NUL inside the value, so check_secret_text can refuse it instead of
  // a shortened secret being returned. The copy must precede the unref, as the bytes belong to
  // `value`.
  std::string text(bytes, length);
  secret_value_unref(value);
  TRY(check_secret_text(text));
  return text;
}

Result<void> OsSecretStore::set_secret(std::string_view user, std::string_view value) {
  TRY(check_entry_name(user));
  TRY(check_secret_text(value));
  const std::string username(user);
  const std::string password(value);
  // The label is only for display; lookups go by the attributes, so changing its form loses no
  // entry.
  const std::string label = fmt::format("{} {}", service_, username);
  GError* error = nullptr;
  secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
                             &error, "service", service_.c_str(), "username", username.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(store_failure(error));
  return {};
}

Result<void> OsSecretStore::delete_secret(std::string_view user) {
  TRY(check_entry_name(user));
  const std::string username(user);
  GError* error = nullptr;
  // False without an error: there was nothing to delete.
  secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service_.c_str(), "username",
                             username.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(store_failure(error));
  return {};
}

}  // namespace pos
