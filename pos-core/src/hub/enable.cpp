/*
 * Makes a till the branch master, brings that role back from stored settings, and stops or ends
 * it. Enabling and starting follow one path: the certificate from the database row, its key from
 * the credential store, a TLS listener, an optional advert on the local network, and a RunningHub
 * swapped into the app. Changes of the running hub are made under the app's hub lock. Stopping
 * leaves the stored role alone, while disabling changes it and is refused as long as terminals are
 * paired.
 */
#include "pos-core/src/hub/enable.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/handlers/sales_document_handler.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/client/status.hpp"
#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/hub/push/push_stream.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/hub/services/push_channel.hpp"
#include "pos-core/src/hub/services/service.hpp"
#include "pos-core/src/hub/services/terminals.hpp"
#include "pos-core/src/platform/local_address.hpp"
#include "pos-core/src/repo/branch/hub_relay_log.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sync/sync_cursor.hpp"
#include "pos-core/src/session/session.hpp"

namespace pos {

namespace {

constexpr std::string_view kHubEntity = "Branch Hub";

// The dispatcher's methods over the stored registry beside the extensions'
// subscriptions, streams and commands.
class BranchHubServices final : public HubChannelServices {
 public:
  BranchHubServices(const std::shared_ptr<PosApp>& app, HubDispatcher dispatcher,
                    std::shared_ptr<HubEventIntake> intake, std::shared_ptr<SharedPushReads> reads)
      : HubChannelServices(app, std::move(intake), {}, std::move(reads)), dispatcher_(std::move(dispatcher)) {}

  // Lends the registry: the dispatcher owns it, so the pointer is good for as long as this object
  // lives.
  const HubTerminalRegistry* terminals() const override { return dispatcher_.terminals.get(); }
  HubMethodOutcome dispatch_hub_method(HubMethodCall call) override {
    return dispatch_hub_request(dispatcher_, std::move(call));
  }

 private:
  HubDispatcher dispatcher_;
};

// No session, a locked one and a failed check all give none. The error can be dropped because the
// name just fills the audit record, where hub_enable falls back to the stored ERP user.
std::optional<std::string> signed_in_user(PosApp& app) {
  const auto& session = app.config().session;
  if (!session) return std::nullopt;
  auto user = session->require_unlocked(app);
  if (!user) return std::nullopt;
  return std::move(*user);
}

// The certificate of a stored row with its key from the credential store;
// none when the store works but no longer holds the key.
struct HubCertificate {
  std::string cert_pem;
  std::string key_pem;
  std::string fingerprint;
};

Result<std::optional<HubCertificate>> stored_certificate(PosApp& app, const HubConfig& config) {
  // A row that carries its own key is used as it is, without asking the store. The rows hub_enable
  // writes leave the key empty.
  if (!config.key_pem.empty()) return HubCertificate{config.cert_pem, config.key_pem, config.fingerprint};
  SecretStore& store = *app.config().secret_store;
  TRY_ASSIGN(const std::optional<std::string> key,
             app.credential_task([&] { return store.get_secret(kHubTlsKeyEntry); }));
  // None is kept apart from a store that failed, which returned its error above. hub_enable makes
  // a new certificate on none, so mixing the two would let a passing store failure cost the paired
  // tills the fingerprint they pinned.
  if (!key || key->empty()) return std::nullopt;
  return HubCertificate{config.cert_pem, *key, config.fingerprint};
}

// A new certificate whose key is kept in the credential store.
Result<HubCertificate> new_certificate(PosApp& app, const std::optional<std::string>& device_name) {
  auto made = app.background_task([&] { return generate_hub_certificate(device_name.value_or("")); });
  if (!made) {
    // Swaps the generic prefix for one that names the task: "background task failed: no memory"
    // becomes "certificate task failed: no memory". Errors without the prefix pass unchanged.
    if (made.error().message.starts_with("background task failed: ")) {
      return std::unexpected(CoreError::database(
          fmt::format("certificate task failed: {}",
                      made.error().message.substr(std::string_view("background task failed: ").size()))));
    }
    return std::unexpected(std::move(made.error()));
  }
  SecretStore& store = *app.config().secret_store;
  // Stored before the certificate is returned, and so before hub_enable saves its row: a key the
  // store refuses ends the enabling with no row pointing at it.
  TRY(app.credential_task([&] { return store_hub_tls_key(store, made->key_pem); }));
  return HubCertificate{std::move(made->cert_pem), std::move(made->key_pem), std::move(made->fingerprint)};
}

Result<void> save_hub_enabled(Connection& connection, const HubConfig& config, bool was_hub,
                              const std::optional<std::string>& actor, const DeviceProfile& device, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    TRY(save_hub_config(connection, config, now));
    // Runs on the change into the role only. A hub that merely moves to another port keeps its
    // cursors and relay log, and its own sales are not copied a second time; just the config and
    // the audit record are written.
    if (!was_hub) {
      TRY(set_device_role(connection, true, now));
      TRY(clear_sync_cursors(connection));
      TRY(clear_relay_log(connection));
      TRY(copy_own_sales_to_branch(connection, device, now));
    }
    JsonValue detail = JsonValue::object();
    detail.set("fingerprint", JsonValue(config.fingerprint));
    detail.set("port", JsonValue(static_cast<std::int64_t>(config.port)));
    TRY(insert_audit_event(connection, "hub_enabled", kHubEntity, "1", detail,
                           actor ? std::optional<std::string_view>(*actor) : std::nullopt, now));
    transaction.commit();
    return {};
  });
}

