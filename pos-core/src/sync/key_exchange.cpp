#include "pos-core/src/sync/key_exchange.hpp"

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/sync/sync_pass.hpp"

namespace pos {

std::string key_exchange_refused_message(std::string_view reason) {
  return fmt::format("{}: {}; update this till or sign in again", erp_error_text(ErpError::rekey_required()), reason);
}

std::optional<ErpClient> exchange_key_on_demand(PosApp& app, const ErpClient& client) {
  // The facade refuses a terminal itself, so the role is not read first.
  auto exchanged = app.rekey_device(client);
  if (exchanged) return std::move(*exchanged);

  // A trade cut off by this process's own stop proves nothing.
  if (transfer_stop_requested()) return std::nullopt;
  const CoreError& error = exchanged.error();
  log_warn(fmt::format("re-key failed: {}", error.message));
  SyncStatusRecord& status = app.sync_status();
  if (error.kind == CoreErrorKind::offline) {
    status.set_server_online(false);
    status.stop_offline(error.message, app.clock().now());
  } else {
    status.set_server_online(true);
    status.stop_sync(SyncPhase::NeedsAttention, key_exchange_refused_message(error.message));
  }
  return std::nullopt;
}

std::optional<ErpClient> offer_key_exchange(PosApp& app, const ErpClient& client) {
  // A terminal signs in through its hub, which holds the key; a role that
  // cannot be read does not hold the trade back.
  const auto role = app.db_task([](Connection& connection) { return load_device_role(connection); });
  const Instant now = app.clock().now();
  if (role && *role == DeviceRole::terminal) return std::nullopt;
  // Within the hour after a failed try; a clock set back does not wait.
  const std::optional<Instant> failed = app.sync_status().last_failed_rekey();
  if (failed && now >= *failed && now < *failed + kRekeyRetryAfterFailure) return std::nullopt;

  auto exchanged = app.rekey_device(client);
  if (exchanged) return std::move(*exchanged);
  // An unreachable server proves nothing: the next pass tries again.
  if (exchanged.error().kind == CoreErrorKind::offline) return std::nullopt;
  app.sync_status().set_last_failed_rekey(now);
  log_info(fmt::format("this till keeps the key it has: {}", exchanged.error().message));
  return std::nullopt;
}

}  // namespace pos
