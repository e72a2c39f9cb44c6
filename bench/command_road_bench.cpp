// The commands a waiter and a cashier wait on, through the shell's command
// dispatcher on a seeded till opened as the application opens it: the café
// catalogue, the day open, two kitchen printers and a bill printer
// that are TCP listeners taking every job and dropping it. Each command is
// timed from hand-over to answer, and after each one the floor (a bare SQLite
// order write on a file of its own) is timed in the same run; the counters
// give both and their ratios. Untimed, the WAL frames each command's commits
// write are counted too.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/commit_pages.hpp"
#include "bench/dispatched_commands.hpp"
#include "bench/order_floor.hpp"
#include "bench/timed_floor.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/service/sale_record.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/tests/support/selling_till.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono;

const pos::Instant kAt = sys_days{2026y / 3 / 14} + 10h;

// Ten lines of tea, cake and rice (stock items) and mint and cups, each line
// its own; the kitchen printers take tea and mint, and cake, rice and cups.
std::string order_payload(int order) {
  return restaurant::bench::order_create_arguments(restaurant::bench::bench_order_id(order), fmt::format("o{}", order),
                                                   {"TEA", "CAKE", "MINT", "RICE", "CUP"}, R"("notes":"no sugar")");
}

std::string update_payload(int order) {
  return fmt::format(
      R"({{"payload":{{"local_id":"{}","ops":[{{"op":"add","line":{{"line_id":"o{}-l10","item_code":"MINT",)"
      R"("qty":"2","rate":"1.50"}}}}]}}}})",
      restaurant::bench::bench_order_id(order), order);
}

std::string order_only(int order) {
  return fmt::format(R"({{"payload":{{"local_id":"{}"}}}})", restaurant::bench::bench_order_id(order));
}

// Throws unless the fire's answer shows every ticket printed, each as its
// slips on Grill and Bar: a till that prints nothing would time a fire that
// sends, keeps and marks nothing.
void require_printed(const std::string& answer) {
  const auto parsed = pos::parse_json(answer);
  const pos::JsonValue* printed = parsed && parsed->is_object() ? parsed->find("printed") : nullptr;
  auto tickets = printed != nullptr
                     ? restaurant::read_printed_kots(*printed)
                     : pos::JsonResult<std::vector<restaurant::PrintedKot>>(std::vector<restaurant::PrintedKot>{});
  const bool all_printed = tickets && !tickets->empty() && std::ranges::all_of(*tickets, [](const auto& ticket) {
                             std::set<std::string> printers;
                             for (const restaurant::PrintedSlip& slip : ticket.slips) {
                               if (slip.ok) printers.insert(slip.printer);
                             }
                             return ticket.ok && printers == std::set<std::string>{"Bar", "Grill"};
                           });
  if (!all_printed) throw std::runtime_error("order_fire printed no ticket on Grill and Bar: " + answer);
}

std::string bill_request(int order) {
  return fmt::format(R"({{"orderLocalId":"{}","split":{{"mode":"none"}}}})", restaurant::bench::bench_order_id(order));
}