// The advert, or none when it could not be made (logged with `failed`).
std::unique_ptr<HubServiceRegistration> advertise(PosApp& app, const std::optional<std::string>& name,
                                                  std::string_view fingerprint, std::uint16_t port,
                                                  std::string_view failed) {
  // A failure costs the advert alone: the null returned goes into RunningHub and the listener
  // serves without it.
  auto registered = app.background_task([&] {
    return register_hub_service(app.config().profile.mdns_service_type, name.value_or(""), port, fingerprint);
  });
  if (!registered) {
    // The format arrives as a parameter, so it cannot be checked at compile time. `failed` may
    // hold one placeholder at most, as the message is the single argument.
    log_warn(fmt::format(fmt::runtime(failed), registered.error().message));
    return nullptr;
  }
  return std::move(*registered);
}

Result<HubTlsConfig> listener_tls(const HubCertificate& certificate) {
  return hub_tls_server_config(certificate.cert_pem, certificate.key_pem);
}

// The hub's route services listening on `bind`:`port`, their tills' stamps
// written behind by a writer of their own.
Result<HubListening> listen_as_hub(const std::shared_ptr<PosApp>& app, HubTlsConfig tls,
                                   const boost::asio::ip::address& bind, std::uint16_t port) {
  // Made before the listener because the route services need its stamps. Both are returned
  // together, so the writer lives on beside the listener whose tills it records.
  HubTerminalStampWriter stamps(app->shared_database());
  TRY_ASSIGN(HubListenerHandle listener,
             bind_hub_listener(app, std::move(tls), bind, port, make_hub_route_services(app, stamps.stamps())));
  return HubListening{.stamps = std::move(stamps), .listener = std::move(listener)};
}

}  // namespace

HubOptions configured_hub_options(const PosApp& app, std::optional<std::uint16_t> port) {
  boost::system::error_code error;
  auto bind = boost::asio::ip::make_address(app.config().hub_bind, error);
  // A setting that is no IP address, such as the host name "till-1", does not stop the hub: it
  // listens on all IPv4 interfaces instead.
  if (error) bind = boost::asio::ip::address_v4::any();
  return HubOptions{.port = port, .bind = bind, .advertise = app.config().hub_advertise};
}

std::shared_ptr<HubRouteServices> make_hub_route_services(const std::shared_ptr<PosApp>& app,
                                                          std::shared_ptr<HubTerminalStamps> stamps) {
  HubDispatcher dispatcher;
  dispatcher.config = hub_server_config(app);
  dispatcher.terminals = std::make_shared<StoredHubTerminals>(std::move(stamps));
  // Borrowed from the app's config, which owns it. The cast gives null when no session is
  // configured or it is of another type.
  dispatcher.session = dynamic_cast<Session*>(app->config().session.get());
  // Tills' changes sent by extension commands are recorded as their pushes.
  auto intake = std::make_shared<TillEventIntake>();
  dispatcher.intake = intake;
  // The long polls and the live streams share their reads of the journal.
  auto reads = std::make_shared<SharedPushReads>();
  dispatcher.push = std::make_shared<ExtensionPushChannel>(intake, reads);
  // The originals are moved away only here, after the dispatcher and the push channel took their
  // shares, so that all of them hold the same intake and the same reads.
  return std::make_shared<BranchHubServices>(app, std::move(dispatcher), std::move(intake), std::move(reads));
}

Result<std::uint16_t> check_hub_port(std::uint16_t port, const boost::asio::ip::address& bind) {
  // The type already caps the port at 65535, so the lower bound is the one to test: 1023 is
  // refused, 1024 passes.
  if (port >= 1024) return port;
  // Port 0 asks the system for a free port and is allowed on loopback only, since tills elsewhere
  // could not know which one it picked.
  if (port == 0 && bind.is_loopback()) return port;
  return std::unexpected(CoreError::validation("Choose a port between 1024 and 65535"));
}

