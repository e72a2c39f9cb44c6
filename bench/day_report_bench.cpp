/*
 * Times two reports over one large seeded trading day: the running report of a shift and the sales
 * report of its date. The seed writes invoices, orders and void events straight into the tables,
 * untimed, and then each run calls both reports on that connection and checks that they cover the
 * full number of invoices. A batch of bare order writes to a second database file, floor.db,
 * follows in the same run. The samples of both reports are set against those writes at the end.
 */
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/latency.hpp"
#include "bench/order_floor.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/day/day_report.hpp"
#include "restaurant-core/src/day/sales_report.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono;

constexpr int kInvoices = 100'000;
constexpr int kVoids = 500;
// Five runs give five samples of each report and 5 * 20 = 100 floor samples.
constexpr int kRuns = 5;
constexpr int kFloorWritesPerRun = 20;
// The SQL in insert_invoice, the void events' times and the shift's opening time spell this date
// out as text. Change them together, or the sales report, asked for kDay alone, no longer matches
// the invoices.
const sys_days kDay = sys_days{year{2026} / 12 / 26};

// Writes one invoice with its lines, taxes and payments. A return points at invoice n - 1, so the
// caller must have made that one a sale. The tax is what is left after the net is rounded down, so
// the two add up to the total: 3000 gives 2586 net and 414 tax.
void insert_invoice(pos::Connection& db, int n, bool is_return, std::int64_t total) {
  const std::string id = fmt::format("inv-{:06}", n);
  // Posting times step a minute per invoice and wrap after a day: invoice 1441 is posted at 00:01
  // again.
  const int minute = n % 1440;
  db.execute(
      "INSERT INTO sales_invoice (local_id, offline_number, is_return, return_against_local_id, pos_profile, "
      "company, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, total_minor, "
      "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
      "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
      "shift_local_id, bill_discount_minor) VALUES (?1, 'T1-' || ?1, ?2, ?3, 'P', 'C', 'Guest', '2026-12-26', ?4, "
      "'JOD', 3, '3', ?5, ?6, ?7, ?5, 0, ?5, ?5, 0, '[]', 'bench', 'pending', ?1, 'x', 'S1', 0)",
      id, is_return, is_return ? std::optional<std::string>(fmt::format("inv-{:06}", n - 1)) : std::nullopt,
      fmt::format("{:02}:{:02}:00", minute / 60, minute % 60), total, total * 100 / 116, total - total * 100 / 116);
  // Item codes run on from invoice to invoice and wrap at 400: invoice 133 gets 400, 401 and 402,
  // which become ITM-000, ITM-001 and ITM-002.
  for (int line = 1; line <= 3; ++line) {
    db.execute(
        "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, qty, uom, "
        "conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, net_amount_minor, "
        "tax_amount_minor, tax_rate) VALUES (?1, ?2, ?3, 'Item', ?4, 'Nos', '1', ?5, '10', ?6, ?7, ?7, 0, '16')",
        id, line, fmt::format("ITM-{:03}", (n * 3 + line) % 400), is_return ? "-1" : "1", total / 3 + 100, total / 3,
        is_return ? -(total / 3) : total / 3);
  }
  for (int tax = 0; tax < 2; ++tax) {
    db.execute(
        "INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, description, rate, "
        "included_in_print_rate, tax_amount_minor) VALUES (?1, ?2, 'On Net Total', 'VAT', ?3, '8', 0, ?4)",
        id, tax, tax == 0 ? "VAT 8%" : "City tax 8%", total / 20);
  }
  // The two tests are independent, so invoice 30 is paid partly by Talabat Pay and partly by Card.
  // The mode's name must match service_provider_mode in the profile that seed caches.
  const bool provider = n % 10 == 0;
  const bool split = n % 3 == 0;
  db.execute(
      "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
      "tendered_minor) VALUES (?1, 0, ?2, 'x', ?3, 0)",
      id, provider ? "Talabat Pay" : "Cash", split ? total / 2 : total);
  // The second part is the remainder, not another half, so the two payments add up to the total
  // whatever its parity.
  if (split) {
    db.execute(
        "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
        "tendered_minor) VALUES (?1, 1, 'Card', 'x', ?2, 0)",
        id, total - total / 2);
  }
}

