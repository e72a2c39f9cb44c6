// The till's start up to the core opened, as the shell opens it: a first
// start on an empty data folder, a restart, and a restart of a till that has
// kept 25,000 order events it could not send. Then the whole start-up of that
// till as the application starts it (its background tasks, the sync among
// them, starting too) up to the answer of the start screen's `app_status`.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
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
#include "restaurant-pos/src/commands/dispatcher.hpp"
#include "restaurant-pos/src/shell/setup.hpp"
#include "restaurant-pos/tests/support/command_calls.hpp"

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

// A till registered to a site on a loopback port nothing listens on, its key
// in `store`: its sync starts at once and finds the server away.
constexpr std::string_view kAwaySite = "https://127.0.0.1:9";

void register_till(const fs::path& data, pos::MemorySecretStore& store) {
  auto db = pos::Connection::open(data / "tovira-restaurant.db", SQLITE_OPEN_READWRITE);
  db.execute(
      "UPDATE device_profile SET server_url = ?1, device_short = 'T1', pos_profile = 'Main', offline_prefix = 'T1-'",
      kAwaySite);
  if (!store.set_secret(kAwaySite, "k3y:s3cret")) throw std::runtime_error("key not kept");
}

// The start-up as the application runs it, up to the first answer of
// `app_status`; then the shell stops again. The branch master's service,
// were it on, would listen on loopback only.
Clock::duration timed_first_answer(const fs::path& data, const fs::path& logs,
                                   const std::shared_ptr<pos::MemorySecretStore>& store) {
  const auto states = std::make_shared<tovira::ShellStates>(tovira::Mode::station);
  const auto runtime = std::make_shared<tovira::Runtime>(4);
  const tovira::CommandDispatcher dispatcher(states, runtime);
  const auto start = Clock::now();
  auto set_up = tovira::setup({.log = logs, .data = data, .resources = std::nullopt}, *states, runtime, {},
                              [&store](restaurant::AppConfig& config) {
                                config.services.hub_bind = "127.0.0.1";
                                config.services.hub_advertise = false;
                                config.services.secret_store = store;
                              });
  if (!set_up) throw std::runtime_error(set_up.error().text);
  std::optional<tovira::StartedShell> started(std::move(*set_up));
  auto reply = std::make_shared<tovira::testing::RecordingAnswer>();
  tovira::CommandCall call{"app_status", tovira::CallBody(pos::JsonValue::object()), reply};
  if (!dispatcher.dispatch_command(call)) throw std::logic_error("app_status is no command");
  const tovira::testing::Outcome answer = reply->wait();
  const auto took = Clock::now() - start;
  tovira::stop_shell(started, *states, *runtime, "bench");
  if (answer.failed) throw std::runtime_error("app_status: " + answer.json);
  return took;
}

void FirstAnswerAfterRestart(benchmark::State& state, int unsent) {
  spdlog::set_level(spdlog::level::off);
  const pos::testing::TempDir dir;
  const fs::path data = dir / "com.tovira.restaurant";
  const fs::path logs = dir / "logs";
  const auto store = std::make_shared<pos::MemorySecretStore>();
  timed_first_answer(data, logs, store);
  register_till(data, *store);
  if (unsent > 0) queue_unsent_events(data, unsent);
  std::vector<Clock::duration> samples;
  for (auto _ : state) samples.push_back(timed_first_answer(data, logs, store));
  pos::bench::report_latency(state, "answer", std::move(samples));
}
BENCHMARK_CAPTURE(FirstAnswerAfterRestart, no_unsent_events, 0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstAnswerAfterRestart, unsent_events_25000, 25000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
