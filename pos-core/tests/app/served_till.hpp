/*
 * Sets up a complete till in a temporary directory: a database, a loopback HTTPS server with its
 * own certificate, a secret store and a scripted session. A test usually links the device to the
 * server, stores a credential, adjusts the result of config() and then builds the app from it. The
 * store and session are shared with the app, so the test can steer and inspect them while it runs.
 */
#pragma once

// A till for facade tests: the restaurant shell's configuration, and a back
// office that is a real HTTPS server on loopback.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/app.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/app/registrations.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {

// The restaurant shell's profile, with nothing registered.
inline CoreConfig plain_config() {
  CoreConfig config;
  config.profile = {
      .primary_method_prefix = "tovira_pos_api.api.",
      .extra_method_prefixes = {"tovira_restaurant.api."},
      .app_identifier = "com.tovira.restaurant",
      .database_file_name = "tovira-restaurant.db",
      .mdns_service_type = "_tovira-restaurant._tcp.local.",
      .update_check_method = "tovira_restaurant.api.update.check",
      .update_download_method = "tovira_restaurant.api.update.download",
      .product_device_type = "restaurant_pos",
  };
  // A new store for each call, so two plain configurations share no secrets.
  config.secret_store = std::make_shared<MemorySecretStore>();
  config.clock = std::make_shared<FixedClock>(at(9, 0), BootTime{120, 500'000'000});
  return config;
}

inline std::string method_path(std::string_view method) {
  return "/api/method/tovira_pos_api.api." + std::string(method);
}

class ServedTill {
 public:
  // The members exist before this body runs, so `dir` is ready. The connection is dropped at once;
  // later calls open the directory's database anew.
  ServedTill() { open_core_database(dir); }

  // The plain configuration with this till's store, session and a connector
  // that trusts the server's certificate.
  CoreConfig config() const {
    CoreConfig config = plain_config();
    // The store that store_credential() writes to, which is how the built app comes to see the
    // credential.
    config.secret_store = store;
    config.session = session;
    config.connector = std::make_shared<const ErpConnector>(
        MethodPrefixes{.default_prefix = "tovira_pos_api.api.", .further = {"tovira_restaurant.api."}},
        TlsConfig{.ca_file = certificate.cert_file});
    return config;
  }

  // The device names `server_url` and, when `registered`, its outlet.
  void link_device(std::string_view server_url, bool registered) const {
    Connection db = open_core_database(dir);
    // Saved at 8:30 and the registration at 8:31, both before the 9:00 at which the configured
    // clock stands.
    if (!save_server_link(db, server_url, "till@example", "15.2", false, false, at(8, 30))) {
      throw std::runtime_error("server link not saved");
    }
    if (registered && !save_registration(db, "T1", "Front till", "Main", "T1-", at(8, 31))) {
      throw std::runtime_error("registration not saved");
    }
  }
  void register_with_server() const { link_device(server.base_url(), true); }

  void store_credential(std::string_view text) const {
    // Filed under the server's own URL, the one register_with_server() links; a device linked to
    // another URL has no credential from here.
    if (!store->set_secret(server.base_url(), text)) throw std::runtime_error("credential not stored");
  }
  std::optional<std::string> stored_credential() const { return store->get_secret(server.base_url()).value(); }

  // Hands back the result so a test can examine a refused start; built() throws instead, for tests
  // that need a running app.
  Result<std::shared_ptr<PosApp>> build(CoreConfig config) const {
    return PosApp::build(open_core_database(dir), StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt},
                         std::move(config));
  }
  std::shared_ptr<PosApp> built(CoreConfig config) const {
    auto app = build(std::move(config));
    if (!app) throw std::runtime_error(app.error().message);
    return *app;
  }
  std::shared_ptr<PosApp> built() const { return built(config()); }

  // The order matters: the certificate is made inside `dir` and the server needs the certificate.
  // Destruction runs the other way, so the server goes before the directory.
  TempDir dir;
  TestCertificate certificate = TestCertificate::make(dir.path());
  TestHttpsServer server{certificate};
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
};

}  // namespace pos::testing
