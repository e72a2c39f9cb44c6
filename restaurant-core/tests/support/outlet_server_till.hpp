/*
 * Gives each test a till that makes real HTTPS calls to a server in the same process. The
 * constructor opens the service on a fresh data directory, registers the device against the
 * server's URL, adds the staff and stores the site's secret. Tests then call `change`, or
 * `register_as` first to give the till another role.
 */
#pragma once

// A registered main till whose site is a real HTTPS server on 127.0.0.1 with
// a throwaway certificate: "mgr" (PIN 4321) approves, "omar" is acting.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/admin/outlet_admin.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant::testing {

// 27 December 2026, 09:00 UTC. The till's clock stands still at this time.
inline const pos::Instant kServerTillNow =
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 27} + std::chrono::hours(9);

// A registered main till whose site is a real HTTPS server on loopback.
class OutletServerTill : public ::testing::Test {
 protected:
  OutletServerTill() {
    AppConfig config;
    config.services.secret_store = store;
    config.services.clock = std::make_shared<FixedClock>(kServerTillNow);
    // The throwaway certificate has to be trusted twice: here by the site connector, and in the
    // setup links by its CA file.
    config.services.connector = test_site_connector(certificate.cert_file);
    auto opened = open_service(std::move(config), dir.path() / "data", stand_ins,
                               SetupLinks{.gateway = std::nullopt,
                                          .server_directory_url = std::nullopt,
                                          .server_tls = pos::TlsConfig{.ca_file = certificate.cert_file}});
    app = std::move(opened.app);
    service = std::move(opened.service);
    stand_ins.approvals->add("mgr", "4321", "Mona Manager");
    register_as("standalone");
    run([](pos::Connection& db) {
      cache_outlet_profile(db, outlet_profile_json());
      add_cashier(db, "mgr");
      add_cashier(db, "omar");
    });
    // Stored under the same URL that register_as writes as the device's server_url; the two must
    // match for the secret to belong to this site.
    if (!store->set_secret(server.base_url(), "site-key:site-secret")) throw std::runtime_error("not stored");
    stand_ins.acting_user->answer = "omar";
  }

  // Can be called again to change the role. An empty hub is stored as NULL. This is an UPDATE, so
  // the device row must already exist.
  void register_as(std::string_view role, std::string_view hub = "") {
    run([&](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET server_url = ?1, erp_user = 'till@example', device_short = 'T1', "
          "pos_profile = 'Main', offline_prefix = 'T1-', role = ?2, hub_address = NULLIF(?3, '') WHERE id = 1",
          server.base_url(), role, hub);
    });
  }

  // Throws when the task fails, so a broken set-up ends the test at once.
  template <class Work>
  void run(Work&& work) {
    auto done = app->db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  std::string device_id() {
    std::string id;
    run([&](pos::Connection& db) {
      id = std::get<0>(*db.query_row<std::string>("SELECT device_id FROM device_profile WHERE id = 1"));
    });
    return id;
  }

  // The text must be valid JSON, because the parsed value is taken without a check.
  Result<pos::JsonValue> change(std::string_view params) {
    return change_outlet_setting(*service, "item_image", *pos::parse_json(params));
  }

  // The order matters: the certificate is written into this directory and the server starts with
  // that certificate. The service and app come last, so they are destroyed first.
  pos::testing::TempDir dir;
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(dir.path());
  pos::testing::TestHttpsServer server{certificate};
  std::shared_ptr<pos::MemorySecretStore> store = std::make_shared<pos::MemorySecretStore>();
  ServiceStandIns stand_ins;
  std::shared_ptr<pos::PosApp> app;
  std::unique_ptr<RestaurantService> service;
};

}  // namespace restaurant::testing
