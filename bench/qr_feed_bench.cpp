// One QR feed answer of 200 requests stored as the feed task stores it, in
// one transaction on the schema a till opens with: first all new, then the
// same answer again, unchanged (one read each, no write). Reported per
// answer beside one order-write floor transaction timed in the same run.

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/timed_floor.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/qr/qr_feed_task.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kRequests = 200;

// A guest's order of three dishes as the feed sends it.
pos::JsonValue feed_request(int answer, int i) {
  return pos::parse_json(
             fmt::format(
                 R"({{"name":"QR-{0}-{1:03}","kind":"order","status":"pending","request_no":"{1}",)"
                 R"("table":"T{2}","table_label":"Table {2}","guest_name":"Guest {1}","language":"ar",)"
                 R"("lines":[{{"line_no":1,"item_code":"TEA","item_name":"Tea","item_name_ar":"شاي","qty":2,)"
                 R"("rate":"1.500","amount":3.0,"modifiers":[{{"group":"Size","option":"Large","price_delta":0.5}}]}},)"
                 R"({{"line_no":2,"item_code":"BURGER","qty":"1","rate":"6.250","amount":"6.250","notes":"no onion"}},)"
                 R"({{"line_no":3,"item_code":"FRIES","qty":1,"rate":2,"amount":2}}],)"
                 R"("subtotal":"11.250","total":"11.250","created_at":"2026-12-02T12:00:00Z",)"
                 R"("modified":"2026-12-02 12:00:00.{1:06}"}})",
                 answer, i, i % 40))
      .value();
}

void StoreQrFeedAnswer(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const pos::testing::TempDir dir;
  const pos::Instant now = std::chrono::system_clock::now();
  pos::Connection db = restaurant::testing::open_restaurant_database(dir / "till.db", now);
  restaurant::bench::TimedFloor floor;
  std::vector<Steady::duration> fresh;
  std::vector<Steady::duration> unchanged;
  int answer = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<pos::JsonValue> requests;
    requests.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i) requests.push_back(feed_request(answer, i));
    ++answer;
    state.ResumeTiming();
    for (auto* samples : {&fresh, &unchanged}) {
      const auto start = Steady::now();
      auto stored = restaurant::store_qr_feed_batch(db, requests, now);
      samples->push_back(Steady::now() - start);
      if (!stored || *stored != (samples == &fresh)) state.SkipWithError("the answer was not stored as expected");
    }
    floor.write();
  }
  floor.report(state, "new_answer", std::move(fresh));
  floor.report(state, "unchanged_answer", std::move(unchanged));
}

}  // namespace

BENCHMARK(StoreQrFeedAnswer)->Unit(benchmark::kMillisecond)->Iterations(200);
