#pragma once

// The core facade: built once at start from what the shell hands over, it
// holds the database behind the job runner, the registry, the sync status, the
// upstream link and the blocking pool every piece of blocking work runs on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/context.hpp"
#include "pos-core/src/app/handlers/return_invoice.hpp"
#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/app/runtime/blocking_pool.hpp"
#include "pos-core/src/app/runtime/config.hpp"
#include "pos-core/src/app/runtime/granted_approvals.hpp"
#include "pos-core/src/app/runtime/push_watch.hpp"
#include "pos-core/src/app/runtime/status.hpp"
#include "pos-core/src/app/runtime/sync_wakeup.hpp"
#include "pos-core/src/app/upstream.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/checkpoint.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"
#include "pos-core/src/repo/session_cashier.hpp"

namespace pos {

// Records of the operations below, defined with those operations' modules
// (most of which include this header).
struct CreditStatusResult;
struct DismissResult;
struct DrawerTarget;
struct OpenBillsView;
class SyncEventSeam;
// The running branch master service (pos-core/src/hub/enable.hpp); dropping
// the last holder stops it.
class RunningHub;

class PosApp {
 public:
  // Checks the configuration (a refusal writes nothing), migrates the hub
  // modules, makes sure of the device row, returns expired outbox leases,
  // seeds the sync status, restores the session and links up with the stored
  // server credentials. The connection is taken over. Missing or broken
  // credentials only log, and a registered till then asks to reconnect.
  static Result<std::shared_ptr<PosApp>> build(Connection connection, StartupEnv env, CoreConfig config);

  PosApp(const PosApp&) = delete;
  PosApp& operator=(const PosApp&) = delete;
  // Stops the branch master service, then closes the push watch, which ends
  // every live event reader.
  ~PosApp();

  // Runs `job` with the connection on the blocking pool (in place on a thread
  // that may block) and waits for it: the job's own result unchanged, or
  // "database task failed: {}" when it could not finish. The caller's
  // database wait limit holds for it. Never from a job.
  template <class Job>
  auto db_task(Job&& job) {
    return on_database_pool([&](Database& database) { return database.run(job); });
  }

  // The same for a job that only reads, which runs beside the writer on a
  // read connection and sees the last commit (`Database::read`).
  template <class Job>
  auto db_read_task(Job&& job) {
    return on_database_pool([&](Database& database) { return database.read(job); });
  }

  // Calls of the credential store, which may block.
  template <class Work>
  auto credential_task(Work&& work) {
    return pool_.run(kCredentialTaskFailed, work);
  }

  // For blocking helpers that run database jobs of their own (the payment
  // terminals' tokens); never called from inside a job.
  Database& database() const { return *database_; }
  // For a writer on a thread of its own (the hub's stamp writer), which
  // keeps the database while it runs.
  const std::shared_ptr<Database>& shared_database() const { return database_; }

  // Other blocking work of commands and background tasks.
  template <class Work>
  auto background_task(Work&& work) {
    return pool_.run(kBackgroundTaskFailed, work);
  }

  // PIN hash derivations, slow by design.
  template <class Work>
  auto pin_hash_task(Work&& work) {
    return pool_.run(kPinCheckFailed, work);
  }

  const StartupEnv& env() const { return env_; }
  const CoreConfig& config() const { return config_; }
  const Registry& registry() const { return *registry_; }
  const Clock& clock() const { return *config_.clock; }

  SyncStatus current_sync_status() const { return status_.current(); }
  SyncStatusRecord& sync_status() { return status_; }
  void set_server_online(bool online) { status_.set_server_online(online); }
  // Recounts the outbox; a failed count leaves the counts as they were.
  void refresh_outbox_counts();
  // After a successful sign-in: the server's refusal of the credentials and
  // its message forgotten.
  void clear_auth_required() { status_.clear_auth_required(); }
  // The adjuster of the outbox's retry delays.
  const BackoffAdjuster& backoff() const { return *config_.backoff; }
  // The owner name of this process's sync and outbox leases.
  const std::string& sync_owner() const { return status_.lease_owner(); }
  // True unless the server was found unreachable, so true before the first try.
  bool server_reachable() const { return status_.reachability() != Reachability::unreachable; }

  // The managers' approvals granted in this process, not yet redeemed.
  GrantedApprovals& granted_approvals() { return granted_approvals_; }

  // The session as restored at start.
  const SessionCashier& restored_session() const { return restored_session_; }
  // Both clocks as read at start.
  const ClockReading& started() const { return started_; }

  // A customer's House Account (pos-core/src/app/services/customer_credit.hpp): the
  // open bills, `limit` of them asked for (1..1000), and the credit position,
  // fetched when the outlet allows it and answered from the caches otherwise.
  Result<OpenBillsView> fetch_open_invoices(std::string_view customer_key, std::uint32_t limit);
  Result<CreditStatusResult> fetch_credit_status(std::string_view customer_key);
  // Whether the outlet lets the till open a House Account for a customer.
  Result<void> require_house_account();

  // The current upstream link, none when the till has none. A holder keeps
  // its link working after a swap.
  std::optional<ErpClient> erp_link() const;
  void set_erp_link(std::optional<ErpClient> link);