Result<HubStatus> hub_enable(const std::shared_ptr<PosApp>& app, const HubOptions& options) {
  const std::optional<std::string> signed_in = signed_in_user(*app);
  struct Inputs {
    DeviceProfile device;
    std::optional<HubConfig> config;
  };
  auto inputs = app->db_task([](Connection& connection) -> Result<Inputs> {
    TRY_ASSIGN(DeviceProfile device, require_registered_device(connection));
    TRY_ASSIGN(std::optional<HubConfig> config, load_hub_config(connection));
    return Inputs{std::move(device), std::move(config)};
  });
  if (!inputs) {
    return std::unexpected(
        CoreError::not_configured("Set this till up with tovira erp before making it the branch master"));
  }
  // Held to the end, so that a second enabling, a stop or a disabling cannot swap the running hub
  // between the steps below.
  const std::lock_guard serialised(app->hub_lock());
  const bool running = app->has_running_hub();
  const DeviceRole role = inputs->device.role;
  if (role == DeviceRole::terminal) {
    return std::unexpected(CoreError::validation("This till is paired with a branch master; unpair it first"));
  }
  // Nothing to do when the hub runs and no port, or the present one, is asked for: the listener
  // and its connections stay up. A hub on 9000 asked for 9100 goes on and is started again.
  if (role == DeviceRole::hub && running && inputs->config &&
      (!options.port || *options.port == inputs->config->port)) {
    return load_hub_status(*app);
  }
  if (!app->erp_link()) {
    return std::unexpected(
        CoreError::not_configured("Connect this till to tovira erp before making it the branch master"));
  }
  // The port asked for comes first, then the stored one, then the default; the check below applies
  // to whichever was taken.
  std::uint16_t port = options.port.value_or(inputs->config ? inputs->config->port : kDefaultHubPort);
  TRY_ASSIGN(port, check_hub_port(port, options.bind));

  std::optional<HubCertificate> certificate;
  if (inputs->config) {
    TRY_ASSIGN(certificate, stored_certificate(*app, *inputs->config));
    if (!certificate) {
      log_warn(
          "the branch master's key is no longer in the credential store: a new certificate is made and every paired "
          "device pairs again");
    }
  }
  // Reached on a first enabling as well as after a lost key. Otherwise the old certificate is
  // kept, because paired tills have pinned its fingerprint.
  if (!certificate) {
    TRY_ASSIGN(certificate, new_certificate(*app, inputs->device.device_name));
  }

  // The old listener must be gone before the new one binds, or a restart on the same port would
  // find it taken. The checks and the certificate come first, so a refused request leaves the
  // running hub untouched.
  app->replace_running_hub(nullptr).reset();
  TRY_ASSIGN(HubTlsConfig tls, listener_tls(*certificate));
  TRY_ASSIGN(HubListening listening, listen_as_hub(app, std::move(tls), options.bind, port));
  // The port really bound replaces the one asked for: when 0 was given, the row, the advert and
  // the addresses need the number the system chose.
  port = listening.listener.port();

  // The key is left out of the row on purpose; stored_certificate fetches it from the credential
  // store.
  const HubConfig stored{
      .port = port, .cert_pem = certificate->cert_pem, .key_pem = {}, .fingerprint = certificate->fingerprint};
  const std::optional<std::string> actor = signed_in ? signed_in : inputs->device.erp_user;
  const Instant now = app->clock().now();
  // Saved once the listener is up, so a port that could not be bound is not stored. If saving
  // fails, `listening` is dropped on return and takes the listener with it.
  TRY(app->db_task([&](Connection& connection) {
    return save_hub_enabled(connection, stored, role == DeviceRole::hub, actor, inputs->device, now);
  }));

  std::unique_ptr<HubServiceRegistration> registration;
  if (options.advertise) {
    registration = advertise(*app, inputs->device.device_name, stored.fingerprint, port,
                             "branch master not advertised on the LAN: {}");
  }
  std::vector<std::string> addresses = hub_lan_addresses(options.bind, port);
  // RunningHub takes over the listener, the stamp writer and the advert, so dropping it ends them
  // together.
  app->replace_running_hub(std::make_shared<RunningHub>(std::move(listening), std::move(registration)),
                           std::move(addresses))
      .reset();
  log_info("branch master listening", {{"port", std::to_string(port)}});
  app->wake_sync();
  refresh_hub_status(*app);
  return load_hub_status(*app);
}

