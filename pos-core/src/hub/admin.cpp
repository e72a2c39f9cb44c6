/*
 * Lists the terminals paired with the hub and revokes one of them on request. Each call first
 * passes the session check, then reads the app's clock, then does its database work inside a
 * `db_task`. Both lists start from the same `list_hub_terminals` rows and the same online cutoff,
 * but the device list also joins in what is recorded about each device's type. A revocation
 * commits first, then refreshes the hub status and answers with the new terminal list.
 */
#include "pos-core/src/hub/admin.hpp"

#include <chrono>

#include "pos-core/src/app/session_seam.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/hub/status.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace pos {

namespace {

constexpr std::string_view kNoSession = "the session is not running";

// The string in the result, when there is one, is who acts. The two lists drop it and use the
// check alone, while `revoke_terminal` writes it into the audit row.
Result<std::optional<std::string>> unlocked(PosApp& app) {
  return require_session_unlocked(app.config().session, app, kNoSession);
}

}  // namespace

Result<std::vector<PairedDevice>> paired_devices(PosApp& app) {
  TRY(unlocked(app));
  const Instant now = app.clock().now();
  // Without a terminal access extension, no device is ever reported as awaiting confirmation.
  const bool tells_apart = app.config().extensions.terminal_access != nullptr;
  return app.db_task([&](Connection& connection) -> Result<std::vector<PairedDevice>> {
    // One cutoff serves all rows, so every terminal in a list is judged online against the same
    // moment.
    const std::string cutoff = hub_online_cutoff(now);
    TRY_ASSIGN(const std::vector<HubTerminal> rows, list_hub_terminals(connection));
    std::vector<PairedDevice> devices;
    devices.reserve(rows.size());
    for (const HubTerminal& row : rows) {
      TRY_ASSIGN(const std::optional<DeviceTypeStatus> status, device_type_status(connection, row.terminal_id));
      // A terminal with no recorded type status is still listed, with the type fields at their
      // defaults.
      const DeviceTypeStatus type = status.value_or(DeviceTypeStatus{});
      // A device awaits confirmation when types are told apart, it is not revoked and no confirmed
      // type is stored. A claimed type alone does not end the wait.
      devices.push_back({.pending = row.pending,
                         .terminal_id = row.terminal_id,
                         .name = row.name,
                         .device_id = row.device_id,
                         .device_short = row.device_short,
                         .last_seen_at = row.last_seen_at,
                         .claimed_type = type.claimed_type,
                         .confirmed_type = type.confirmed_type,
                         .confirmed_by = type.confirmed_by,
                         .confirmed_at = type.confirmed_at,
                         .platform = type.platform,
                         .app_version = type.app_version,
                         .online = hub_terminal_online(row, cutoff),
                         .revoked = row.revoked,
                         .awaiting_confirmation = tells_apart && !row.revoked && !type.confirmed_type});
    }
    return devices;
  });
}

Result<std::vector<HubTerminalSummary>> hub_terminals(PosApp& app) {
  TRY(unlocked(app));
  const Instant now = app.clock().now();
  return app.db_task([&](Connection& connection) -> Result<std::vector<HubTerminalSummary>> {
    const std::string cutoff = hub_online_cutoff(now);
    TRY_ASSIGN(const std::vector<HubTerminal> rows, list_hub_terminals(connection));
    std::vector<HubTerminalSummary> terminals;
    terminals.reserve(rows.size());
    for (const HubTerminal& row : rows) {
      terminals.push_back({.pending = row.pending,
                           .terminal_id = row.terminal_id,
                           .name = row.name,
                           .device_short = row.device_short,
                           .last_seen_at = row.last_seen_at,
                           .online = hub_terminal_online(row, cutoff),
                           .revoked = row.revoked});
    }
    return terminals;
  });
}

Result<std::vector<HubTerminalSummary>> revoke_terminal(PosApp& app, std::string_view terminal_id) {
  TRY_ASSIGN(const std::optional<std::string> actor, unlocked(app));
  TRY_ASSIGN(const std::string id, clean_identifier(terminal_id, "terminal id"));
  const Instant now = app.clock().now();
  TRY(app.db_task([&](Connection& connection) {
    return sqlite_guarded([&]() -> Result<void> {
      // The revocation stands only with its audit row.
      Transaction transaction(connection, TransactionKind::immediate);
      TRY_ASSIGN(const bool revoked, revoke_hub_terminal(connection, id, now));
      // A second revocation of the same terminal ends here, before the audit insert, so it adds no
      // further audit row.
      if (!revoked) return std::unexpected(CoreError::not_found("Terminal not found or already revoked"));
      TRY(insert_audit_event(connection, "terminal_revoked", "Branch Terminal", id, JsonValue::object(),
                             actor ? std::optional<std::string_view>(*actor) : std::nullopt, now));
      transaction.commit();
      return {};
    });
  }));
  refresh_hub_status(app);
  // The revocation is already committed here, and the session check runs once more. An error from
  // this call concerns the list and does not undo the revocation.
  return hub_terminals(app);
}

}  // namespace pos