  // Turns a standalone till back into an unconfigured one, its documents
  // kept; branch masters and paired terminals are refused.
  Result<void> reset_device();
  // The part of a reset that unpairing shares: refused while a shift is open
  // or documents are unsent, then a backup, the setup cleared, its
  // credentials deleted and the server state forgotten.
  Result<CoreContext> clear_setup(bool unpairing);
  // Held by a sync cycle and a push to the branch master while they run.
  std::mutex& sync_lock() { return sync_lock_; }
  // The transfers of the sync cycle and of a push to the branch master, which
  // leaving the master cuts instead of waiting them out.
  TransferCuts& transfer_cuts() { return transfer_cuts_; }
  // The sync loop syncs at once instead of waiting out its interval.
  void wake_sync() { sync_wakeup_.notify(); }
  SyncWakeup& sync_wakeup() { return sync_wakeup_; }

  // The running hub service's LAN addresses; none while it is not running.
  std::optional<std::vector<std::string>> hub_lan_addresses() const {
    std::lock_guard lock(hub_lan_mutex_);
    return hub_lan_addresses_;
  }
  void set_hub_lan_addresses(std::optional<std::vector<std::string>> addresses) {
    std::lock_guard lock(hub_lan_mutex_);
    hub_lan_addresses_ = std::move(addresses);
  }
  // The branch master service's slot, under the same lock as its addresses:
  // puts `hub` in (null empties it, its addresses with it) and hands back
  // what was there, for the caller to drop after the lock is given back.
  std::shared_ptr<RunningHub> replace_running_hub(std::shared_ptr<RunningHub> hub,
                                                  std::vector<std::string> addresses = {});
  bool has_running_hub() const {
    std::lock_guard lock(hub_lan_mutex_);
    return running_hub_ != nullptr;
  }
  // Held by whatever starts or stops the service (enabling, the start-up
  // task, switching it off), so none replaces another's service halfway.
  std::mutex& hub_lock() { return hub_lock_; }

  // The hub's push sequence watch, shared with the live readers so that it
  // outlives the core; closed when the core goes.
  const std::shared_ptr<PushSeqWatch>& push_watch() const { return push_watch_; }
  const PushRetention& push_retention() const { return push_retention_; }
  // The count of publications before this one; every 128th also prunes.
  std::uint64_t count_publication() { return publications_.fetch_add(1); }

  // None when the configured finder address is not an https domain.
  const std::optional<SiteEndpoint>& site_endpoint() const { return site_endpoint_; }

  // The session re-checked, then the device, its outlet profile and its hub
  // status read afresh.
  Result<CoreContext> load_context();

  // A refused change sent again as soon as possible (pos-core/src/app/
  // outbox_retry.hpp); the sync status after.
  Result<SyncStatus> retry_sync_event(std::string_view event_id, SyncEventSeam& seam);
  // A refused change given up for good, on a proven approver's word, with the
  // changes that cannot go out without it.
  Result<DismissResult> dismiss_sync_event(std::string_view event_id, std::string_view approver, std::string_view pin,
                                           std::string_view reason, std::span<const std::string> approver_roles,
                                           SyncEventSeam& seam);

  // The invoice a return is made against (pos-core/src/app/handlers/return_invoice.hpp),
  // named by its ERPNext name or, on the branch master, also by its offline
  // number or local id; kept in return_invoices() on success.
  ErpResult<ServerInvoice> invoice_for_return(std::string_view name);
  const ReturnInvoiceCache& return_invoices() const { return return_invoices_; }

  // Trades the key `current` signs in with for a key of this device's own. The
  // new key is proven before anything changes; then it is stored under the
  // server URL, the server's PIN key kept and the link swapped.
  Result<ErpClient> rekey_device(const ErpClient& current);
  // Keeps the PIN seal key of a sign-in, when it brought one; only logs.
  void keep_pin_key(const LoginResult& login);
  // Sends the drawer's pulse off the database and audits the outcome under
  // `reference`; a failure is logged and answered, never retried.
  Result<void> open_cash_drawer(const DrawerTarget& target, std::optional<std::string_view> actor,
                                std::string_view reason, std::string_view reference);

 private:
  struct Parts;
  explicit PosApp(Parts parts);

  // Through the session, which re-seals the PIN hashes under the key.
  Result<void> adopt_server_pin_key(std::string_view key);

  // `call` with the database on the blocking pool, under the caller's
  // database wait limit.
  template <class Call>
  auto on_database_pool(Call&& call) {
    const std::shared_ptr<Database> database = database_;
    const auto limit = DatabaseWaitLimit::current();
    return pool_.run(kDatabaseTaskFailed, [&] {
      const DatabaseWaitLimit waits(limit);
      return call(*database);
    });
  }

  const StartupEnv env_;
  const CoreConfig config_;
  const std::shared_ptr<const Registry> registry_;
  const std::shared_ptr<Database> database_;
  // None for a database that is not a file of its own.
  const std::unique_ptr<WalCheckpointer> checkpointer_;
  SyncStatusRecord status_;
  std::mutex sync_lock_;
  TransferCuts transfer_cuts_;
  SyncWakeup sync_wakeup_;
  const SessionCashier restored_session_;
  const ClockReading started_;
  const std::optional<SiteEndpoint> site_endpoint_;
  mutable std::shared_mutex link_mutex_;
  std::optional<ErpClient> link_;
  ReturnInvoiceCache return_invoices_;
  GrantedApprovals granted_approvals_;
  mutable std::mutex hub_lan_mutex_;
  std::optional<std::vector<std::string>> hub_lan_addresses_;
  std::shared_ptr<RunningHub> running_hub_;
  std::mutex hub_lock_;
  const std::shared_ptr<PushSeqWatch> push_watch_ = std::make_shared<PushSeqWatch>();
  const PushRetention push_retention_{};
  std::atomic<std::uint64_t> publications_{0};
  // Last, so it is joined before anything its work may use goes away.
  BlockingPool pool_;
};

}  // namespace pos
