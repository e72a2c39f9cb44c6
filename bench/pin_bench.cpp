#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/latency.hpp"
#include "pos-core/src/app.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/records/pin_hash.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::string_view kPin = "4711";

std::shared_ptr<pos::PosApp> bench_app(const pos::testing::TempDir& dir, std::shared_ptr<pos::Session> session) {
  pos::CoreConfig config;
  config.profile.primary_method_prefix = "tovira_pos_api.api.";
  config.profile.extra_method_prefixes = {"tovira_restaurant.api."};
  config.profile.update_check_method = "tovira_restaurant.api.update.check";
  config.profile.update_download_method = "tovira_restaurant.api.update.download";
  config.secret_store = std::make_shared<pos::MemorySecretStore>();
  config.clock = std::make_shared<pos::SystemClock>();
  config.session = std::move(session);
  config.pin_hardening = {.mode = pos::PinHardening::Mode::calibrated};
  auto app = pos::PosApp::build(pos::testing::open_core_database(dir / "app.db", std::chrono::system_clock::now()),
                                pos::StartupEnv{dir.path(), "bench", "linux", std::nullopt}, std::move(config));
  if (!app) throw std::runtime_error(app.error().message);
  return *app;
}

// One main check of a right PIN against a hash sealed at the calibrated count:
// the full PBKDF2 derivation a PIN costs when it was not confirmed while typed,
// with the database reads and the clearing of the counters around it.
void VerifyPinAtCalibratedCount(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  const pos::testing::TempDir dir;
  const auto session = std::make_shared<pos::Session>();
  const auto app = bench_app(dir, session);

  const std::optional<std::uint32_t> iterations = pos::target_pin_iterations(app->config().pin_hardening);
  const std::optional<pos::PinKey> key = session->pin_key(*app);
  if (!iterations || !key) {
    state.SkipWithError("no PIN key or iteration count");
    return;
  }
  const std::string hash = pos::new_sealed_pin_hash(kPin, *key, *iterations);
  const auto added = app->db_task([&](pos::Connection& connection) {
    connection.execute(
        "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
        "VALUES ('bench', 'Bench Cashier', 1, ?1, '[]', 'now')",
        hash);
  });
  if (!added) {
    state.SkipWithError(added.error().message.c_str());
    return;
  }

  std::vector<Steady::duration> checks;
  for (auto _ : state) {
    const auto start = Steady::now();
    const auto checked = session->verify_pin_for_caller(*app, "bench", kPin, pos::kUnlockFailedEvent, std::nullopt);
    checks.push_back(Steady::now() - start);
    if (!checked) state.SkipWithError(checked.error().message.c_str());
  }
  state.counters["pbkdf2_iterations"] = static_cast<double>(*iterations);
  pos::bench::report_latency(state, "verify", std::move(checks));
}
BENCHMARK(VerifyPinAtCalibratedCount)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
