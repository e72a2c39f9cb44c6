// quote_bill on a terminal through its outlet hub, by the command
// dispatcher: the hub's HTTPS listener on 127.0.0.1 in this process, the
// terminal linked to it with the certificate pinned, so that each quote
// reads the order and its bill from the hub before pricing it. The order
// has 40 lines in 4 item bills, one line shared by all four. Each quote is
// timed from hand-over to answer, and the floor (a bare SQLite order write
// on a file of its own) after it; the counters give both and their ratios.

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/dispatched_commands.hpp"
#include "bench/timed_floor.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-core/tests/support/terminal_on_hub.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono;

const pos::Instant kAt = sys_days{2026y / 12 / 28} + 10h;
constexpr int kLines = 40;
constexpr int kBills = 4;
constexpr int kQuotes = 500;

const char* const kItems[] = {"TEA", "CAKE", "MINT", "RICE", "CUP"};

std::string order_of_forty() {
  std::string lines;
  for (int line = 0; line < kLines; ++line) {
    if (line > 0) lines += ',';
    lines += fmt::format(R"({{"line_id":"l{}","item_code":"{}","qty":"{}","rate":"{}.25"}})", line, kItems[line % 5],
                         1 + line % 3, 2 + line % 4);
  }
  return fmt::format(R"({{"local_id":"o1","order_type":"takeaway","items":[{}]}})", lines);
}

// Line 0 shared by the four bills, each other line on bill (line % 4).
std::string item_split_request() {
  std::string assign;
  for (int line = 1; line < kLines; ++line) {
    if (line > 1) assign += ',';
    assign += fmt::format(R"("l{}":{})", line, line % kBills);
  }
  return fmt::format(R"({{"request":{{"orderLocalId":"o1","split":{{"mode":"item","bills":{},"assign":{{{}}},)"
                     R"("shares":{{"l0":[0,1,2,3]}}}}}}}})",
                     kBills, assign);
}

void HubQuoteBill(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  restaurant::testing::HubWithTerminals outlet(kAt);
  const auto till = outlet.add_terminal("t-front", "Front till");
  till->disk.stand_ins.acting_user->answer = std::optional<std::string>("amal");
  till->disk.on_database([](pos::Connection& db) {
    for (const char* code : kItems) restaurant::testing::put_item(db, code);
  });
  restaurant::bench::DispatchedCommands commands(till->service);
  commands.call("order_create", fmt::format(R"({{"payload":{}}})", order_of_forty()));
  if (outlet.hub_count("SELECT count(*) FROM rest_order") != 1) throw std::runtime_error("the order is not the hub's");
  const std::string request = item_split_request();
  // The bill as the hub answers it: four parts.
  if (commands.call("quote_bill", request).find(R"("id":"bill-3")") == std::string::npos) {
    throw std::runtime_error("not four bills: " + commands.call("quote_bill", request));
  }

  restaurant::bench::TimedFloor floor;
  std::vector<Clock::duration> quotes;
  for (auto _ : state) {
    for (int quote = 0; quote < kQuotes; ++quote) {
      const auto start = Clock::now();
      benchmark::DoNotOptimize(commands.call("quote_bill", request));
      quotes.push_back(Clock::now() - start);
      floor.write();
    }
  }
  floor.report(state, "quote", std::move(quotes));
}
BENCHMARK(HubQuoteBill)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
