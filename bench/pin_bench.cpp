#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/bench_app.hpp"
#include "bench/latency.hpp"
#include "pos-core/src/app.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::string_view kPin = "4711";

std::shared_ptr<pos::PosApp> bench_app(const pos::testing::TempDir& dir, std::shared_ptr<pos::Session> session) {
  pos::CoreConfig config = pos::bench::bench_config();
  config.session = std::move(session);
  config.pin_hardening = {.mode = pos::PinHardening::Mode::calibrated};
  return pos::bench::open_bench_app(dir, std::move(config));
}

// A cashier whose PIN hash is sealed at the calibrated count, as a hash pulled
// and sealed again at this till would be.
struct BenchTill {
  pos::testing::TempDir dir;
  std::shared_ptr<pos::Session> session = std::make_shared<pos::Session>();
  std::shared_ptr<pos::PosApp> app = bench_app(dir, session);
  std::uint32_t iterations = 0;

  // False with the reason in `state` when the till has no key or count.
  bool add_cashier(benchmark::State& state, std::string_view pin) {
    const std::optional<std::uint32_t> target = pos::target_pin_iterations(app->config().pin_hardening);
    const std::optional<pos::PinKey> key = session->pin_key(*app);
    if (!target || !key) {
      state.SkipWithError("no PIN key or iteration count");
      return false;
    }
    iterations = *target;
    const std::string hash = pos::new_sealed_pin_hash(pin, *key, iterations);
    const auto added = app->db_task([&](pos::Connection& connection) {
      connection.execute(
          "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
          "VALUES ('bench', 'Bench Cashier', 1, ?1, '[]', 'now')",
          hash);
    });
    if (!added) state.SkipWithError(added.error().message.c_str());
    return added.has_value();
  }
};

// One unlock whose PIN is checked against the stored hash: the full PBKDF2
// derivation, with the database reads, the clearing of the counters, the
// audit row and the session's publication around it.
void UnlockWithFullPinCheck(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  BenchTill till;
  if (!till.add_cashier(state, kPin)) return;

  std::vector<Steady::duration> unlocks;
  for (auto _ : state) {
    const auto start = Steady::now();
    const auto unlocked = till.session->unlock(*till.app, "bench", kPin);
    unlocks.push_back(Steady::now() - start);
    if (!unlocked) state.SkipWithError(unlocked.error().message.c_str());
  }
  state.counters["pbkdf2_iterations"] = static_cast<double>(till.iterations);
  pos::bench::report_latency(state, "unlock", std::move(unlocks));
}
BENCHMARK(UnlockWithFullPinCheck)->Unit(benchmark::kMillisecond)->Iterations(10);

// One unlock with a 5-digit PIN whose first four digits were checked while
// typed: the confirmation step derives once against the stored hash and the
// main check then takes the confirmation (one HMAC) instead of a second
// derivation. The typing step before each unlock is not timed.
void UnlockThroughTypingRunConfirmation(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  constexpr std::string_view kLongPin = "47112";
  BenchTill till;
  if (!till.add_cashier(state, kLongPin)) return;

  std::vector<Steady::duration> unlocks;
  for (auto _ : state) {
    state.PauseTiming();
    const auto typed = till.session->pin_check(*till.app, "bench", kLongPin.substr(0, 4));
    if (!typed || *typed) state.SkipWithError("the first four digits did not leave a typing run");
    state.ResumeTiming();
    const auto start = Steady::now();
    const auto unlocked = till.session->unlock(*till.app, "bench", kLongPin);
    unlocks.push_back(Steady::now() - start);
    if (!unlocked) state.SkipWithError(unlocked.error().message.c_str());
  }
  state.counters["pbkdf2_iterations"] = static_cast<double>(till.iterations);
  pos::bench::report_latency(state, "unlock", std::move(unlocks));
}
BENCHMARK(UnlockThroughTypingRunConfirmation)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
