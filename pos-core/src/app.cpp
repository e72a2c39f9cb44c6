/*
 * Assembles the running core from an open connection, takes it down again, and guards the two
 * slots that change while it runs: the hub service and the upstream link. The factory does the
 * steps that can refuse a start first, on the bare connection, then hands that connection to the
 * database object and moves the finished values into the private constructor as one bundle. The
 * sync status is seeded and the session told only after the object exists. The link and the hub
 * service each have their own lock, and an old value is dropped after its lock is released.
 */
#include "pos-core/src/app.hpp"

#include <string>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/app/outbox_counts.hpp"
#include "pos-core/src/app/upstream.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

// Carries finished values from `build` to the constructor, which can then neither fail nor need
// half-built state.
struct PosApp::Parts {
  StartupEnv env;
  CoreConfig config;
  std::shared_ptr<const Registry> registry;
  std::shared_ptr<Database> database;
  std::unique_ptr<WalCheckpointer> checkpointer;
  std::string lease_owner;
  SessionCashier session;
  ClockReading started;
  std::optional<SiteEndpoint> site_endpoint;
  std::optional<ErpClient> link;
};

// Members are initialised in the order the class declares them. `status_` takes its listener from
// `config_`, not from `parts.config`, because the latter has already been moved from by then.
PosApp::PosApp(Parts parts)
    : env_(std::move(parts.env)),
      config_(std::move(parts.config)),
      registry_(std::move(parts.registry)),
      database_(std::move(parts.database)),
      checkpointer_(std::move(parts.checkpointer)),
      status_(std::move(parts.lease_owner), config_.status_listener),
      restored_session_(std::move(parts.session)),
      started_(parts.started),
      site_endpoint_(std::move(parts.site_endpoint)),
      link_(std::move(parts.link)) {}

PosApp::~PosApp() {
  // The service's requests run jobs on the pool: it stops first.
  replace_running_hub(nullptr).reset();
  push_watch_->close();
}

std::shared_ptr<RunningHub> PosApp::replace_running_hub(std::shared_ptr<RunningHub> hub,
                                                        std::vector<std::string> addresses) {
  std::lock_guard lock(hub_lan_mutex_);
  // Must come before the swap, while `hub` still names the new service. A service given no
  // addresses leaves an empty list, which is different from none.
  hub_lan_addresses_ = hub ? std::optional(std::move(addresses)) : std::nullopt;
  // After this `hub` holds the former service, so the return passes its ownership to the caller
  // and the service is not stopped under the lock.
  running_hub_.swap(hub);
  return hub;
}

namespace {

// Read connections beside the writer, for what the branch master only reads
// for its terminals; each is opened when reads first overlap that far.
constexpr std::size_t kReadConnections = 4;

// The link the stored credential opens; a failure only logs.
std::optional<ErpClient> stored_link(const CoreConfig& config, const DeviceProfile& device) {
  const auto credential = stored_credential(*config.secret_store, device);
  // A till that never stored a credential is an ordinary case, so it gets no log line.
  if (!credential) return std::nullopt;
  auto link = connect_upstream(*config.connector, config.profile, device, *device.server_url, *credential);
  if (!link) {
    log_warn(fmt::format("could not build transport: {}", erp_error_text(link.error())));
    return std::nullopt;
  }
  return std::move(*link);
}

}  // namespace

