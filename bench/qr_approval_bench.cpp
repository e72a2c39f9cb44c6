#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/bare_sqlite.hpp"
#include "bench/latency.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/src/qr/qr_views.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-core/tests/support/qr_till.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kApprovals = 500;

pos::JsonValue request(int n) {
  return *pos::parse_json(fmt::format(
      R"({{"name":"R{}","kind":"order","status":"pending","request_no":{},"table":"T{}","table_label":"Table {}",)"
      R"("guest_name":"","guest_phone":"0790000000","lines":[)"
      R"({{"line_no":1,"item_code":"TEA","item_name":"Tea","qty":"2","rate":"3","amount":"6"}},)"
      R"({{"line_no":2,"item_code":"JUICE","item_name":"Juice","qty":"1","rate":"4.5","amount":"4.5"}}]}})",
      n, n, n, n));
}

// 500 QR orders, each stored as the feed stores it, then approved: decided,
// opened as a table order and fired, its ticket sent over TCP to a printer
// listening on 127.0.0.1. The till's database is a temporary file; each
// approval is timed beside one bare SQLite write on a file of its own.
void QrApprovalsFiredToATcpPrinterBesideBareWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  restaurant::testing::QrTill till;
  pos::testing::PrinterOnLoopback printer(0, pos::testing::PrinterOnLoopback::Jobs::dropped);
  till.on_database([&](pos::Connection& db) {
    restaurant::testing::cache_outlet_profile(
        db, restaurant::testing::priced_profile_json(R"({"enabled":true,"pricing":{"default_price_list":"Standard"},)"
                                                     R"("qr":{"enabled":true,"accepting":true,"max_qty":5}})"));
    restaurant::testing::put_item(db, "TEA");
    restaurant::testing::put_item(db, "JUICE");
    restaurant::testing::put_item_price(db, "IP-TEA", "TEA", std::nullopt, 3000);
    restaurant::testing::put_master(db, "kitchen_station", "kitchen",
                                    R"({"name":"kitchen","items":["TEA","JUICE"],"printer_name":"Kitchen"})");
    const std::vector<restaurant::PrinterConfig> printers = {
        restaurant::testing::network_printer_at("Kitchen", "127.0.0.1", printer.port())};
    restaurant::testing::keep_printers(db, printers);
    for (int table = 1; table <= kApprovals; ++table) {
      restaurant::testing::put_master(db, "restaurant_table", fmt::format("T{}", table),
                                      fmt::format(R"({{"name":"T{}","seats":4}})", table));
    }
    restaurant::testing::add_cashier(db, "mgr1");
  });
  restaurant::ServiceSeams seams = till.stand_ins.seams();
  seams.printers = restaurant::testing::system_printers(till.app);
  till.service = std::make_shared<restaurant::RestaurantService>(till.app, till.shared, std::move(seams));
  till.listener->attach(till.service);

  pos::bench::BareSqlite bare((till.database_file().parent_path() / "bare.db").string(),
                              "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
  std::vector<Clock::duration> approvals;
  std::vector<Clock::duration> writes;
  for (auto _ : state) {
    for (int n = 1; n <= kApprovals; ++n) {
      const pos::JsonValue stored = request(n);
      const auto input =
          restaurant::read_qr_approve_input(*pos::parse_json(fmt::format(R"({{"request":"R{}","covers":2}})", n)));
      const auto began = Clock::now();
      bool created = false;
      till.on_database([&](pos::Connection& db) {
        created = restaurant::store_qr_record(db, stored, restaurant::testing::kNow).value_or(false);
      });
      const auto approved = till.service->approve_qr_request(*input, std::string("mgr1"));
      const auto decided = Clock::now();
      const bool wrote = bare.write(n);
      const auto ended = Clock::now();
      if (!created || !approved || approved->fire_error || approved->printed.size() != 1 || !wrote) {
        state.SkipWithError(approved ? "not stored, fired or printed" : approved.error().message.c_str());
        return;
      }
      approvals.push_back(decided - began);
      writes.push_back(ended - decided);
    }
  }
  pos::bench::report_latency(state, "approval", approvals);
  pos::bench::report_latency(state, "floor", writes);
  for (const char* percentile : {"p50", "p99"}) {
    state.counters[fmt::format("approval_{}_ratio", percentile)] =
        state.counters[fmt::format("approval_{}_us", percentile)] /
        state.counters[fmt::format("floor_{}_us", percentile)];
  }
}
BENCHMARK(QrApprovalsFiredToATcpPrinterBesideBareWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
