// Order writes through the apply job, each timed from hand-over to result,
// then in the same run the floor of one bare SQLite transaction of a 2 KB
// order row and an outbox row. The order writes run as the till runs them,
// with the WAL checkpointer; the floor with SQLite's automatic checkpoint on
// the commit path.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/latency.hpp"
#include "bench/order_floor.hpp"
#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/db/checkpoint.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono;

constexpr int kOrders = 2000;
constexpr int kWritesPerOrder = 10;  // a create, its fire, then four adds each fired
constexpr int kWave = 100;           // orders open at the same time
const pos::Instant kStart = sys_days{2027y / 1 / 15} + 18h;

std::uint64_t file_size(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

std::string item_line(int order, int line) {
  const char* items[] = {"BURGER", "COLA", "FRIES", "SALAD"};
  return fmt::format(R"({{"line_id":"o{}-l{}","item_code":"{}","qty":"1","rate":"{}.50","notes":"no onions"}})", order,
                     line, items[line % 4], 3 + line % 5);
}

// The n-th write of an order: 0 creates it with five lines, odd ones fire it,
// the other even ones add a line.
restaurant::OrderEventCall order_write(int order, int n) {
  const std::string id = restaurant::bench::bench_order_id(order);
  if (n == 0) {
    std::string lines;
    for (int line = 0; line < 5; ++line) {
      if (line > 0) lines += ',';
      lines += item_line(order, line);
    }
    return {"create",
            *pos::parse_json(fmt::format(R"({{"local_id":"{}","order_type":"takeaway","items":[{}]}})", id, lines)),
            {}};
  }
  if (n % 2 == 1) return {"fire", *pos::parse_json(fmt::format(R"({{"local_id":"{}"}})", id)), {}};
  return {"update",
          *pos::parse_json(
              fmt::format(R"({{"local_id":"{}","ops":[{{"op":"add","line":{}}}]}})", id, item_line(order, 4 + n / 2))),
          {}};
}

void set_up_outlet(pos::Connection& db) {
  namespace t = restaurant::testing;
  t::cache_outlet_profile(db, t::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true})"));
  t::register_device(db);
  t::put_master(db, "kitchen_station", "grill", R"({"name":"grill","items":["BURGER","FRIES"]})");
  t::put_master(db, "kitchen_station", "bar", R"({"name":"bar","items":["COLA"],"is_default":1})");
}

struct OrderWrites {
  std::vector<Clock::duration> samples;
  std::uint64_t wal_max = 0;
  std::int64_t outbox_rows = 0;
  std::string failure;
};

// The order writes on a till database of their own, from its opening to its
// closing, with the checkpointer attached.
OrderWrites write_orders() {
  OrderWrites run;
  const pos::testing::TempDir dir;
  const auto path = dir / "till.db";
  auto database = std::make_shared<pos::Database>(restaurant::testing::open_restaurant_database(path, kStart));
  // As the till opens it: the outbox chain rules in place.
  if (!database->run([](pos::Connection& db) {
        set_up_outlet(db);
        return restaurant::outbox::ensure(db);
      })) {
    run.failure = "seeding failed";
    return run;
  }
  auto checkpointer = pos::WalCheckpointer::start(database, path);
  if (!checkpointer) {
    run.failure = checkpointer.error().message;
    return run;
  }
  pos::Registry registry;
  registry.document_kinds =
      restaurant::restaurant_document_kinds(std::make_shared<restaurant::RestaurantSharedState>());
  restaurant::testing::FixedClock clock(kStart);

  run.samples.reserve(kOrders * kWritesPerOrder);
  for (int wave = 0; wave < kOrders; wave += kWave) {
    for (int n = 0; n < kWritesPerOrder; ++n) {
      for (int order = wave; order < wave + kWave; ++order) {
        restaurant::ApplyOrderEventsInput input{{order_write(order, n)}, "waiter"};
        clock.set(kStart + milliseconds(run.samples.size() * 40));
        restaurant::ErrorSlot slot;
        const auto start = Clock::now();
        auto result = database->run(
            [&](pos::Connection& db) { return restaurant::apply_order_events_job(db, input, clock, registry, slot); });
        run.samples.push_back(Clock::now() - start);
        if (!result) {
          const auto error = slot.take();
          run.failure = error ? error->message : result.error().message;
          return run;
        }
        run.wal_max = std::max(run.wal_max, file_size(fmt::format("{}-wal", path.string())));
      }
    }
  }
  const auto outbox = database->run(
      [](pos::Connection& db) { return std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM sync_outbox")); });
  run.outbox_rows = outbox.value_or(0);
  return run;
}

void OrderWriteJobs(benchmark::State& state) {
  OrderWrites run;
  std::vector<Clock::duration> floor;
  for (auto _ : state) {
    run = write_orders();
    const pos::testing::TempDir dir;
    floor = restaurant::bench::time_floor(dir / "floor.db", kOrders * kWritesPerOrder);
  }
  if (!run.failure.empty()) {
    state.SkipWithError(run.failure.c_str());
    return;
  }
  state.counters["outbox_rows"] = static_cast<double>(run.outbox_rows);
  state.counters["wal_max_kib"] = static_cast<double>(run.wal_max) / 1024.0;
  restaurant::bench::report_against_floor(state, "write", std::move(run.samples), std::move(floor));
}
BENCHMARK(OrderWriteJobs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
