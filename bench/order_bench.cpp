/*
 * Times what the till does with one large order: writing its state as JSON, reading it back,
 * turning it into a serialized record, and saving it to a database file. Every case starts from
 * the same fixed order, built before its loop. The first three hand a step to a shared timing
 * loop, which takes false as failure; the save has a loop of its own because it times a bare write
 * beside each save.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/latency.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 40;
constexpr int kKots = 4;
constexpr std::uint32_t kPrecision = 2;

// Only for text that is known to parse: the result is dereferenced without a check.
pos::Decimal decimal(const std::string& text) { return *pos::Decimal::parse(text); }

// A busy dine-in table: 40 lines sent in 4 tickets, every other line with a
// modifier, a few split in shares.
restaurant::OrderState busy_order() {
  restaurant::OrderState state;
  state.local_id = "0190b7e2-4a1c-7c3e-9f00-6d2a1b3c4d5e";
  state.outlet = "Main Hall";
  state.device = "TILL-01";
  state.status = "open";
  state.source = "pos";
  state.order_type = "dine_in";
  state.order_number = "T1-000123";
  state.table = "T12";
  state.table_seq = 1;
  state.covers = 8;
  state.waiter = "Waiter One";
  state.opened_at = "2027-01-15T19:02:11.000Z";
  state.invoiced_total = decimal("0");
  // The tickets come before the lines, which copy their station, id and firing time from them. k =
  // 0 gives "kot-1" for the grill at 19:10, k = 3 gives "kot-4" for the bar at 19:13.
  for (int k = 0; k < kKots; ++k) {
    restaurant::Kot kot;
    kot.local_id = fmt::format("kot-{}", k + 1);
    kot.station = k % 2 == 0 ? "grill" : "bar";
    kot.status = "fired";
    kot.printed_no = fmt::format("K-{:04}", k + 1);
    kot.printed_at = fmt::format("2027-01-15T19:{:02}:00.000Z", 10 + k);
    kot.print_count = 1;
    kot.fired_at = kot.printed_at;
    kot.kot_no = k + 1;
    state.kots.push_back(std::move(kot));
  }
  for (int n = 0; n < kLines; ++n) {
    // Lines go to the tickets in turn, ten to each. For example n = 5 is "line-06" on "kot-2" at
    // the bar: item "ITEM-006", quantity 1, rate 9.50, seat 6, with a note but no modifier. The
    // item codes repeat after 17 lines.
    const int k = n % kKots;
    restaurant::Line line;
    line.line_id = fmt::format("line-{:02}", n + 1);
    line.item_code = fmt::format("ITEM-{:03}", n % 17 + 1);
    line.item_name = fmt::format("Menu item number {}", n % 17 + 1);
    line.qty = decimal(n % 3 == 0 ? "2" : "1");
    line.uom = "Nos";
    line.rate = decimal(fmt::format("{}.50", 4 + n % 9));
    // Even lines fall on tickets 1 and 3, so the modifiers are all on grill lines.
    if (n % 2 == 0) {
      line.modifiers.push_back({"Size", "Large", "Large", decimal("1.25"), std::nullopt, decimal("1")});
    }
    if (n % 5 == 0) line.notes = "no onions";
    line.seat = n % 8 + 1;
    line.course = n < 20 ? "starter" : "main";
    line.station = state.kots[static_cast<std::size_t>(k)].station;
    line.source = "pos";
    line.status = "sent";
    line.kot = state.kots[static_cast<std::size_t>(k)].local_id;
    line.kot_no = k + 1;
    line.sent_at = state.kots[static_cast<std::size_t>(k)].fired_at;
    if (n % 10 == 0) {
      line.share_count = 2;
      line.share_qtys = {decimal("1"), decimal("1")};
    }
    // Ticket and line refer to each other by id. The id has to be copied before the line is moved
    // from on the next statement.
    state.kots[static_cast<std::size_t>(k)].line_ids.push_back(line.line_id);
    state.lines.push_back(std::move(line));
  }
  return state;
}

// Times `step` once per iteration and reports its p50/p99 as `prefix`.
template <class Step>
void timed(benchmark::State& state, const std::string& prefix, Step&& step) {
  std::vector<Clock::duration> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    // The step runs inside the measured span, so destroying its own results counts too. Growing
    // the sample vector does not, as the clock is read before push_back runs. A failed step
    // returns without reporting latencies.
    if (!step()) {
      state.SkipWithError((prefix + " failed").c_str());
      return;
    }
    samples.push_back(Clock::now() - start);
  }
  pos::bench::report_latency(state, prefix, std::move(samples));
}

void OrderStateToJson(benchmark::State& state) {
  const auto order = busy_order();
  state.counters["bytes"] = static_cast<double>(order.to_json().size());
  timed(state, "to_json", [&] {
    auto text = order.to_json();
    benchmark::DoNotOptimize(text);
    return !text.empty();
  });
}
BENCHMARK(OrderStateToJson);

void OrderStateFromJson(benchmark::State& state) {
  const std::string text = busy_order().to_json();
  // The text is made once, outside the loop, so the samples hold the reading alone.
  timed(state, "from_json", [&] {
    auto read = restaurant::OrderState::from_json(text);
    benchmark::DoNotOptimize(read);
    return read.has_value();
  });
}
BENCHMARK(OrderStateFromJson);

void OrderRecordFromStateSerialize(benchmark::State& state) {
  const auto order = busy_order();
  const std::optional<std::string> name = "SO-0001";
  timed(state, "record", [&] {
    auto text =
        restaurant::order_record_from_state(order, name, "2027-01-15T19:20:00.000Z", kPrecision).value().serialize();
    benchmark::DoNotOptimize(text);
    return !text.empty();
  });
}
BENCHMARK(OrderRecordFromStateSerialize);

// The order's save and a bare write of the same text, one autocommit statement
// each, on one WAL database file in the same run.
void OrderSaveOnWalFile(benchmark::State& state) {
  const pos::testing::TempDir dir;
  auto db = restaurant::testing::open_restaurant_database(dir / "till.db", std::chrono::system_clock::now());
  db.execute_batch("CREATE TABLE bench_bare (id TEXT PRIMARY KEY, body TEXT NOT NULL)");
  const auto order = busy_order();
  // Serialized once before the loop, so the bare write does not carry the cost of to_json.
  const std::string text = order.to_json();
  std::vector<Clock::duration> saves;
  std::vector<Clock::duration> bares;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!restaurant::save_order_state(db, order, std::chrono::system_clock::now())) {
      state.SkipWithError("save_order_state failed");
      return;
    }
    saves.push_back(Clock::now() - start);
    start = Clock::now();
    // The key is the same in every iteration: the first write inserts the row and later ones
    // replace it, so the table stays at one row.
    db.execute("INSERT OR REPLACE INTO bench_bare (id, body) VALUES (?1, ?2)", order.local_id, text);
    bares.push_back(Clock::now() - start);
  }
  pos::bench::report_latency(state, "save", std::move(saves));
  pos::bench::report_latency(state, "bare", std::move(bares));
}
BENCHMARK(OrderSaveOnWalFile);

}  // namespace