// A shift of kInvoices bills, each of its own order (every tenth through a
// provider), 1% returns that carry no order link of their own, and kVoids
// void events, on a WAL file.
void seed(pos::Connection& db) {
  restaurant::testing::cache_outlet_profile(
      db, restaurant::testing::outlet_profile_json(
              "Main Street POS", 3,
              R"("payment_methods":[{"mode_of_payment":"Cash","type":"Cash","default":1},)"
              R"({"mode_of_payment":"Card","type":"Bank"}],"restaurant":{"service_provider_mode":"Talabat Pay"})"));
  restaurant::testing::put_master(db, "service_provider", "Talabat", R"({"name":"Talabat","commission_percent":"15"})");
  // One transaction spans all the rows, so the inserts share a single commit.
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  for (int n = 0; n < kInvoices; ++n) {
    // Returns are 99, 199 and so on, so the invoice before a return is a sale.
    const bool is_return = n % 100 == 99;
    const std::int64_t total = 3000 + (n % 50) * 116;
    // A return negates the total of the sale before it: invoice 99 gets -(3000 + 48 * 116) =
    // -8568, against 8568 on invoice 98.
    insert_invoice(db, n, is_return, is_return ? -(3000 + ((n - 1) % 50) * 116) : total);
    if (is_return) continue;
    restaurant::OrderState order;
    order.local_id = restaurant::bench::bench_order_id(n);
    order.status = "paid";
    order.source = "pos";
    order.order_type = n % 10 == 0 ? "delivery" : "dine_in";
    // The same one in ten that insert_invoice pays by Talabat Pay; keep the two tests in step.
    if (n % 10 == 0) order.source_platform = "Talabat";
    if (!restaurant::save_order_state(db, order, kDay)) throw std::runtime_error("storing an order failed");
    db.execute(
        "INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, lines_json, created_at) "
        "VALUES (?1, ?2, '[]', 'x')",
        fmt::format("inv-{:06}", n), order.local_id);
  }
  // Voids fall a minute apart from 08:00, the last of the 500 at 16:19. More than 960 would run
  // past 23:59 into hours that do not exist.
  for (int v = 0; v < kVoids; ++v) {
    db.execute(
        "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, created_at) "
        "VALUES ('order_voided', 'order', ?1, ?2, ?3)",
        restaurant::bench::bench_order_id(v), R"({"lines":1,"qty":"1","amount":"2.500","approved_by":"mgr"})",
        fmt::format("2026-12-26T{:02}:{:02}:00.000Z", 8 + v / 60, v % 60));
  }
  transaction.commit();
}

// The shift's running report over 100,000 invoices and the sales report of
// their business date, beside the floor's writes on the same file in the
// same run.
void DayReportOf100000Invoices(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  // Declared before the databases, so the directory outlives the connections to the files in it.
  const pos::testing::TempDir dir;
  pos::Connection db = restaurant::testing::open_restaurant_database(dir / "app.db", kDay);
  db.execute_batch("PRAGMA foreign_keys = OFF");  // the bills name a shift and sales the seed leaves out
  seed(db);
  restaurant::bench::OrderFloor floor(dir / "floor.db");
  const restaurant::testing::FixedClock clock(kDay + 23h);
  // S1 is the shift id that insert_invoice writes on each invoice.
  const pos::ShiftSummaryView shift{.local_id = "S1", .shift_number = "1", .opened_at = "2026-12-26T00:00:00Z"};
  const restaurant::SalesReportRequest sales_request{.device_name = "Front",
                                                     .device_short = "T1",
                                                     .clock = &clock,
                                                     .date_from = year_month_day{kDay},
                                                     .date_to = year_month_day{kDay}};
  std::vector<Steady::duration> reports;
  std::vector<Steady::duration> sales_reports;
  std::vector<Steady::duration> floors;
  // Counts on across the runs, so each floor write has a number of its own.
  int write = 0;
  // The library's own time for an iteration takes in the checks and the floor writes too; the
  // samples taken by hand hold the report calls alone.
  for (auto _ : state) {
    const auto start = Steady::now();
    const auto report = restaurant::day_report_task(db, shift, {.name = "Front", .short_name = "T1"}, clock);
    reports.push_back(Steady::now() - start);
    // The bill list must hold returns as well as sales. A failed or short report ends the
    // benchmark before any counters are reported.
    if (!report || report->bill_list.size() != static_cast<std::size_t>(kInvoices)) {
      state.SkipWithError(report ? "the report missed invoices" : report.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(report);
    const auto sales_start = Steady::now();
    const auto sales = restaurant::sales_report_job(db, sales_request);
    sales_reports.push_back(Steady::now() - sales_start);
    // Sales and refunds are counted apart here: the seed's 99,000 and 1,000 must add up to
    // kInvoices.
    if (!sales || sales->report.total.bills + sales->report.total.refunds_count != kInvoices) {
      state.SkipWithError(sales ? "the sales report missed invoices" : sales.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(sales);
    for (int i = 0; i < kFloorWritesPerRun; ++i) {
      const auto write_start = Steady::now();
      floor.write(write++);
      floors.push_back(Steady::now() - write_start);
    }
  }
  // Both reports are measured against the same floor samples, so only the last call may move them
  // away.
  restaurant::bench::report_against_floor(state, "day_report", std::move(reports), floors);
  restaurant::bench::report_against_floor(state, "sales_report", std::move(sales_reports), std::move(floors));
}
BENCHMARK(DayReportOf100000Invoices)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
