// A terminal's commands through its outlet hub, by the command dispatcher:
// the hub's HTTPS listener on 127.0.0.1 in this process, the terminal linked
// to it with the certificate pinned. quote_bill of an order of 40 lines in 4
// item bills, one line shared by all four, reads the order and its bill from
// the hub before pricing it; the floor after each quote is a bare SQLite
// order write on a file of its own. The order road (create, fire, quote and
// settle), on one terminal and on several at once, is timed beside a floor
// of what a terminal's command cannot do without: one "hub.info" round trip
// on a kept connection and that write. The counters give both and their
// ratios.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/dispatched_commands.hpp"
#include "bench/timed_floor.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/support/sale_till.hpp"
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

constexpr int kRoadOrders = 400;

// Ten lines, all for the kitchen: a fire is one ticket on the hub's printer.
std::string road_order(const std::string& local_id) {
  return restaurant::bench::order_create_arguments(local_id, local_id, {"BURGER", "TEA", "CAKE", "MINT", "RICE"},
                                                   R"("station":"kitchen")");
}

// A paired terminal whose shift is open, its commands through the
// dispatcher, and its own floor: a "hub.info" round trip on a connection of
// its own and a write on a file of its own.
class RoadTerminal {
 public:
  using Samples = std::vector<Clock::duration>;

  RoadTerminal(restaurant::testing::HubWithTerminals& outlet, int number)
      : name_(fmt::format("t{}", number)),
        till_(outlet.add_terminal(fmt::format("t-{}", number), fmt::format("Till {}", number), "restaurant_pos",
                                  nullptr, std::make_shared<pos::Session>())),
        commands_(till_->service),
        prober_(
            pos::ErpHttpClient::with_token(outlet.url(), std::nullopt,
                                           pos::hub_tls_client_config(pos::PinnedVerifier::pinned(outlet.fingerprint)))
                .value()) {
    till_->disk.stand_ins.acting_user->answer = std::optional<std::string>("amal");
    till_->disk.on_database([](pos::Connection& db) {
      pos::testing::install_cart_catalogue(db);
      restaurant::testing::put_item(db, "BURGER");
      db.execute("INSERT INTO cashier (user, full_name, enabled, updated_at) VALUES ('amal', 'Amal Haddad', 1, 'x')");
      db.execute("UPDATE stock_snapshot SET actual_qty = '100000000'");
      db.execute("UPDATE device_profile SET erp_user = 'till@erp.test' WHERE id = 1");
      const pos::Bootstrap bootstrap =
          pos::testing::cache_sale_profile(db, {.taxes = R"("taxes":[],"restaurant":{"enabled":true})"}, kAt);
      pos::testing::open_sale_shift(db, bootstrap, "till@erp.test", pos::testing::dec("50"), kAt);
    });
  }

  // order_create, order_fire, quote_bill and a cash settle_bill of the whole
  // bill, `orders` times.
  void run(int orders) {
    for (int order = 0; order < orders; ++order) {
      const std::string id = fmt::format("{}-o{}", name_, order);
      timed(creates, "order_create", road_order(id));
      const std::string fired = timed(fires, "order_fire", fmt::format(R"({{"payload":{{"local_id":"{}"}}}})", id));
      if (fired.find(R"("ok":true)") == std::string::npos) throw std::runtime_error("nothing printed: " + fired);
      const std::string request = fmt::format(R"({{"orderLocalId":"{}","split":{{"mode":"none"}}}})", id);
      const auto quoted = pos::parse_json(timed(quotes, "quote_bill", fmt::format(R"({{"request":{}}})", request)));
      timed(settles, "settle_bill", restaurant::bench::cash_settle(request, quoted->find("total")->as_string()));
    }
  }

  Samples creates, fires, quotes, settles;
  restaurant::bench::TimedFloor floor;

 private:
  std::string timed(Samples& samples, std::string name, const std::string& body) {
    const auto start = Clock::now();
    std::string answer = commands_.call(std::move(name), body);
    samples.push_back(Clock::now() - start);
    floor.write_after([&] {
      if (!prober_.call("hub.info", pos::JsonValue::object())) throw std::runtime_error("hub.info failed");
    });
    return answer;
  }

  std::string name_;
  std::unique_ptr<restaurant::testing::LinkedTerminal> till_;
  restaurant::bench::DispatchedCommands commands_;
  pos::ErpHttpClient prober_;
};

// The order road on each of N terminals at once, 400 orders in all; the
// samples of all of them beside all their floors, and the orders a second.
void TerminalOrderRoadThroughHub(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const int count = static_cast<int>(state.range(0));
  restaurant::testing::HubWithTerminals outlet(kAt);
  std::vector<std::unique_ptr<RoadTerminal>> terminals;
  for (int i = 0; i < count; ++i) terminals.push_back(std::make_unique<RoadTerminal>(outlet, i));
  const auto began = Clock::now();
  for (auto _ : state) {
    std::vector<std::jthread> runs;
    std::vector<std::string> failures(terminals.size());
    for (std::size_t i = 0; i < terminals.size(); ++i) {
      runs.emplace_back([&, i] {
        try {
          terminals[i]->run(kRoadOrders / count);
        } catch (const std::exception& error) {
          failures[i] = error.what();
        }
      });
    }
    runs.clear();
    for (const std::string& failure : failures) {
      if (!failure.empty()) throw std::runtime_error(failure);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (outlet.hub_count("SELECT count(*) FROM rest_order") != kRoadOrders / count * count) {
    throw std::runtime_error("orders not the hub's");
  }
  RoadTerminal::Samples creates, fires, quotes, settles, floors;
  for (const auto& terminal : terminals) {
    for (auto [into, from] : {std::pair{&creates, &terminal->creates}, std::pair{&fires, &terminal->fires},
                              std::pair{&quotes, &terminal->quotes}, std::pair{&settles, &terminal->settles}}) {
      into->insert(into->end(), from->begin(), from->end());
    }
    floors.insert(floors.end(), terminal->floor.samples().begin(), terminal->floor.samples().end());
  }
  restaurant::bench::report_against_floor(state, "create", std::move(creates), floors);
  restaurant::bench::report_against_floor(state, "fire", std::move(fires), floors);
  restaurant::bench::report_against_floor(state, "quote", std::move(quotes), floors);
  restaurant::bench::report_against_floor(state, "settle", std::move(settles), floors);
  state.counters["orders_per_s"] = kRoadOrders / count * count / seconds;
}
BENCHMARK(TerminalOrderRoadThroughHub)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
