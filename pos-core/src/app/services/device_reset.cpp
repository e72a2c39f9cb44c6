/*
 * Takes a till's setup apart in a fixed order. reset_device checks the approval and the role, then
 * goes through clear_setup, which holds the sync lock while clear_setup_job checks, backs up and
 * clears the database. Up to that commit a refusal leaves the setup as it was. After it, the
 * stored secrets, the link and the published status follow, and a problem there no longer brings
 * the setup back. clear_setup can also be entered with `unpairing` set, which changes how it takes
 * the lock and which documents hold it back.
 */
#include "pos-core/src/app/services/device_reset.hpp"

#include <chrono>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/backup.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/branch/hub_link.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/master_data.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sales/shift.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/repo/sync/sync_cursor.hpp"

namespace pos {

namespace {

// Without its seam or a session, a till cannot be reset.
constexpr std::string_view kCannotReset = "This till cannot be reset yet";
// How often a leaving till asks the sync it cut whether it has let go.
constexpr std::chrono::milliseconds kCutSyncPoll{20};

// The pointer is borrowed: the config's smart pointer goes on owning the seam.
Result<ResetSeam*> reset_seam(const CoreConfig& config) {
  if (!config.extensions.device_reset) return std::unexpected(CoreError::not_configured(std::string(kCannotReset)));
  return config.extensions.device_reset.get();
}

// Each TRY leaves before the commit, so one failed delete keeps all the rows. The immediate
// transaction takes SQLite's write lock at the start, so a competing writer is met before the
// first delete and not halfway through.
Result<void> clear_setup_rows(Connection& connection, Instant now, ResetSeam& seam) {
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    TRY(delete_setting(connection, "setup_workspace"));
    TRY(clear_terminal_revoked(connection));
    TRY(clear_device_setup(connection, now));
    TRY(clear_profile_cache(connection));
    TRY(clear_item_catalog(connection));
    TRY(clear_pricing_rules_and_groups(connection));
    TRY(clear_cashiers(connection));
    TRY(clear_sync_cursors(connection));
    // The product's rows go in the same transaction, so the core and the product cannot disagree
    // about whether this till is set up.
    TRY(seam.clear_product_setup(connection));
    // Written inside the transaction: the event exists exactly when the reset was committed.
    TRY(insert_audit_event(connection, "device_reset", "Device", "1", JsonValue::object(), std::nullopt, now));
    transaction.commit();
    return {};
  });
}

// Failures only log: the setup they belonged to is gone already.
void forget_terminal_entries(SecretStore& store, std::span<const std::string> names) {
  // One entry that cannot be removed does not stop the loop; the names after it are still tried.
  for (const std::string& name : names) {
    const auto removed = store.delete_secret(payment_terminal_entry(name));
    if (!removed) {
      log_warn("payment terminal token not removed", {{"terminal", name}, {"error", removed.error().message}});
    }
  }
}

}  // namespace

Result<void> check_setup_clearable(Connection& connection, bool unpairing) {
  // The open shift is looked at first, so its message wins when documents are waiting as well.
  TRY_ASSIGN(const auto shift, current_open_shift(connection));
  if (shift) {
    return std::unexpected(
        CoreError::validation(fmt::format("Close shift {} before resetting this till", shift->shift_number)));
  }
  TRY_ASSIGN(const OutboxCounts counts, outbox_counts(connection));
  // With 3 documents to send and 2 blocked, an unpairing is refused naming 5 and a reset naming 3.
  // With 0 to send and 2 blocked, the unpairing is still refused, while the reset passes both
  // conditions.
  if (unpairing && counts.to_send + counts.blocked > 0) {
    return std::unexpected(CoreError::validation(
        fmt::format("{} documents have not reached the branch master yet; sync before unpairing this till",
                    counts.to_send + counts.blocked)));
  }
  if (counts.to_send > 0) {
    return std::unexpected(CoreError::validation(
        fmt::format("{} documents have not synced yet; sync before resetting this till", counts.to_send)));
  }
  return {};
}

Result<ClearedSetup> clear_setup_job(Connection& connection, const std::filesystem::path& backups_dir,
                                     const Clock& clock, bool unpairing, ResetSeam& seam) {
  // Checked before the backup, so a refused attempt writes no backup file.
  TRY(check_setup_clearable(connection, unpairing));
  // One clock reading serves the backup, the cleared rows and the audit event, so their times
  // agree.
  const Instant now = clock.now();
  TRY(backup_database(connection, backups_dir, now));

  ClearedSetup cleared;
  // Collected before clear_setup_rows runs: the caller needs the server URL and the terminal names
  // to find the secrets to delete, and the rows they are read from are about to go.
  TRY_ASSIGN(const auto device, load_device_profile(connection));
  if (device) cleared.server_url = device->server_url;
  TRY_ASSIGN(const auto cached, Bootstrap::load_cached(connection));
  if (cached) {
    for (const BootstrapPaymentTerminal& terminal : cached->payment_terminals) {
      const std::string_view name = trim(terminal.name);
      if (!name.empty()) cleared.terminal_names.emplace_back(name);
    }
  }

  TRY(clear_setup_rows(connection, now, seam));
  return cleared;
}

