/*
 * Lets the branch master list its paired devices, revoke one, or confirm what kind a device is.
 * The four public calls start at the session check in `unlocked` and do their reads and writes
 * inside `db_task` jobs. A confirmation runs in three stages: facts read in one job, the back
 * office told outside any job, then the row and its audit event written in a second job. Both
 * changes refresh the hub status once committed and answer with a fresh listing rather than with
 * the values they wrote.
 */
#include "pos-core/src/hub/services/admin.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/seams/session_seam.hpp"
#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/hub/client/status.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/sync/hub_bootstrap.hpp"

namespace pos {

namespace {

constexpr std::string_view kNoSession = "the session is not running";
// Shared through `terminal_gone`, so an unknown id, a revoked terminal and one that vanishes
// midway give a manager the same answer.
constexpr std::string_view kNotFoundOrRevoked = "Terminal not found or revoked";

CoreError terminal_gone() { return CoreError::not_found(std::string(kNotFoundOrRevoked)); }

// What the confirmation reads before it asks the back office.
struct ConfirmFacts {
  // Supplies the fallbacks: its POS profile when the terminal has none, and its `erp_user` when
  // the session names nobody.
  DeviceProfile hub;
  HubTerminal terminal;
  // The state before this confirmation; its `confirmed_type` ends up as "previous" in the audit
  // row.
  DeviceTypeStatus type;
};

// Checks from the widest condition to the narrowest, so a till that is no branch master hears that
// first, whatever the id. All reads happen in the caller's single job and therefore on one
// connection.
Result<ConfirmFacts> confirm_facts(Connection& connection, std::string_view terminal_id) {
  TRY_ASSIGN(const DeviceRole role, load_device_role(connection));
  if (role != DeviceRole::hub) return std::unexpected(CoreError::validation("This till is not the branch master"));
  TRY_ASSIGN(DeviceProfile hub, require_registered_device(connection));
  TRY_ASSIGN(std::optional<HubTerminal> terminal, get_hub_terminal(connection, terminal_id));
  if (!terminal || terminal->revoked) return std::unexpected(terminal_gone());
  // Type details are looked up apart from the terminal row; a terminal without them is treated as
  // gone, because the later steps need its claimed and registered types.
  TRY_ASSIGN(std::optional<DeviceTypeStatus> type, device_type_status(connection, terminal_id));
  if (!type) return std::unexpected(terminal_gone());
  return ConfirmFacts{std::move(hub), std::move(*terminal), std::move(*type)};
}

// The back office learns the device's new kind; nothing is written here.
Result<void> register_new_kind(PosApp& app, const ConfirmFacts& facts, std::string_view device_type) {
  // Without a link a change of kind stops here, before anything is stored on the branch master.
  const std::optional<ErpClient> link = app.erp_link();
  if (!link) return std::unexpected(CoreError::not_configured("The branch master is not connected to tovira erp"));
  // The terminal's own profile wins, then the hub's, then an empty text.
  const std::string pos_profile = facts.terminal.pos_profile.value_or(facts.hub.pos_profile.value_or(""));
  const std::string app_version = facts.type.app_version.value_or("");
  const std::string platform = facts.type.platform.value_or("");
  auto registered = register_device(*link, {.device_id = facts.terminal.device_id,
                                            .device_name = facts.terminal.name,
                                            .pos_profile = pos_profile,
                                            .app_version = app_version,
                                            .platform = platform,
                                            .device_type = device_type});
  if (!registered) {
    // Only these two kinds mean the back office could not be reached, and they get a message
    // telling the manager to retry. Any other error is an actual refusal and keeps its own meaning
    // through `core_error_from_erp`.
    const ErpErrorKind kind = registered.error().kind;
    if (kind == ErpErrorKind::offline || kind == ErpErrorKind::timeout) {
      return std::unexpected(
          CoreError::offline("Changing what a device is needs tovira erp; try again when the branch master is online"));
    }
    return std::unexpected(core_error_from_erp(registered.error()));
  }
  // A successful registration proves that the server answers, so the app's online state is updated
  // at once.
  app.set_server_online(true);
  if (app.config().extensions.branch_duration) {
    // The registration already stands by now, so a failed refresh is logged and the confirmation
    // goes on.
    if (auto bootstrap = hub_fetch_bootstrap(app, facts.terminal.device_id); !bootstrap) {
      log_info(fmt::format("till's bootstrap not refreshed: {}", erp_error_text(bootstrap.error())),
               {{"device", facts.terminal.device_id}});
    }
  }
  return {};
}

// Gives the session's user, which may be empty even when the check passes. The listings drop it;
// the two changes record it as the actor.
Result<std::optional<std::string>> unlocked(PosApp& app) {
  return require_session_unlocked(app.config().session, app, kNoSession);
}

}  // namespace

Result<std::vector<PairedDevice>> paired_devices(PosApp& app) {
  TRY(unlocked(app));
  const Instant now = app.clock().now();
  // Without a terminal access profile there is nothing to confirm, so no device is shown as
  // waiting.
  const bool tells_apart = app.config().extensions.terminal_access != nullptr;
  return app.db_task([&](Connection& connection) -> Result<std::vector<PairedDevice>> {
    // Worked out once for the whole list, so two rows seen at the same time cannot differ in
    // `online`.
    const std::string cutoff = hub_online_cutoff(now);
    TRY_ASSIGN(const std::vector<HubTerminal> rows, list_hub_terminals(connection));
    TRY_ASSIGN(const auto statuses, device_type_statuses(connection));
    std::vector<PairedDevice> devices;
    devices.reserve(rows.size());
    for (const HubTerminal& row : rows) {
      const auto status = statuses.find(row.terminal_id);
      // A terminal without a status entry still gets listed, with empty type fields; if it is live
      // and the app tells devices apart, it counts as awaiting confirmation.
      const DeviceTypeStatus type = status != statuses.end() ? status->second : DeviceTypeStatus{};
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

// Takes the same rows and cut-off as `paired_devices` but skips the type statuses, so it needs one
// query fewer and says nothing of confirmation.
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
      // False means no live row was changed. The early return then skips `commit()`, and no audit
      // row is written for a revocation that did not happen.
      TRY_ASSIGN(const bool revoked, revoke_hub_terminal(connection, id, now));
      if (!revoked) return std::unexpected(CoreError::not_found("Terminal not found or already revoked"));
      TRY(insert_audit_event(connection, "terminal_revoked", "Branch Terminal", id, JsonValue::object(),
                             actor ? std::optional<std::string_view>(*actor) : std::nullopt, now));
      transaction.commit();
      return {};
    });
  }));
  // Runs after the commit, so the refreshed status is based on the stored revocation.
  refresh_hub_status(app);
  // Checks the session again; if it was locked meanwhile, the caller gets that error although the
  // revocation stands.
  return hub_terminals(app);
}

