#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/core_database.hpp"
#include "pos-core/src/repo/outbox.hpp"
#include "pos-core/src/repo/sales_invoice.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

constexpr int kSales = 1'000;
constexpr int kLines = 10;

pos::Decimal dec(const std::string& text) { return *pos::Decimal::parse(text); }

// A taxed cash sale of ten lines, at three places.
pos::NewSalesInvoice sale(int n) {
  pos::NewSalesInvoice out{.local_id = fmt::format("inv-{}", n),
                           .offline_number = fmt::format("T1-{:06}", n),
                           .pos_profile = "Main POS",
                           .company = "Tovira Foods",
                           .customer = "Walk-in Customer",
                           .customer_name = "Walk-in Customer",
                           .posting_date = "2026-03-07",
                           .posting_time = "12:30:00",
                           .currency = "JOD",
                           .currency_precision = 3,
                           .taxes_and_charges = "Jordan VAT",
                           .total_qty = dec("10"),
                           .total = dec("25.000"),
                           .net_total = dec("21.552"),
                           .total_taxes = dec("3.448"),
                           .grand_total = dec("25.000"),
                           .rounded_total = dec("25.000"),
                           .paid_amount = dec("30"),
                           .change_amount = dec("5"),
                           .cashier = "cashier@tovira.test"};
  out.breakdown = {pos::RateBreakdown{"VAT 16%", dec("16"), dec("21.552"), dec("3.448")}};
  out.tax_rows = {pos::TaxRowShare{"VAT 16%", "VAT - TF", 0, dec("16"), dec("21.552"), dec("3.448")}};
  for (int i = 1; i <= kLines; ++i) {
    out.items.push_back(pos::NewInvoiceItem{.line_no = i,
                                            .item_code = fmt::format("ITEM-{:04}", i * 7),
                                            .item_name = fmt::format("Dish {}", i),
                                            .qty = dec("1"),
                                            .uom = "Nos",
                                            .conversion_factor = dec("1"),
                                            .price_list_rate = dec("2.500"),
                                            .rate = dec("2.500"),
                                            .amount = dec("2.500"),
                                            .net_amount = dec("2.155"),
                                            .tax_amount = dec("0.345"),
                                            .tax_rate = dec("16"),
                                            .item_tax_template = "VAT 16",
                                            .warehouse = "Kitchen - TF"});
  }
  out.taxes = {pos::NewInvoiceTax{.idx = 1,
                                  .charge_type = "On Net Total",
                                  .account_head = "VAT - TF",
                                  .description = "VAT 16%",
                                  .rate = dec("16"),
                                  .included_in_print_rate = true,
                                  .tax_amount = dec("3.448")}};
  out.payments = {pos::NewInvoicePayment{
      .mode_of_payment = "Cash", .payment_type = "Cash", .amount = dec("25"), .tendered = dec("30")}};
  return out;
}

pos::NewOutboxEvent sale_event(const pos::NewSalesInvoice& invoice) {
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("local_id", invoice.local_id);
  payload.set("offline_number", invoice.offline_number);
  payload.set("grand_total", "25.000");
  return pos::NewOutboxEvent{.label = "Invoice " + invoice.offline_number,
                             .depends_on_event_id = std::nullopt,
                             .aggregate_type = "Sales Invoice",
                             .operation = "submit",
                             .aggregate_local_id = invoice.local_id,
                             .payload = std::move(payload)};
}

// 1,000 sales, each with its event in its own immediate transaction, on a
// fresh database file; the median time of one sale is reported.
void SalesStoreOneTransactionPerSale(benchmark::State& state) {
  std::vector<pos::NewSalesInvoice> sales;
  std::vector<pos::NewOutboxEvent> events;
  for (int n = 0; n < kSales; ++n) {
    sales.push_back(sale(n));
    events.push_back(sale_event(sales.back()));
  }
  std::vector<double> per_sale_us;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<pos::testing::TempDir> dir(std::in_place);
    std::optional<pos::Connection> connection(bench::open_core_database(*dir / "bench.db"));
    state.ResumeTiming();
    for (int n = 0; n < kSales; ++n) {
      const auto start = std::chrono::steady_clock::now();
      pos::Transaction transaction(*connection, pos::TransactionKind::immediate);
      const auto now = std::chrono::system_clock::now();
      if (!pos::insert_sales_invoice(*connection, sales[n], now) ||
          !pos::insert_outbox_event(*connection, events[n], now)) {
        state.SkipWithError("storing a sale failed");
        return;
      }
      transaction.commit();
      per_sale_us.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.PauseTiming();
    connection.reset();
    dir.reset();
    state.ResumeTiming();
  }
  std::ranges::nth_element(per_sale_us, per_sale_us.begin() + static_cast<std::ptrdiff_t>(per_sale_us.size() / 2));
  state.counters["median_us_per_sale"] = per_sale_us[per_sale_us.size() / 2];
  state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(SalesStoreOneTransactionPerSale)->Unit(benchmark::kMillisecond);

}  // namespace
