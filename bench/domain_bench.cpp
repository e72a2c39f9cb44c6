/*
 * Times the invoice tax computation on a prepared cart, alone and after a bill discount has been
 * spread over the lines. Context and lines are built before the loops, so building them is not
 * timed.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/tests/support/builders.hpp"

namespace {

using pos::testing::cart_context;
using pos::testing::cart_lines;

void InvoiceTotals(benchmark::State& state) {
  const pos::TaxContext context = cart_context();
  const std::vector<pos::TaxedLine> lines = cart_lines();
  for (auto _ : state) {
    auto invoice = pos::compute_invoice_taxes(context, lines);
    benchmark::DoNotOptimize(invoice);
  }
}
BENCHMARK(InvoiceTotals);

// The discount search, then the totals at the rates it found.
void InvoiceTotalsWithBillDiscount(benchmark::State& state) {
  const pos::TaxContext context = cart_context();
  const std::vector<pos::TaxedLine> lines = cart_lines();
  const pos::Decimal discount = pos::testing::dec("7.35");
  for (auto _ : state) {
    auto rates = pos::distribute_bill_discount(context, lines, {}, discount);
    // The found rates are matched to lines by position. Each line's own percentage is cleared so
    // that it isn't applied on top of a found rate; the copy keeps the next pass's input
    // unchanged.
    std::vector<pos::TaxedLine> discounted = lines;
    for (std::size_t k = 0; k < discounted.size(); ++k) {
      discounted[k].discount_percentage = pos::Decimal();
      discounted[k].rate = (*rates)[k];
    }
    auto invoice = pos::compute_invoice_taxes(context, discounted);
    benchmark::DoNotOptimize(invoice);
  }
}
BENCHMARK(InvoiceTotalsWithBillDiscount);

}  // namespace