Result<PairedDevice> confirm_terminal(PosApp& app, std::string_view terminal_id, std::string_view device_type) {
  TRY_ASSIGN(const std::optional<std::string> user, unlocked(app));
  const auto& profile = app.config().extensions.terminal_access;
  if (!profile) {
    return std::unexpected(
        CoreError::validation("This app does not tell paired devices apart; there is nothing to confirm"));
  }
  // The trimmed text is used from here on, so " x " is matched, registered, stored and logged as
  // "x".
  const std::string type(trim(device_type));
  const auto types = profile->device_types();
  // The match is exact, letter case included, against the kinds the profile offers.
  if (std::ranges::find(types, std::string_view(type)) == types.end()) {
    return std::unexpected(CoreError::validation(fmt::format("Unknown device type \"{}\"", type)));
  }
  TRY_ASSIGN(const std::string id, clean_identifier(terminal_id, "terminal id"));
  // A job of its own, finished before the back office is called, so the database is not held
  // during a network wait. The facts can be out of date by the time of the write.
  TRY_ASSIGN(const ConfirmFacts facts,
             app.db_task([&](Connection& connection) { return confirm_facts(connection, id); }));
  // The profile judges the wanted kind against what the device claimed and its platform; a text
  // returned here is the reason for refusal.
  if (auto refusal = profile->confirm_refusal(type, facts.type.claimed_type, facts.type.platform)) {
    return std::unexpected(CoreError::validation(std::move(*refusal)));
  }
  // `registered_type` may be empty, which differs from every kind, so a device with none recorded
  // is registered too. An error returns before the local write.
  if (facts.type.registered_type != type) TRY(register_new_kind(app, facts, type));

  // Read after the network call, so the row and the audit event carry the time of the write and
  // not of the request.
  const Instant now = app.clock().now();
  std::optional<std::string> confirmed_by = user;
  // The session's user comes first, then the hub's `erp_user`; with neither, the confirmation is
  // stored without a name.
  if (!confirmed_by && facts.hub.erp_user) confirmed_by = facts.hub.erp_user;
  TRY(app.db_task([&](Connection& connection) {
    return sqlite_guarded([&]() -> Result<void> {
      Transaction transaction(connection, TransactionKind::immediate);
      // Catches a terminal that disappeared between the two jobs: false ends the job with no
      // commit and no audit row.
      TRY_ASSIGN(const bool confirmed, confirm_hub_terminal(connection, id, type, confirmed_by, now));
      if (!confirmed) return std::unexpected(terminal_gone());
      JsonValue detail = JsonValue::object();
      detail.set("device_type", type);
      detail.set("claimed_type", json_or_null(facts.type.claimed_type));
      // Null on a first confirmation; otherwise the kind that this one replaces.
      detail.set("previous", json_or_null(facts.type.confirmed_type));
      TRY(insert_audit_event(connection, "terminal_confirmed", "Branch Terminal", id, detail,
                             confirmed_by ? std::optional<std::string_view>(*confirmed_by) : std::nullopt, now));
      transaction.commit();
      return {};
    });
  }));
  log_info("paired terminal confirmed", {{"terminal", id}, {"device_type", type}});
  refresh_hub_status(app);
  // The whole listing is read to return one entry, so the answer holds the same computed fields,
  // such as `online`, as the list a manager sees.
  TRY_ASSIGN(const std::vector<PairedDevice> devices, paired_devices(app));
  const auto entry = std::ranges::find(devices, id, &PairedDevice::terminal_id);
  if (entry == devices.end()) return std::unexpected(terminal_gone());
  return *entry;
}

}  // namespace pos
