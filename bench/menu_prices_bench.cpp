#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include "bench/latency.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/service/orders/order_pricing.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"

namespace {

constexpr int kItems = 2'000;

// kItems enabled items priced on the item table, each with a takeaway and a
// delivery channel price, every fourth with a dated delivery row and a row in
// another currency, and every tenth with its own row for a delivery partner.
void seed(restaurant::testing::PricedOutlet& outlet) {
  pos::Transaction transaction(outlet.db, pos::TransactionKind::immediate);
  outlet.master("service_provider", "Talabat", R"({"name":"Talabat","price_list":"Talabat List","sort_order":1})");
  outlet.master("service_provider", "Careem", R"({"name":"Careem","price_list":"Careem List","sort_order":2})");
  for (int i = 0; i < kItems; ++i) {
    const std::string code = fmt::format("ITM-{:05}", i);
    outlet.item(code);
    outlet.item_price("IP-" + code, code, std::nullopt, 1000 + i);
    outlet.channel_price("TA-" + code, "Takeaway", code, fmt::format("{}.5", 1 + i % 50));
    outlet.channel_price("DL-" + code, "Delivery", code, fmt::format("{}.25", 2 + i % 50));
    if (i % 4 == 0) {
      outlet.channel_price("DLD-" + code, "Delivery", code, "3", R"("valid_from":"2026-12-01")");
      outlet.channel_price("DLX-" + code, "Delivery", code, "4", R"("currency":"USD")");
    }
    if (i % 10 == 0) outlet.channel_price("TL-" + code, "Talabat List", code, "9.125");
  }
  transaction.commit();
}

// The whole menu price list of one channel as the till asks for it: the
// outlet environment, the price context and every item resolved. Through the
// partner most items fall back to the item table; takeaway finds every item
// among the channel prices.
void BM_MenuPrices(benchmark::State& state, const char* order_type, std::optional<std::string> provider) {
  spdlog::set_level(spdlog::level::off);
  restaurant::testing::PricedOutlet outlet(R"({"pricing":{"default_price_list":"Standard","order_type_price_lists":)"
                                           R"({"dine_in":"Standard","takeaway":"Takeaway","delivery":"Delivery"}}})");
  seed(outlet);
  std::vector<std::chrono::nanoseconds> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto prices = restaurant::menu_prices_task(outlet.db, outlet.clock, order_type, provider);
    samples.push_back(std::chrono::steady_clock::now() - start);
    if (!prices || prices->members().size() != kItems) {
      state.SkipWithError("menu prices not read");
      break;
    }
    benchmark::DoNotOptimize(prices);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  pos::bench::report_latency(state, "menu_prices", std::move(samples));
}
BENCHMARK_CAPTURE(BM_MenuPrices, delivery_partner, "delivery", "Talabat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MenuPrices, takeaway, "takeaway", std::nullopt)->Unit(benchmark::kMillisecond);

}  // namespace
