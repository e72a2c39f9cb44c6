#pragma once

// The restaurant core opened on a data folder with the core's own cashier
// session, the staff session over both, and a restaurant service that reaches
// the session through it; the other seams are scripted.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/staff/core_staff_session.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant::testing {

// A plain server hash (1000 iterations) of the PIN "1234".
inline constexpr std::string_view kPin1234Hash =
    "pbkdf2_sha256$1000$dG92aXJhLXRlc3Qtc2FsdA==$WEVLKNidsrG8M7YmgE2qUyKCtGg8IjxHgf8sI5wgFhA=";

// The configuration a till on disk opens with in tests: an in-memory
// credential store, `clock`, the core's cashier `session` and fast PIN hashes
// (the product's own default is calibrated).
inline AppConfig on_disk_config(std::shared_ptr<const pos::Clock> clock, std::shared_ptr<pos::Session> session) {
  AppConfig config;
  config.app_version = "0.11.2";
  config.platform = "linux";
  config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
  config.services.clock = std::move(clock);
  config.services.session = std::move(session);
  config.services.pin_hardening = {.mode = pos::PinHardening::Mode::fixed, .fixed_iterations = 1000};
  return config;
}

// Runs `work` with the core's connection as one of its jobs; a job that
// could not run throws.
template <class Work>
void on_core_database(pos::PosApp& app, Work&& work) {
  auto done = app.db_task([&](pos::Connection& db) -> pos::Result<void> {
    work(db);
    return {};
  });
  if (!done) throw std::runtime_error(done.error().message);
}

class StaffSessionOnDisk {
 public:
  // `links` reach the service: the roots its own calls to the site trust.
  explicit StaffSessionOnDisk(SetupLinks links = {}) {
    AppConfig config = on_disk_config(clock, session);
    const pos::testing::LogCapture quiet;
    auto core = open_restaurant_core(config, dir.path() / "data");
    if (!core) throw std::runtime_error(core.error().message);
    app = core->app;
    staff = std::make_shared<CoreStaffSession>(app, session);
    ServiceSeams seams = stand_ins.seams();
    seams.session = staff;
    service = std::make_unique<RestaurantService>(app, config.shared, std::move(seams), std::move(links));
  }

  // A cashier with the PIN 1234, then the session re-checked as after a pull.
  void add_cashier(std::string_view user, std::string_view full_name, bool enabled, std::string_view roles_json) {
    on_database([&](pos::Connection& db) {
      db.execute(
          "INSERT OR REPLACE INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 'now')",
          user, full_name, enabled ? 1 : 0, kPin1234Hash, roles_json);
    });
    const auto rechecked = staff->recheck_cashier();
    if (!rechecked) throw std::runtime_error(rechecked.error().message);
  }

  // event type, entity id, detail
  std::vector<std::tuple<std::string, std::string, std::string>> cashier_audit() {
    std::vector<std::tuple<std::string, std::string, std::string>> rows;
    on_database([&](pos::Connection& db) {
      rows = db.query<std::string, std::string, std::string>(
          "SELECT event_type, entity_id, detail_json FROM audit_event WHERE entity_type = 'Cashier' ORDER BY id");
    });
    return rows;
  }

  template <class Work>
  void on_database(Work&& work) {
    on_core_database(*app, std::forward<Work>(work));
  }

  pos::testing::TempDir dir;
  std::shared_ptr<pos::testing::FakeClock> clock = std::make_shared<pos::testing::FakeClock>(
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours(9), std::chrono::hours(1));
  std::shared_ptr<pos::Session> session = std::make_shared<pos::Session>();
  ServiceStandIns stand_ins;
  std::shared_ptr<pos::PosApp> app;
  std::shared_ptr<CoreStaffSession> staff;
  std::unique_ptr<RestaurantService> service;
};

}  // namespace restaurant::testing
