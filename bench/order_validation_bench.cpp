/*
 * Times restaurant::validate_order_event on two large payloads, a create of 500 lines and an
 * update of 200 ops. item_line writes the JSON text of one line for both builders, which join
 * their pieces with commas and parse the result into a pos::JsonValue. timed_validation then
 * validates that same parsed value on every iteration and passes its own clock samples to
 * report_latency. Building and parsing finish before the loop starts, so they count in no sample.
 */
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/latency.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/rules/event_validation.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kCreateLines = 500;
// A multiple of ten, so the switch in busy_update produces every op kind equally often, 20 times
// each.
constexpr std::size_t kUpdateOps = 200;

// Different remainders of n drive the fields, so items repeat while quantity, rate and seat vary:
// n = 41 gives line-041, ITEM-002, qty 3, rate 9.50 and seat 2. The width in {:03} is a minimum,
// so n = 1000 prints as line-1000.
std::string item_line(std::size_t n) {
  return fmt::format(
      R"({{"line_id":"line-{:03}","item_code":"ITEM-{:03}","item_name":"Menu item number {}","uom":"Nos",)"
      R"("qty":"{}","rate":"{}.50","notes":"no onions, extra sauce","seat":{},"course":"main",)"
      R"("station":"grill","source":"pos","modifiers":[)"
      R"({{"group":"Size","option":"Large","name":"Large","price_delta":"1.25"}},)"
      R"({{"group":"Extras","option":"Cheese","item_code":"CHEESE","qty":"2","price_delta":"0.80"}}]}})",
      n, n % 40 + 1, n % 40 + 1, n % 3 + 1, 4 + n % 9, n % 8 + 1);
}

// The largest create a till accepts: a banquet of 500 lines.
pos::JsonValue banquet_create() {
  std::string items;
  for (std::size_t n = 0; n < kCreateLines; ++n) {
    if (n > 0) items += ',';
    items += item_line(n);
  }
  return *pos::parse_json(fmt::format(
      R"({{"local_id":"0190b7e2-4a1c-7c3e-9f00-6d2a1b3c4d5e","order_type":"dine_in","table":"T12","covers":60,)"
      R"("waiter":"Waiter One","outlet":"Main Hall","opened_at":"2027-01-15T19:02:11.000Z","items":[{}]}})",
      items));
}

// The largest update: 200 ops cycling through the common kinds.
pos::JsonValue busy_update() {
  std::string ops;
  for (std::size_t n = 0; n < kUpdateOps; ++n) {
    std::string op;
    switch (n % 10) {
      // The offset keeps the added ids, line-1000 to line-1190, apart from the ids the other ops
      // name, which stay below 200.
      case 0: op = fmt::format(R"({{"op":"add","line":{}}})", item_line(1000 + n)); break;
      case 1: op = fmt::format(R"({{"op":"qty","line_id":"line-{:03}","qty":"2.5"}})", n); break;
      case 2: op = fmt::format(R"({{"op":"notes","line_id":"line-{:03}","notes":"well done"}})", n); break;
      case 3:
        op = fmt::format(
            R"({{"op":"modifiers","line_id":"line-{:03}","modifiers":[{{"group":"Size","option":"Small"}}]}})", n);
        break;
      case 4:
        op = fmt::format(
            R"({{"op":"status","line_ids":["line-{:03}","line-{:03}"],"status":"ready","at":"2027-01-15T19:30:00Z"}})",
            n, n + 1);
        break;
      // This literal and the next skip fmt, so their braces are single; doubling them would break
      // the JSON.
      case 5: op = R"({"op":"header","table":"T14","covers":"6","waiter":"Waiter Two"})"; break;
      case 6: op = R"({"op":"kot_rush","kot":"kot-1","at":"2027-01-15 19:31:00+01:00"})"; break;
      case 7: op = fmt::format(R"({{"op":"split","line_id":"line-{:03}","shares":3}})", n); break;
      case 8:
        op = fmt::format(R"({{"op":"price","line_id":"line-{:03}","rate":"3.75","approved_by":"Maya"}})", n);
        break;
      default: op = fmt::format(R"({{"op":"seat","line_id":"line-{:03}","seat":4}})", n); break;
    }
    if (n > 0) ops += ',';
    ops += op;
  }
  return *pos::parse_json(fmt::format(R"({{"local_id":"0190b7e2-4a1c-7c3e-9f00-6d2a1b3c4d5e","ops":[{}]}})", ops));
}

void timed_validation(benchmark::State& state, const char* operation, const pos::JsonValue& payload,
                      const std::string& prefix) {
  std::vector<Clock::duration> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto event = restaurant::validate_order_event(operation, payload);
    // The clock is read before push_back runs, so growth of the vector stays out of the sample, as
    // do the check below and the event's destruction.
    samples.push_back(Clock::now() - start);
    if (!event) {
      state.SkipWithError(event.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(event);
  }
  pos::bench::report_latency(state, prefix, std::move(samples));
}

void ValidateCreateOf500Lines(benchmark::State& state) {
  timed_validation(state, "create", banquet_create(), "create");
}
BENCHMARK(ValidateCreateOf500Lines);

void ValidateUpdateOf200Ops(benchmark::State& state) { timed_validation(state, "update", busy_update(), "update"); }
BENCHMARK(ValidateUpdateOf200Ops);

}  // namespace
