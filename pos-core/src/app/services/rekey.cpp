// The device's key exchange and the PIN key that sign-in hands over.

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace pos {

namespace {

// Changes the error type, so that TRY can pass a back office failure on from functions that return
// a CoreError. The result is taken by value so that its content, such as a client, can be moved
// out.
template <class T>
Result<T> from_erp(ErpResult<T> result) {
  if (!result) return std::unexpected(core_error_from_erp(result.error()));
  return std::move(*result);
}

}  // namespace

Result<void> PosApp::adopt_server_pin_key(std::string_view key) {
  if (!config_.session) return std::unexpected(CoreError::not_configured("the session is not running"));
  return config_.session->adopt_server_pin_key(*this, key);
}

// Works in the order fetch, prove, store, switch: the new key is used for a call of its own before
// it replaces the stored one. A failure up to the store leaves both the stored credential and the
// running link as they were.
Result<ErpClient> PosApp::rekey_device(const ErpClient& current) {
  TRY_ASSIGN(const auto device, db_task([](Connection& connection) { return load_device_profile(connection); }));
  const auto registered = device ? registered_device(*device) : std::nullopt;
  if (!registered) return std::unexpected(CoreError::not_configured("This till is not set up yet"));
  if (device->role == DeviceRole::terminal) {
    return std::unexpected(CoreError::validation("This till signs in through its branch master, which holds the key"));
  }

  TRY_ASSIGN(const RekeyResult answer, from_erp(exchange_device_key(current, device->device_id)));
  if (answer.key_kind != "device") {
    return std::unexpected(CoreError::server("The server did not give this till a device key"));
  }
  // The server's answer passes the same check as typed text: a ':' inside the key would make the
  // stored "key:secret" split in the wrong place.
  TRY_ASSIGN(const std::string key, check_required_text(answer.api_key, "API key"));
  TRY_ASSIGN(const std::string secret, check_required_text(answer.api_secret, "API secret"));
  const std::string& server_url = registered->server_url;
  TRY_ASSIGN(ErpClient link, from_erp(config_.connector->connect(server_url, key, secret)));
  // The capabilities themselves are dropped; the call only shows that the server accepts the new
  // key.
  TRY(from_erp(get_sync_capabilities(link)));

  // Nothing of the facade has changed until the proven key is stored.
  TRY(background_task([&] { return config_.secret_store->set_secret(server_url, fmt::format("{}:{}", key, secret)); }));
  // Only logged on failure, because the new device key is already stored and the till has to go on
  // to use it.
  if (answer.pin_seal_key) {
    if (const auto kept = adopt_server_pin_key(*answer.pin_seal_key); !kept) {
      log_warn(fmt::format("could not keep the PIN key from the re-key: {}", kept.error().message));
    }
  }
  // Follows the store, so the running link does not move to a key that would be lost at the next
  // start.
  set_erp_link(link);

  const Instant now = clock().now();
  JsonValue detail = JsonValue::object();
  detail.set("user", JsonValue(answer.user));
  // By now the new key is stored and in use; an error from this write takes neither back.
  TRY(db_task([&](Connection& connection) {
    return insert_audit_event(connection, "device_rekeyed", "Device", server_url, detail, answer.user, now);
  }));
  log_info("this till now signs in with its own device key");
  return link;
}

// Returns nothing, so a PIN key that could not be kept does not fail the sign-in.
void PosApp::keep_pin_key(const LoginResult& login) {
  if (!login.pin_seal_key) return;
  if (const auto kept = adopt_server_pin_key(*login.pin_seal_key); !kept) {
    log_warn(fmt::format("could not keep the PIN key from sign-in: {}", kept.error().message));
  }
}

}  // namespace pos
