// QR orders approved as a cashier approves them: `qr_approve` through the
// shell's command dispatcher, each request stored first as the feed stores
// it (untimed), then decided, opened as a table order and fired, its ticket
// sent over TCP to a printer listening on 127.0.0.1. After each approval the
// floor (a bare SQLite order write on a file of its own) is timed in the same
// run; the counters give both and their ratios.

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/dispatched_commands.hpp"
#include "bench/timed_floor.hpp"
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

// Throws unless the approval fired its one ticket to the printer: an approval
// that prints nothing would time a fire that sends, keeps and marks nothing.
void require_fired(const std::string& answer) {
  const auto parsed = pos::parse_json(answer);
  const auto result = parsed ? restaurant::read_qr_approve_result(*parsed)
                             : pos::JsonResult<restaurant::QrApproveResult>(std::unexpected(parsed.error()));
  if (!result || result->fire_error || result->printed.size() != 1 || !result->printed.front().ok) {
    throw std::runtime_error("qr_approve printed no ticket: " + answer);
  }
}

// 500 QR orders, each on a table of its own.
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
  till.stand_ins.acting_user->answer = std::optional<std::string>("mgr1");
  restaurant::ServiceSeams seams = till.stand_ins.seams();
  seams.printers = restaurant::testing::system_printers(till.app);
  till.service = std::make_shared<restaurant::RestaurantService>(till.app, till.shared, std::move(seams));
  till.listener->attach(till.service);
  restaurant::bench::DispatchedCommands commands(till.service);

  restaurant::bench::TimedFloor floor;
  std::vector<Clock::duration> approvals;
  for (auto _ : state) {
    for (int n = 1; n <= kApprovals; ++n) {
      till.on_database([&](pos::Connection& db) {
        if (!restaurant::store_qr_record(db, request(n), restaurant::testing::kNow).value_or(false)) {
          throw std::runtime_error("QR request not stored");
        }
      });
      const std::string input = fmt::format(R"({{"input":{{"request":"R{}","covers":2}}}})", n);
      const auto began = Clock::now();
      const std::string answer = commands.call("qr_approve", input);
      approvals.push_back(Clock::now() - began);
      floor.write();
      require_fired(answer);
    }
  }
  floor.report(state, "approval", std::move(approvals));
}
BENCHMARK(QrApprovalsFiredToATcpPrinterBesideBareWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