class SeededTill {
 public:
  SeededTill() {
    disk.stand_ins.acting_user->answer = std::optional<std::string>("amal");
    disk.on_database([&](pos::Connection& db) {
      restaurant::testing::make_till_sell_ready(db);
      // The outlet's kitchen printers are read only from a current restaurant
      // schema, as the back office sends it.
      bootstrap = pos::testing::cache_sale_profile(
          db, {.taxes = R"("taxes":[],"restaurant":{"enabled":true,"schema_version":14})"}, kAt);
      pos::testing::open_sale_shift(db, bootstrap, "till@erp.test", pos::testing::dec("50"), kAt);
      // Enough stock that no sale of the run runs short.
      db.execute("UPDATE stock_snapshot SET actual_qty = '100000000'");
      restaurant::testing::put_master(db, "kitchen_station", "kitchen",
                                      R"({"name":"kitchen","items":["TEA","MINT","CAKE","RICE","CUP"]})");
      restaurant::testing::put_master(db, "kitchen_printer", "kp1",
                                      R"({"id":"kp1","printer_name":"Grill","items":["TEA","MINT"],"active":1})");
      restaurant::testing::put_master(db, "kitchen_printer", "kp2",
                                      R"({"id":"kp2","printer_name":"Bar","items":["CAKE","RICE","CUP"],"active":1})");
      std::vector<restaurant::PrinterConfig> printers = {
          restaurant::testing::network_printer_at("Grill", "127.0.0.1", grill_.port()),
          restaurant::testing::network_printer_at("Bar", "127.0.0.1", bar_.port()),
          restaurant::testing::network_printer_at("Front", "127.0.0.1", front_.port())};
      printers.back().receipt = true;
      restaurant::testing::keep_printers(db, printers);
    });
    restaurant::ServiceSeams seams = disk.stand_ins.seams();
    seams.printers = restaurant::testing::system_printers(disk.shared_app());
    service_ = std::make_shared<restaurant::RestaurantService>(
        disk.shared_app(), std::make_shared<restaurant::RestaurantSharedState>(), std::move(seams));
    commands_ = std::make_unique<restaurant::bench::DispatchedCommands>(service_);
  }

  // The answer of a call that must succeed, a second after the call before
  // it: the till's clock moves on as it does in service, so what it stamps
  // with the time (ids, the sales' and events' times) comes in time order.
  std::string call(std::string name, std::string_view body_json) {
    disk.clock().set(disk.clock().now() + seconds(1));
    return commands_->call(std::move(name), body_json);
  }

  // `count` sales of tea, cake and rice recorded by the core and never pushed.
  void record_unsent_sales(int count) {
    pos::SaleRequest request;
    request.acting_user = "till@erp.test";
    request.input.cart.lines = {line("TEA", "2"), line("CAKE", "1"), line("RICE", "1.5")};
    request.input.payments = {{.mode_of_payment = "Cash", .amount = "200"}};
    // From the till's time on, so that sales recorded in several calls come
    // in time order as well.
    pos::testing::FakeClock clock{disk.clock().now(), std::nullopt};
    disk.on_database([&](pos::Connection& db) {
      for (int i = 0; i < count; ++i) {
        clock.advance(milliseconds(250));
        const auto sale = pos::record_sale(db, clock, request);
        if (!sale) throw std::runtime_error(sale.error().message);
      }
    });
    // The commands come after these sales.
    disk.clock().set(clock.now());
  }

  restaurant::testing::ServiceOnDisk disk{kAt, nullptr, std::make_shared<pos::Session>()};
  pos::Bootstrap bootstrap;

 private:
  static pos::CartLineInput line(const char* item, const char* qty) {
    pos::CartLineInput out;
    out.item_code = item;
    out.qty = qty;
    return out;
  }

  using Printer = pos::testing::PrinterOnLoopback;
  Printer grill_{0, Printer::Jobs::dropped};
  Printer bar_{0, Printer::Jobs::dropped};
  Printer front_{0, Printer::Jobs::dropped};
  std::unique_ptr<restaurant::bench::DispatchedCommands> commands_;
  std::shared_ptr<const restaurant::RestaurantService> service_;
};

constexpr int kOrders = 300;

template <class Call>
void timed(std::vector<Clock::duration>& samples, restaurant::bench::TimedFloor& floor, Call&& call) {
  const auto start = Clock::now();
  call();
  samples.push_back(Clock::now() - start);
  floor.write();
}