Result<std::shared_ptr<PosApp>> PosApp::build(Connection connection, StartupEnv env, CoreConfig config) {
  if (!config.secret_store || !config.clock) {
    return std::unexpected(CoreError::validation("The core needs a credential store and a clock"));
  }
  // Clashing or invalid registrations are refused here, before the first write to the database.
  TRY_ASSIGN(auto registry, check_registrations(config.profile, config.extensions));
  if (!config.connector) {
    config.connector = std::make_shared<const ErpConnector>(MethodPrefixes{
        .default_prefix = config.profile.primary_method_prefix, .further = config.profile.extra_method_prefixes});
  }

  const Clock& clock = *config.clock;
  // Runs before the extenders and relays receive the connection, so they find the hub modules'
  // schema in place.
  TRY(migrate_modules(connection, hub_extension_modules(config.extensions), nullptr, clock.now()));
  // Before any invoice can be recorded or relayed.
  for (const auto& extender : registry->invoice_extenders) TRY(extender->core_opened(connection, config.clock));
  for (const auto& relay : registry->invoice_relays) TRY(relay->core_opened(connection, config.clock));

  const Instant now = clock.now();
  TRY_ASSIGN(const DeviceProfile device, ensure_device_profile(connection, now));
  // Leases are taken under an owner name made new for each process, so those of an earlier run are
  // freed by expiry. This precedes the count below, which then sees the returned events.
  TRY_ASSIGN(const std::int64_t reclaimed, reclaim_expired_leases(connection, now));
  if (reclaimed > 0) log_info("reclaimed expired outbox leases", {{"reclaimed", std::to_string(reclaimed)}});
  TRY_ASSIGN(const OutboxCounts counts, outbox_counts(connection));
  const ClockReading started = boot_clock_ms(clock);
  TRY_ASSIGN(const bool pins_in_force, any_cashier_has_pin(connection));
  // No user is named at start, so the session is resolved from what the database holds.
  TRY_ASSIGN(SessionCashier session, resolve_session_cashier(connection, pins_in_force, std::nullopt));

  std::optional<ErpClient> link = stored_link(config, device);
  // Noted now because `link` is moved into the app before the status is seeded.
  const bool linked = link.has_value();
  std::optional<SiteEndpoint> site_endpoint;
  // An address that yields no endpoint is not an error; the app then simply has none.
  if (auto found = find_site_endpoint(config.site_finder_address)) site_endpoint = std::move(*found);

  // Read before the connection is moved away on the next line. An empty name means there is no
  // file to checkpoint, as with an in-memory database.
  const std::string database_file = connection.file_name();
  auto database = std::make_shared<Database>(std::move(connection), kReadConnections);
  // Without it the till still works, paying for checkpoints inside commits.
  std::unique_ptr<WalCheckpointer> checkpointer;
  if (!database_file.empty()) {
    auto started_checkpointer = WalCheckpointer::start(database, database_file);
    if (started_checkpointer) {
      checkpointer = std::move(*started_checkpointer);
    } else {
      log_warn("wal checkpointer not started", {{"error", started_checkpointer.error().message}});
    }
  }

  // Filled in before the move, since the app keeps its configuration const and `backoff()`
  // dereferences this pointer.
  if (!config.backoff) config.backoff = std::make_shared<RandomBackoff>();
  // The constructor is private, which `std::make_shared` could not reach, hence the plain `new`.
  std::shared_ptr<PosApp> app(new PosApp(Parts{
      .env = std::move(env),
      .config = std::move(config),
      .registry = std::move(registry),
      .database = std::move(database),
      .checkpointer = std::move(checkpointer),
      .lease_owner = "till-" + new_uuid_v4(),
      .session = std::move(session),
      .started = started,
      .site_endpoint = std::move(site_endpoint),
      .link = std::move(link),
  }));

  const bool registered = registered_device(device).has_value();
  // With 3 events to send and 1 blocked on a registered till without a link, the status starts at
  // pending 3, blocked 1 and NeedsAttention. An unregistered till keeps its initial phase, as it
  // has no credentials to miss.
  app->status_.update([&](SyncStatus& status) {
    status.pending = static_cast<std::uint64_t>(counts.to_send);
    status.blocked = static_cast<std::uint64_t>(counts.blocked);
    if (registered && !linked) {
      status.phase = SyncPhase::NeedsAttention;
      status.last_error = "Server credentials are missing; reconnect this till";
    }
  });

  // Comes last because the session receives the whole app, and goes through `config_` because the
  // local `config` was moved from.
  if (app->config_.session) app->config_.session->core_opened(*app);
  return app;
}

// Returns a copy made under the shared lock, so readers don't hold each other up and no lock is
// held during a request.
std::optional<ErpClient> PosApp::erp_link() const {
  const std::shared_lock lock(link_mutex_);
  return link_;
}

void PosApp::set_erp_link(std::optional<ErpClient> link) {
  std::optional<ErpClient> previous;
  {
    const std::unique_lock lock(link_mutex_);
    previous = std::exchange(link_, std::move(link));
  }
  // The old link goes away here, outside the lock.
}

// Waits for a database job, so it must not be called from inside one. The result is dropped on
// purpose: callers get no word of a failed count.
void PosApp::refresh_outbox_counts() {
  (void)db_task([this](Connection& connection) { recount_outbox(*this, connection); });
}

}  // namespace pos
