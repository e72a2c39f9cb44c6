/*
 * Measures loading an outlet snapshot from a seeded database and serializing it to JSON text. seed
 * fills a fresh database file once, before the loop, so the inserts are not timed. Each iteration
 * then reads the whole outlet again, checks the item and table counts, and writes the text, whose
 * size is reported as a counter.
 */
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/outlet_snapshot.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace {

constexpr int kItems = 5'000;
constexpr int kTables = 200;

// An outlet of kItems priced items with a modifier record each, kTables
// tables on four floors, and a few stations and providers.
void seed(pos::Connection& db) {
  restaurant::testing::register_device(db);
  restaurant::testing::cache_outlet_profile(
      db, restaurant::testing::outlet_profile_json(
              "Main Street POS", 2,
              R"("restaurant":{"pricing":{"default_price_list":"Standard"},"qr":{"watch_key":"k"}})"));
  // One transaction around all the inserts below, more than 15,000 rows, so they share a single
  // commit instead of paying for one each.
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x')");
  const auto master = [&](std::string_view entity, const std::string& name, const std::string& record) {
    db.execute(
        "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) VALUES (?1, ?2, ?3, 0, 'x')",
        entity, name, record);
  };
  for (int i = 0; i < kItems; ++i) {
    const std::string code = fmt::format("ITM-{:05}", i);
    // 7919 shares no factor with 5,000, so the product's remainder gives every item a different
    // name in an order unlike that of the codes: item 1 is Dish 2919 and item 2 is Dish 838. A
    // kItems divisible by 7919 would lose this.
    db.execute(
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, disabled, updated_at) "
        "VALUES (?1, ?2, 'Menu', 'Nos', 0, 'x')",
        code, fmt::format("Dish {}", (i * 7919) % kItems));
    // Rates are whole minor units, rising by one per item from 1000 to 5999.
    db.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) "
        "VALUES (?1, ?2, NULL, ?3, 'JOD', 'x')",
        "PRICE-" + code, code, 1000 + i);
    master("item_modifier", code,
           fmt::format(R"({{"name":"{}","item_code":"{}","modifier_groups":["Extras"]}})", code, code));
  }
  for (int floor = 0; floor < 4; ++floor) {
    master("restaurant_floor", fmt::format("F{}", floor), fmt::format(R"({{"name":"F{}"}})", floor));
  }
  for (int i = 0; i < kTables; ++i) {
    // The remainder must stay within the number of floors made above. With four floors each gets
    // 50 tables; T-5, for example, stands on F1.
    master(
        "restaurant_table", fmt::format("T-{}", i),
        fmt::format(R"({{"name":"T-{}","table_label":"Table {}","floor":"F{}","seats":4,"active":1}})", i, i, i % 4));
  }
  for (int i = 0; i < 6; ++i) {
    master("kitchen_station", fmt::format("S{}", i), fmt::format(R"({{"name":"S{}","print_kot":1}})", i));
    master("service_provider", fmt::format("P{}", i),
           fmt::format(R"({{"name":"P{}","price_list":"P{} Prices"}})", i, i));
  }
  transaction.commit();
}

// The snapshot the interface loads, read and written as JSON text.
void BM_OutletSnapshotJob(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  // Declared before the connection, so it is destroyed after it and the database is closed before
  // its directory goes.
  const pos::testing::TempDir dir;
  const auto now = std::chrono::system_clock::now();
  pos::Connection db = restaurant::testing::open_restaurant_database(dir / "tovira-restaurant.db", now);
  seed(db);
  const restaurant::testing::FixedClock clock(now);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto snapshot = restaurant::load_outlet_snapshot(db, clock);
    // The counts guard the figure: a snapshot that lost rows would look faster than it is. A
    // failed load is tested first, so the sizes are never read from an empty result.
    if (!snapshot || snapshot->items.size() != kItems || snapshot->tables.size() != kTables) {
      state.SkipWithError("snapshot not read");
      break;
    }
    // Serializing is inside the timed loop, so the figure covers both the read and the write. The
    // size kept for the counter is that of the last iteration.
    const std::string text = restaurant::serialize_outlet_snapshot(*snapshot);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OutletSnapshotJob)->Unit(benchmark::kMillisecond);

}  // namespace
