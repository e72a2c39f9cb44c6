// The session's PIN keys: the key PIN hashes are sealed under, taken from the
// server when it gave one and made on this device otherwise; sealing the
// stored and relayed hashes again when that key changes; and the key of the
// typing runs. Key text lives only in the credential store and in memory: no
// log line or error here carries it.

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/src/records/staff/pin_keys.hpp"
#include "pos-core/src/repo/pin_reseal.hpp"
#include "pos-core/src/session/session.hpp"

namespace pos {

namespace {

bool hardening_off(const PosApp& app) { return app.config().pin_hardening.mode == PinHardening::Mode::off; }

Result<std::optional<std::string>> read_entry(PosApp& app, std::string_view entry) {
  SecretStore& store = *app.config().secret_store;
  return app.credential_task([&] { return store.get_secret(entry); });
}

Result<void> write_entry(PosApp& app, std::string_view entry, std::string_view text) {
  SecretStore& store = *app.config().secret_store;
  return app.credential_task([&] { return store.set_secret(entry, text); });
}

// The server's key when the entry holds one; `unread` when the store failed
// to answer, so the entry may yet hold one.
std::optional<std::vector<unsigned char>> server_key_bytes(PosApp& app, bool& unread) {
  const auto stored = read_entry(app, kPinSealKeyEntry);
  unread = !stored;
  if (!stored || !*stored) return std::nullopt;
  auto bytes = decode_key_text(**stored);
  if (!bytes) log_warn("the PIN key the server gave is not one: using the device's own");
  return bytes;
}

// The device's own key, made and stored once when the entry is missing.
std::optional<std::vector<unsigned char>> device_key_bytes(PosApp& app) {
  const auto stored = read_entry(app, kPinHashKeyEntry);
  if (!stored) {
    log_warn(fmt::format("secret store unavailable for the PIN key: {}", stored.error().message));
    return std::nullopt;
  }
  if (*stored) {
    auto bytes = decode_key_text(**stored);
    if (!bytes) log_warn("the PIN key in the secret store is not one: PIN hashes stay unsealed");
    return bytes;
  }
  if (const auto written = write_entry(app, kPinHashKeyEntry, new_key_text()); !written) {
    log_warn(fmt::format("no secret store for the PIN key: {}", written.error().message));
    return std::nullopt;
  }
  // What the store holds now is the key, whoever wrote it last.
  const auto again = read_entry(app, kPinHashKeyEntry);
  if (!again || !*again) return std::nullopt;
  return decode_key_text(**again);
}

// The typing key from its entry, made and stored when the entry is missing
// or holds no key; none when the store cannot keep one.
std::optional<std::vector<unsigned char>> resolve_typing_key(PosApp& app) {
  if (const auto stored = read_entry(app, kPinTypingKeyEntry); stored && *stored) {
    if (auto bytes = decode_key_text(**stored)) return bytes;
  }
  std::optional<std::vector<unsigned char>> bytes;
  if (write_entry(app, kPinTypingKeyEntry, new_key_text())) {
    if (const auto again = read_entry(app, kPinTypingKeyEntry); again && *again) bytes = decode_key_text(**again);
  }
  if (!bytes) log_warn("no secret store for the PIN typing key: PBKDF2 instead");
  return bytes;
}

}  // namespace

std::optional<PinKey> Session::pin_key(PosApp& app) {
  if (hardening_off(app)) return std::nullopt;
  // Held across the store calls, so that two first callers never make two
  // device keys.
  const std::lock_guard lock(pin_key_mutex_);
  if (pin_key_) return pin_key_;
  bool server_unread = false;
  auto bytes = server_key_bytes(app, server_unread);
  pin_key_is_servers_ = bytes.has_value();
  if (bytes) return pin_key_.emplace(std::move(*bytes));
  bytes = device_key_bytes(app);
  if (!bytes) return std::nullopt;
  // The server's key wins once the store answers again.
  if (server_unread) return PinKey(std::move(*bytes));
  return pin_key_.emplace(std::move(*bytes));
}

bool Session::seals_under_server_key(PosApp& app) {
  if (!pin_key(app)) return false;
  // The entry changes only through adopt_server_pin_key, which empties the
  // cache: a cached key says whose it is.
  const std::lock_guard lock(pin_key_mutex_);
  return pin_key_ && pin_key_is_servers_;
}

Result<void> Session::adopt_server_pin_key(PosApp& app, std::string_view key) {
  if (hardening_off(app)) return {};
  const std::string_view text = trim(key);
  if (text.empty() || !decode_key_text(text)) {
    return std::unexpected(CoreError::database("the server's PIN key is not a key"));
  }
  SecretStore& store = *app.config().secret_store;
  TRY_ASSIGN(const bool changed, app.background_task([&] { return keep_server_pin_key(store, text); }));
  if (!changed) return {};
  {
    const std::lock_guard lock(pin_key_mutex_);
    pin_key_.reset();
  }
  reseal_pin_hashes(app);
  return {};
}

void Session::reseal_pin_hashes(PosApp& app) {
  if (hardening_off(app)) return;
  const std::optional<PinKey> key = pin_key(app);
  const PinKey* current = key ? &*key : nullptr;

  const auto relayed =
      app.db_task([&](Connection& connection) { return reseal_relayed_cashiers(connection, current); });
  if (!relayed) {
    log_warn(fmt::format("could not seal the relayed PIN hashes: {}", relayed.error().message));
  } else if (*relayed > 0) {
    log_info("sealed the PIN hashes the branch master relays", {{"count", std::to_string(*relayed)}});
  }

  const auto stored =
      app.db_task([&](Connection& connection) { return reseal_stored_pin_hashes(connection, current); });
  if (!stored) {
    log_warn(fmt::format("could not seal the stored PIN hashes: {}", stored.error().message));
    return;
  }
  if (stored->under_other_key == 0) return;
  log_warn("PIN hashes sealed under another key: pulling the cashiers again",
           {{"count", std::to_string(stored->under_other_key)}});
  ask_for_cashiers_again(app);
}

std::optional<std::span<const unsigned char>> Session::typing_key(PosApp& app) {
  std::call_once(typing_key_once_, [&] { typing_key_ = resolve_typing_key(app); });
  if (!typing_key_) return std::nullopt;
  return std::span<const unsigned char>(*typing_key_);
}

}  // namespace pos
