/*
 * Times load_item_catalog on a database file seeded with more items than the catalog should
 * return. The seeding runs before the loop, so the iterations repeat one read on the same open
 * connection, and the two registered variants differ only in whether a transaction surrounds that
 * read. A load that fails or returns another count ends the run with an error instead of a figure.
 */
#include <chrono>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace {

constexpr int kItems = 5'000;

// A till's database file with kItems enabled items, each with a price of its
// stock unit, two barcodes and a picture, and a few disabled ones.
void seed(pos::Connection& db) {
  // One transaction holds all 25,251 inserts (five for each of 5,050 items, and the unit); without
  // it each would commit on its own.
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x')");
  for (int i = 0; i < kItems + 50; ++i) {
    const std::string code = fmt::format("ITM-{:05}", i);
    // 7919 shares no factor with 5,000, so the enabled items get distinct numbers out of code
    // order: item 1 is "House Dish 2919", item 2 "house Dish 838". Indexes from 5,000 up are
    // stored disabled.
    db.execute(
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, disabled, updated_at) "
        "VALUES (?1, ?2, 'Menu', 'Nos', ?3, 'x')",
        code, fmt::format("{} Dish {}", i % 2 == 0 ? "house" : "House", (i * 7919) % kItems), i >= kItems);
    db.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, valid_from, updated_at) "
        "VALUES (?1, ?2, NULL, ?3, 'SAR', '2026-01-01', 'x')",
        "PRICE-" + code, code, 1000 + i);
    // The last digit keeps the two apart: item 7 gets 6290000000070 and 6290000000071.
    for (int n = 0; n < 2; ++n) {
      db.execute("INSERT INTO item_barcode (barcode, item_code) VALUES (?1, ?2)", fmt::format("629{:09}{}", i, n),
                 code);
    }
    db.execute(
        "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) "
        "VALUES ('item_image', ?1, ?2, 0, 'x')",
        code, fmt::format(R"({{"item_code":"{}","file":"{}.png","version":"1"}})", code, code));
  }
  transaction.commit();
}

enum class Reads { one_by_one, in_one_transaction };

// The catalog of kItems items as the outlet snapshot reads it; with each
// statement taking its own read lock, or inside one read transaction.
void BM_RestaurantCatalogLoad(benchmark::State& state, Reads reads) {
  spdlog::set_level(spdlog::level::off);
  const pos::testing::TempDir dir;
  pos::Connection db =
      restaurant::testing::open_restaurant_database(dir / "tovira-restaurant.db", std::chrono::system_clock::now());
  seed(db);
  pos::Bootstrap profile;
  profile.profile.currency = "SAR";
  profile.profile.currency_precision = 2;
  for (auto _ : state) {
    // Declared inside the loop, so each iteration begins its own transaction and drops it at the
    // end.
    std::optional<pos::Transaction> transaction;
    if (reads == Reads::in_one_transaction) transaction.emplace(db, pos::TransactionKind::deferred);
    auto catalog = restaurant::load_item_catalog(db, profile, "2026-12-26");
    // The 50 disabled items must stay out: a load returning 5,050 fails here.
    if (!catalog || catalog->size() != kItems) {
      state.SkipWithError("catalog not read");
      break;
    }
    benchmark::DoNotOptimize(catalog);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK_CAPTURE(BM_RestaurantCatalogLoad, one_by_one, Reads::one_by_one)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestaurantCatalogLoad, in_one_transaction, Reads::in_one_transaction)
    ->Unit(benchmark::kMillisecond);

}  // namespace
