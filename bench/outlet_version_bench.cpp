// The outlet version the screens poll, over an outlet of 20,000 items with a
// price each, a picture for one in ten and the restaurant's master records,
// each call timed on its own.

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/latency.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/outlet_version.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono;

constexpr int kItems = 20000;
constexpr int kCalls = 1000;
// 18:00 UTC on 15 January 2027, later than every updated_at that seed_outlet writes, since those
// stop at 14 January.
const pos::Instant kStart = sys_days{2027y / 1 / 15} + 18h;

// Fills the database in a fixed pattern derived from the item's index, so each run reads the same
// rows.
void seed_outlet(pos::Connection& db) {
  namespace t = restaurant::testing;
  t::cache_outlet_profile(db, t::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true})"));
  // One transaction holds every insert below; without it each of the 40,000 item and price rows
  // would be a commit of its own.
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  for (int i = 0; i < kItems; ++i) {
    const std::string code = fmt::format("ITEM-{:05}", i);
    // Spreads the stamps over 14 days: item 75 gets day 1 + 75 % 14 = 6, minute 1 and second 15,
    // so 2027-01-06T10:01:15.000Z.
    const std::string at = fmt::format("2027-01-{:02}T10:{:02}:{:02}.000Z", 1 + i % 14, i / 60 % 60, i % 60);
    db.execute(
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) VALUES (?1, ?1, 'Food', 'Nos', ?2)",
        code, at);
    // Prices run from 100 to 999 minor units and then repeat: item 950 gets 100 + 950 % 900 = 150.
    db.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, updated_at) VALUES (?1, ?2, 'Nos', ?3, "
        "?4)",
        "P-" + code, code, std::int64_t{100 + i % 900}, at);
    // Every tenth item, so 2,000 pictures; the modifiers below go to every hundredth, so 200.
    if (i % 10 == 0) {
      t::put_master(db, "item_image", code,
                    fmt::format(R"({{"name":"{0}","item_code":"{0}","version":"v{1}","file":"{0}.png"}})", code, i));
    }
    if (i % 100 == 0) {
      t::put_master(db, "item_modifier", code, fmt::format(R"({{"name":"{0}","item_code":"{0}"}})", code));
    }
  }
  transaction.commit();
}

void OutletDataVersion(benchmark::State& state) {
  const pos::testing::TempDir dir;
  pos::Connection db = restaurant::testing::open_restaurant_database(dir / "till.db", kStart);
  seed_outlet(db);

  std::vector<Clock::duration> samples;
  samples.reserve(kCalls);
  // The benchmark is registered for one iteration, so this outer loop runs once and the inner one
  // supplies the 1,000 samples that were reserved.
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      const auto start = Clock::now();
      auto version = restaurant::outlet_data_version(db);
      // The sample is taken before the result is checked, which keeps the check out of the
      // measured time.
      samples.push_back(Clock::now() - start);
      if (!version) {
        state.SkipWithError(version.error().message.c_str());
        return;
      }
      benchmark::DoNotOptimize(version);
    }
  }
  pos::bench::report_latency(state, "version", std::move(samples), pos::bench::Tail::without);
}
BENCHMARK(OutletDataVersion)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
