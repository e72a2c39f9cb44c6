// Order changes through the restaurant service's apply road (offline mark,
// the write job, outbox counts, announcement), each timed from hand-over to
// result: 1,000 creates, then one update of each order, on a till opened as
// the application opens it. Beside them in the same run, the floor of one
// bare SQLite transaction of a 2 KB row and an outbox row.

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/latency.hpp"
#include "bench/order_floor.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono;

constexpr int kOrders = 1000;
const pos::Instant kStart = sys_days{2027y / 1 / 15} + 18h;

std::string create_payload(int order) {
  std::string lines;
  const char* items[] = {"BURGER", "COLA", "FRIES", "SALAD"};
  for (int line = 0; line < 5; ++line) {
    if (line > 0) lines += ',';
    lines += fmt::format(R"({{"line_id":"o{}-l{}","item_code":"{}","qty":"1","rate":"{}.50","notes":"no onions"}})",
                         order, line, items[line % 4], 3 + line % 5);
  }
  return fmt::format(R"({{"local_id":"{}","order_type":"takeaway","items":[{}]}})",
                     restaurant::bench::bench_order_id(order), lines);
}

std::string update_payload(int order) {
  return fmt::format(
      R"({{"local_id":"{}","ops":[{{"op":"add","line":{{"line_id":"o{}-l9","item_code":"COLA","qty":"2","rate":"1.50"}}}}]}})",
      restaurant::bench::bench_order_id(order), order);
}

void ApplyOrderEventsRoad(benchmark::State& state) {
  restaurant::testing::ServiceOnDisk till(kStart);
  till.on_database([](pos::Connection& db) {
    namespace t = restaurant::testing;
    t::cache_outlet_profile(db, t::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true})"));
    t::register_device(db);
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
    t::put_master(db, "kitchen_station", "grill", R"({"name":"grill","items":["BURGER","FRIES"]})");
    t::put_master(db, "kitchen_station", "bar", R"({"name":"bar","items":["COLA"],"is_default":1})");
  });
  const std::optional<std::string> actor = "waiter";

  std::vector<Clock::duration> creates;
  std::vector<Clock::duration> updates;
  creates.reserve(kOrders);
  updates.reserve(kOrders);
  const auto timed = [&](std::vector<Clock::duration>& samples, const char* operation, const std::string& payload) {
    restaurant::OrderEventCall call{operation, *pos::parse_json(payload), {}};
    const auto start = Clock::now();
    auto result = till.service().apply_order_events(actor, std::move(call));
    samples.push_back(Clock::now() - start);
    if (!result) state.SkipWithError(result.error().message.c_str());
    return result.has_value();
  };
  for (auto _ : state) {
    for (int order = 0; order < kOrders; ++order) {
      if (!timed(creates, "create", create_payload(order))) return;
    }
    for (int order = 0; order < kOrders; ++order) {
      if (!timed(updates, "update", update_payload(order))) return;
    }
  }
  pos::bench::report_latency(state, "create", std::move(creates));
  pos::bench::report_latency(state, "update", std::move(updates));
}
BENCHMARK(ApplyOrderEventsRoad)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: per transaction, a 2 KB order row rewritten in place and one
// new outbox row.
void BareSqliteOrderFloor(benchmark::State& state) {
  const pos::testing::TempDir dir;
  restaurant::bench::OrderFloor floor(dir / "floor.db");

  std::vector<Clock::duration> samples;
  samples.reserve(2 * kOrders);
  for (auto _ : state) {
    for (int i = 0; i < 2 * kOrders; ++i) {
      const auto start = Clock::now();
      floor.write(i);
      samples.push_back(Clock::now() - start);
    }
  }
  pos::bench::report_latency(state, "write", std::move(samples));
}
BENCHMARK(BareSqliteOrderFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
