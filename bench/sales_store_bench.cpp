/*
 * Measures what it costs to commit a sale together with its outbox event. Sales and events are
 * prepared up front in two vectors matched by index, and every iteration writes the same set into
 * a new database. The benchmark's timer is paused while that database is made and removed, and a
 * separate clock takes one sample per sale for the median.
 */
#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

constexpr int kSales = 1'000;

// 1,000 sales, each with its event in its own immediate transaction, on a
// fresh database file; the median time of one sale is reported.
void SalesStoreOneTransactionPerSale(benchmark::State& state) {
  std::vector<pos::NewSalesInvoice> sales;
  std::vector<pos::NewOutboxEvent> events;
  for (int n = 0; n < kSales; ++n) {
    // The ids depend on n alone, so they repeat in every iteration; only the fresh database keeps
    // inv-0 from being stored twice.
    sales.push_back(pos::testing::taxed_sale(fmt::format("inv-{}", n), fmt::format("T1-{:06}", n)));
    pos::NewOutboxEvent event = pos::testing::sale_event(sales.back());
    event.payload.set("offline_number", sales.back().offline_number);
    event.payload.set("grand_total", "25.000");
    events.push_back(std::move(event));
  }
  std::vector<double> per_sale_us;
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  for (auto _ : state) {
    state.PauseTiming();
    // Optionals let the loop destroy both by hand while the timer is paused.
    std::optional<pos::testing::TempDir> dir(std::in_place);
    std::optional<pos::Connection> connection(
        pos::testing::open_core_database(*dir / "bench.db", std::chrono::system_clock::now()));
    state.ResumeTiming();
    for (int n = 0; n < kSales; ++n) {
      // The clock starts before the transaction opens and is read after the commit, so a sample
      // covers both.
      const auto start = std::chrono::steady_clock::now();
      pos::Transaction transaction(*connection, pos::TransactionKind::immediate);
      const auto now = std::chrono::system_clock::now();
      if (!pos::insert_sales_invoice(*connection, sales[n], now) ||
          !pos::insert_outbox_event(*connection, events[n], now)) {
        state.SkipWithError("storing a sale failed");
        return;
      }
      transaction.commit();
      per_sale_us.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.PauseTiming();
    // The connection goes first, so the database file is closed before its folder is removed.
    connection.reset();
    dir.reset();
    state.ResumeTiming();
  }
  // Samples of all iterations are pooled; a partial sort is enough to put the middle one in place.
  // With 1,000 samples that is index 500, the upper of the two middle values.
  std::ranges::nth_element(per_sale_us, per_sale_us.begin() + static_cast<std::ptrdiff_t>(per_sale_us.size() / 2));
  state.counters["median_us_per_sale"] = per_sale_us[per_sale_us.size() / 2];
  state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(SalesStoreOneTransactionPerSale)->Unit(benchmark::kMillisecond);

}  // namespace
