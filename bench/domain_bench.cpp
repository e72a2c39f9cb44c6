#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pos-core/src/domain.hpp"

namespace {

pos::Decimal dec(const char* text) { return pos::Decimal::parse(text).value(); }

// Ten lines, an inclusive and an exclusive row, one item template, cash rounding.
pos::TaxContext cart_context() {
  pos::TaxContext context;
  context.taxes = {{"VAT - S", "VAT 15% - SHOP", dec("15"), true}, {"Service - S", "Service 10%", dec("10"), false}};
  context.item_rates["Reduced"]["VAT - S"] = dec("5");
  context.rounding_unit = dec("0.05");
  context.precision = 2;
  return context;
}

std::vector<pos::PricedLine> cart_lines() {
  const char* prices[] = {"12.50", "3.99", "7.25", "18.00", "4.45", "9.95", "2.10", "15.75", "6.60", "11.30"};
  std::vector<pos::PricedLine> lines;
  for (int k = 0; k < 10; ++k) {
    pos::PricedLine line;
    if (k % 3 == 0) line.item_tax_template = "Reduced";
    line.qty = pos::Decimal::from_int(1 + k % 4);
    line.price_list_rate = dec(prices[k]);
    line.discount_percentage = dec(k % 5 == 0 ? "10" : "0");
    lines.push_back(line);
  }
  return lines;
}

void InvoiceTotals(benchmark::State& state) {
  const pos::TaxContext context = cart_context();
  const std::vector<pos::PricedLine> lines = cart_lines();
  for (auto _ : state) {
    auto invoice = pos::compute_invoice_taxes(context, lines);
    benchmark::DoNotOptimize(invoice);
  }
}
BENCHMARK(InvoiceTotals);

// The discount search, then the totals at the rates it found.
void InvoiceTotalsWithBillDiscount(benchmark::State& state) {
  const pos::TaxContext context = cart_context();
  const std::vector<pos::PricedLine> lines = cart_lines();
  const pos::Decimal discount = dec("7.35");
  for (auto _ : state) {
    auto rates = pos::distribute_bill_discount(context, lines, {}, discount);
    std::vector<pos::PricedLine> discounted = lines;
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