Result<void> PosApp::reset_device() {
  TRY_ASSIGN(ResetSeam* const seam, reset_seam(config_));
  TRY(require_session_unlocked(config_.session, *this, kCannotReset));
  // The grant is held until clear_setup has succeeded, so a reset refused by the role, an open
  // shift or unsent documents does not record a use of the approval.
  TRY_ASSIGN(const auto grant, seam->require_approval(*this, "settings"));
  TRY_ASSIGN(const DeviceRole role, db_task([](Connection& connection) { return load_device_role(connection); }));
  if (role == DeviceRole::hub) {
    return std::unexpected(
        CoreError::validation("This till is the branch master; turn the branch master off before resetting it"));
  }
  if (role == DeviceRole::terminal) {
    return std::unexpected(
        CoreError::validation("This till is paired with a branch master; unpair it instead of resetting it"));
  }
  TRY(clear_setup(false));
  // The reset is committed; a missing bookkeeping row must not report it as failed.
  if (const auto used = grant->authorize_action(*this); !used) {
    log_warn("approval use not recorded", {{"action", "settings"}, {"error", used.error().message}});
  }
  return {};
}

Result<CoreContext> PosApp::clear_setup(bool unpairing) {
  TRY_ASSIGN(ResetSeam* const seam, reset_seam(config_));
  // Seam and session are checked here as well, because a caller that comes straight to clear_setup
  // has not passed through reset_device.
  TRY(require_session_unlocked(config_.session, *this, kCannotReset));
  // Deferred, because the two cases below take the lock in different ways. From then on it is held
  // across the database job and the clearing of the memory state; an early return releases it.
  std::unique_lock sync(sync_lock_, std::defer_lock);
  if (unpairing) {
    // The master was told (or given up on) already: a sync or push to it
    // under way is ended instead of waited out. Its events go back to wait,
    // and the check below then refuses the leaving.
    while (!sync.try_lock()) {
      (void)transfer_cuts_.cut();
      // Each round cuts again, so a transfer that starts after one cut meets the next, about 20 ms
      // later.
      std::this_thread::sleep_for(kCutSyncPoll);
    }
  } else {
    // A plain reset lets a running sync finish, so what that sync still delivers no longer counts
    // as unsent in the check.
    sync.lock();
  }
  TRY_ASSIGN(const ClearedSetup cleared, db_task([&](Connection& connection) {
               return clear_setup_job(connection, env_.data_folder / "backups", clock(), unpairing, *seam);
             }));

  SecretStore& store = *config_.secret_store;
  // Secrets are deleted only after the commit. Done earlier, a failing job would leave a till that
  // is still set up without its tokens.
  if (!cleared.terminal_names.empty()) {
    const auto forgotten = background_task([&] { forget_terminal_entries(store, cleared.terminal_names); });
    if (!forgotten) log_warn("payment terminal tokens not removed", {{"error", forgotten.error().message}});
  }
  // Starts as success, so a till without a server URL passes the TRY at the end. A failed delete
  // is kept here instead of returned at once, because the link and the status below must be
  // cleared either way.
  Result<void> server_forgotten;
  if (cleared.server_url) {
    server_forgotten = background_task([&] { return store.delete_secret(*cleared.server_url); });
  }

  // Even with its credential still stored, the old server must not be synced with again.
  set_erp_link(std::nullopt);
  return_invoices_.clear();
  seam->forget_server_state(*this);
  status_.forget_server_state();
  // The pending and blocked counts are not touched here, since the documents stay;
  // refresh_outbox_counts sees to them below.
  status_.update([](SyncStatus& status) {
    status.phase = SyncPhase::Idle;
    status.last_error.reset();
    status.online = false;
    status.overdue = false;
  });
  // Released only once the old link is gone, so a sync that was waiting for the lock cannot start
  // with it.
  sync.unlock();

  seam->recheck_cashier(*this);
  refresh_outbox_counts();
  seam->refresh_hub_status(*this);
  // An error from here means that the setup is cleared but the server's credential could not be
  // deleted.
  TRY(server_forgotten);
  return load_context();
}

}  // namespace pos
