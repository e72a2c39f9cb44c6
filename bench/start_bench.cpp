// The till's start up to the core opened, as the shell opens it: a first
// start on an empty data folder, a restart, and a restart of a till that has
// kept 25,000 order events it could not send.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "bench/latency.hpp"
#include "bench/order_floor.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/start/open.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

restaurant::AppConfig till_config() {
  restaurant::AppConfig config;
  config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
  config.app_version = "0.11.2";
  config.platform = "linux";
  return config;
}

// Opens the core on `data` and closes it again; the time to the core opened.
Clock::duration timed_open(const fs::path& data) {
  const auto start = Clock::now();
  auto core = restaurant::open_restaurant_core(till_config(), data);
  const auto took = Clock::now() - start;
  if (!core) throw std::runtime_error(core.error().message);
  return took;
}

// Order changes queued as the order road queues them, in one transaction;
// none sent.
void queue_unsent_events(const fs::path& data, int events) {
  auto db = pos::Connection::open(data / "tovira-restaurant.db", SQLITE_OPEN_READWRITE);
  const auto now = std::chrono::system_clock::now();
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  for (int i = 0; i < events; ++i) {
    const std::string order = restaurant::bench::bench_order_id(i / 10);
    auto queued = pos::insert_outbox_event(
        db,
        {.label = "Order",
         .depends_on_event_id = std::nullopt,
         .aggregate_type = "Tovira Order",
         .operation = i % 10 == 0 ? "create" : "update",
         .aggregate_local_id = order,
         .payload = *pos::parse_json(
             fmt::format(R"({{"local_id":"{}","lines":[{{"item_code":"COLA","qty":"{}"}}]}})", order, i % 7 + 1))},
        now);
    if (!queued) throw std::runtime_error(queued.error().message);
  }
  transaction.commit();
}

void report(benchmark::State& state, std::vector<Clock::duration> samples) {
  pos::bench::report_latency(state, "open", std::move(samples));
}

void FirstStart(benchmark::State& state) {
  // The migrations log each step they apply; that is not what is measured.
  spdlog::set_level(spdlog::level::off);
  std::vector<Clock::duration> samples;
  for (auto _ : state) {
    const pos::testing::TempDir dir;
    samples.push_back(timed_open(dir / "com.tovira.restaurant"));
  }
  report(state, std::move(samples));
}
BENCHMARK(FirstStart)->Iterations(20)->Unit(benchmark::kMillisecond);

void Restart(benchmark::State& state, int unsent) {
  spdlog::set_level(spdlog::level::off);
  const pos::testing::TempDir dir;
  const fs::path data = dir / "com.tovira.restaurant";
  timed_open(data);
  if (unsent > 0) queue_unsent_events(data, unsent);
  std::vector<Clock::duration> samples;
  for (auto _ : state) samples.push_back(timed_open(data));
  report(state, std::move(samples));
}
BENCHMARK_CAPTURE(Restart, no_unsent_events, 0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Restart, unsent_events_25000, 25000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