// order_create of ten lines, order_update adding one, order_fire to the two
// kitchen printers, per order.
void CommandRoadOrders(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  SeededTill till;
  restaurant::bench::TimedFloor floor;
  std::vector<Clock::duration> creates, updates, fires;
  for (auto _ : state) {
    for (int order = 0; order < kOrders; ++order) {
      timed(creates, floor, [&] { till.call("order_create", order_payload(order)); });
      timed(updates, floor, [&] { till.call("order_update", update_payload(order)); });
      std::string fired;
      timed(fires, floor, [&] { fired = till.call("order_fire", order_only(order)); });
      require_printed(fired);
    }
  }
  floor.report(state, "create", std::move(creates));
  floor.report(state, "update", std::move(updates));
  floor.report(state, "fire", std::move(fires));
}
BENCHMARK(CommandRoadOrders)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// quote_bill of a fired ten-line order, and quote_bill then settle_bill in
// cash, over a till with that many unsent sales of stock items.
void CommandRoadBill(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  SeededTill till;
  till.record_unsent_sales(static_cast<int>(state.range(0)));
  for (int order = 0; order < kOrders; ++order) {
    till.call("order_create", order_payload(order));
    require_printed(till.call("order_fire", order_only(order)));
  }
  restaurant::bench::TimedFloor floor;
  std::vector<Clock::duration> quotes, settles;
  for (auto _ : state) {
    for (int order = 0; order < kOrders; ++order) {
      const std::string request = bill_request(order);
      timed(quotes, floor, [&] { till.call("quote_bill", fmt::format(R"({{"request":{}}})", request)); });
      timed(settles, floor, [&] {
        const auto quoted = pos::parse_json(till.call("quote_bill", fmt::format(R"({{"request":{}}})", request)));
        till.call("settle_bill", restaurant::bench::cash_settle(request, quoted->find("total")->as_string()));
      });
    }
  }
  floor.report(state, "quote", std::move(quotes));
  floor.report(state, "quote_settle", std::move(settles));
}
BENCHMARK(CommandRoadBill)->Arg(0)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The WAL frames a core sale, order_create, order_update, order_fire and a
// cash settle_bill write, per command, and the settle's per b-tree. The WAL
// hook that counts them stands in for the till's checkpointer, so nothing
// here is timed.
void CommandRoadPages(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  SeededTill till;
  till.record_unsent_sales(300);
  constexpr int kCommands = 150;
  std::map<std::string, restaurant::bench::PageTally> tallies;
  const auto counted = [&](const char* name, auto&& command) {
    std::unique_ptr<restaurant::bench::CommitPages> pages;
    till.disk.on_database(
        [&](pos::Connection& db) { pages = std::make_unique<restaurant::bench::CommitPages>(db.handle()); });
    command();
    till.disk.on_database([&](pos::Connection&) { pages->add_to(tallies[name]); });
  };
  for (auto _ : state) {
    for (int i = 0; i < kCommands; ++i) counted("sale", [&] { till.record_unsent_sales(1); });
    for (int order = 0; order < kCommands; ++order) {
      counted("create", [&] { till.call("order_create", order_payload(order)); });
      counted("update", [&] { till.call("order_update", update_payload(order)); });
      counted("fire", [&] { require_printed(till.call("order_fire", order_only(order))); });
    }
    for (int order = 0; order < kCommands; ++order) {
      const std::string request = bill_request(order);
      const auto quoted = pos::parse_json(till.call("quote_bill", fmt::format(R"({{"request":{}}})", request)));
      counted("settle", [&] {
        till.call("settle_bill", restaurant::bench::cash_settle(request, quoted->find("total")->as_string()));
      });
    }
  }
  for (const auto& [name, tally] : tallies) {
    state.counters[name + "_frames"] = static_cast<double>(tally.frames) / kCommands;
    state.counters[name + "_commits"] = static_cast<double>(tally.commits) / kCommands;
  }
  for (const auto& [tree, frames] : tallies["settle"].by_tree) {
    state.counters["settle:" + tree] = static_cast<double>(frames) / kCommands;
  }
}
BENCHMARK(CommandRoadPages)->Iterations(1);

}  // namespace