// Brings the hub back from its stored settings. There is no caller to answer, so failures are
// logged and the settings stay as they are for another start.
void hub_start_task(const std::shared_ptr<PosApp>& app) {
  auto settings = app->db_task([](Connection& connection) { return load_hub_start_settings(connection); });
  if (!settings) {
    log_warn(fmt::format("branch master settings unreadable: {}", settings.error().message));
    return;
  }
  // A config alone does not make a hub: hub_disable changes the role and does not delete the row,
  // so both are needed.
  if (settings->role != DeviceRole::hub || !settings->config) return;
  const HubConfig& config = *settings->config;
  const HubOptions options = configured_hub_options(*app, config.port);

  const std::lock_guard serialised(app->hub_lock());
  // Looked up under the lock, because hub_enable may have started a hub since the settings were
  // read.
  if (app->has_running_hub()) return;
  const auto certificate = stored_certificate(*app, config);
  // Preset to the case of a missing key; a failed store or a certificate that was found overwrites
  // it. No new certificate is made here, unlike in hub_enable, as that would change the
  // fingerprint the tills know.
  Result<HubTlsConfig> tls = std::unexpected(CoreError::database("the credential store holds no key"));
  if (!certificate) {
    tls = std::unexpected(certificate.error());
  } else if (*certificate) {
    tls = listener_tls(**certificate);
  }
  if (!tls) {
    log_event(LogLevel::error, fmt::format("branch master certificate unusable: {}", tls.error().message));
    return;
  }
  auto listening = listen_as_hub(app, std::move(*tls), options.bind, config.port);
  if (!listening) {
    log_event(LogLevel::error, fmt::format("branch master could not listen: {}", listening.error().message));
    return;
  }
  const std::uint16_t port = listening->listener.port();
  std::unique_ptr<HubServiceRegistration> registration;
  if (options.advertise) {
    auto name = app->db_task([](Connection& connection) -> Result<std::optional<std::string>> {
      TRY_ASSIGN(const auto device, load_device_profile(connection));
      if (!device) return std::nullopt;
      return device->device_name;
    });
    // A device name that cannot be read does not hold up the advert, which then goes out without
    // one.
    registration = advertise(*app, name ? *name : std::nullopt, config.fingerprint, port, "not advertised: {}");
  }
  app->replace_running_hub(std::make_shared<RunningHub>(std::move(*listening), std::move(registration)),
                           hub_lan_addresses(options.bind, port))
      .reset();
  log_info("branch master listening", {{"port", std::to_string(port)}});

  // Housekeeping once the hub is already live: it is skipped without hub extensions, and its
  // failure is just logged.
  if (app->registry().hub_extensions.empty()) return;
  const Instant now = app->clock().now();
  auto pruned =
      app->db_task([&](Connection& connection) { return prune_push_events(connection, app->push_retention(), now); });
  if (!pruned) log_warn(fmt::format("pushed events not pruned: {}", pruned.error().message));
}

void hub_stop(PosApp& app) {
  // Declared outside the inner block so that it outlives the guard. The stored role is not
  // changed, so hub_start_task can bring the hub back.
  std::shared_ptr<RunningHub> stopped;
  {
    const std::lock_guard serialised(app.hub_lock());
    stopped = app.replace_running_hub(nullptr);
  }
  // Dropped here, outside the lock: the goodbye goes out, the listener closes.
}

Result<void> hub_disable(const std::shared_ptr<PosApp>& app, std::optional<std::string> signed_in, Instant now) {
  const std::lock_guard serialised(app->hub_lock());
  TRY(app->db_task([&](Connection& connection) -> Result<void> {
    TRY_ASSIGN(const DeviceRole role, load_device_role(connection));
    if (role != DeviceRole::hub) return std::unexpected(CoreError::validation("This till is not the branch master"));
    // With three live terminals the disabling is refused and the message says 3; they have to be
    // revoked first, since they would lose their master.
    TRY_ASSIGN(const std::int64_t paired, count_live_hub_terminals(connection));
    if (paired > 0) {
      return std::unexpected(CoreError::validation(fmt::format(
          "{} terminals are paired with this branch master; revoke them first (Settings → Branch terminals)", paired)));
    }
    return sqlite_guarded([&]() -> Result<void> {
      Transaction transaction(connection, TransactionKind::immediate);
      // The role and the audit record are all that is written. The config stays, so a later
      // enabling finds the old port and certificate again.
      TRY(set_device_role(connection, false, now));
      TRY(insert_audit_event(connection, "hub_disabled", kHubEntity, "1", JsonValue::object(),
                             signed_in ? std::optional<std::string_view>(*signed_in) : std::nullopt, now));
      transaction.commit();
      return {};
    });
  }));
  // Comes after the commit, so a refused or failed disabling leaves the hub serving its tills.
  app->replace_running_hub(nullptr).reset();
  refresh_hub_status(*app);
  return {};
}

}  // namespace pos
