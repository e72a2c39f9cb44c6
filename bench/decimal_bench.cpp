/*
 * Times decimal multiplication, rounding to two places, and the two chained as for a line amount.
 * The operands are parsed once, before main runs, and DoNotOptimize hides inputs and results from
 * the compiler, so it can neither work out the answer ahead nor drop the work.
 */
#include <benchmark/benchmark.h>

#include "pos-core/src/base/decimal.hpp"

namespace {

const pos::Decimal kPrice = pos::Decimal::parse("12.345").value();
const pos::Decimal kQuantity = pos::Decimal::parse("3.5").value();

void DecimalMultiply(benchmark::State& state) {
  pos::Decimal price = kPrice;
  pos::Decimal quantity = kQuantity;
  for (auto _ : state) {
    benchmark::DoNotOptimize(price);
    benchmark::DoNotOptimize(quantity);
    auto line = price.mul(quantity);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(DecimalMultiply);

void DecimalRoundDp(benchmark::State& state) {
  // 12.345 times 3.5 is 43.2075, so rounding to two places has digits to drop.
  pos::Decimal amount = kPrice.mul(kQuantity).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(amount);
    auto rounded = amount.round_dp(2);
    benchmark::DoNotOptimize(rounded);
  }
}
BENCHMARK(DecimalRoundDp);

void DecimalMultiplyAndRound(benchmark::State& state) {
  pos::Decimal price = kPrice;
  pos::Decimal quantity = kQuantity;
  for (auto _ : state) {
    benchmark::DoNotOptimize(price);
    benchmark::DoNotOptimize(quantity);
    auto line = price.mul(quantity)->round_dp(2);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(DecimalMultiplyAndRound);

}  // namespace
