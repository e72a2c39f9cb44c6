/*
 * Times split_bill on one fixed party: 50 lines divided over 10 bills. The lines and the split are
 * built once before the loop, and the two builders agree only through the line ids, so both must
 * format them alike. Each call's time is kept as a sample for the latency report.
 */
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/latency.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "restaurant-core/src/bills/split_bill.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pos::testing::dec;

constexpr std::size_t kLines = 50;
constexpr std::int64_t kBills = 10;

// A party of ten paying its own bills: 50 lines, a third of them sold whole,
// half with an extra that is an item of its own; of the others, two in five
// are shared by three or four guests.
std::vector<restaurant::BillLine> party_lines() {
  std::vector<restaurant::BillLine> lines;
  for (std::size_t n = 0; n < kLines; ++n) {
    restaurant::BillLine line;
    line.line_id = fmt::format("line-{:02}", n);
    line.item_code = fmt::format("ITEM-{:02}", n % 20);
    line.item_name = fmt::format("Menu item {}", n % 20);
    line.uom = n % 3 == 0 ? "Nos" : "Portion";
    line.whole_numbers = n % 3 == 0;
    line.qty = n % 3 == 0 ? dec("2") : dec(n % 2 == 0 ? "1" : "1.5");
    line.rate = dec(fmt::format("{}.{}5", 3 + n % 17, n % 10));
    if (n % 2 == 0) {
      line.modifiers.push_back(restaurant::BillModifier{.item_code = "CHEESE",
                                                        .name = "Cheese",
                                                        .uom = "Portion",
                                                        .qty = dec("1"),
                                                        .rate = dec("0.80"),
                                                        .whole_numbers = false});
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

restaurant::SplitItem party_split() {
  restaurant::SplitItem split{static_cast<std::uint32_t>(kBills), {}, {}};
  for (std::size_t n = 0; n < kLines; ++n) {
    const auto id = fmt::format("line-{:02}", n);
    const auto bill = static_cast<std::int64_t>(n) % kBills;
    // Every line gets a bill of its own, five lines to a bill, even when it is shared below.
    split.assign[id] = bill;
    if (n % 3 == 0) continue;  // whole-number items are not shared
    if (n % 5 == 1) split.shares[id] = {bill, (bill + 3) % kBills, (bill + 6) % kBills};
    // These lines belong to bill 4 or 9, and both are in the list, so a shared line's own bill is
    // always among its sharers.
    if (n % 5 == 4) split.shares[id] = {0, 2, 4, 9};
  }
  return split;
}

void SplitBillOf50LinesOver10Bills(benchmark::State& state) {
  const auto lines = party_lines();
  const restaurant::SplitRequest split = party_split();
  const restaurant::BillPrecision precision{2, 2, 3};
  std::vector<Clock::duration> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto parts = restaurant::split_bill(lines, split, precision);
    samples.push_back(Clock::now() - start);
    // A line that could not be shared ends the run, since its time would not stand for a full
    // split.
    if (!parts.share_problems.empty()) {
      state.SkipWithError(fmt::format("{} not shared", parts.share_problems.begin()->first).c_str());
      return;
    }
    benchmark::DoNotOptimize(parts);
  }
  pos::bench::report_latency(state, "split", std::move(samples));
}
BENCHMARK(SplitBillOf50LinesOver10Bills);

}  // namespace
