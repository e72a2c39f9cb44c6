// Recording a settled sale as the till does at the end of a bill: ten lines
// of the café catalogue under two taxes, paid by card and cash with change,
// stored with its rows, its outbox event and its audit event in one immediate
// transaction, 5,000 times on a WAL database file. The order-write floor on a
// file of its own, after each sale in the same run, gives the floor.
// Pricing reads the stock the unsent sales took, so the run is made twice:
// with the sync keeping up (all but the last 20 sales accepted by the back
// office, marked outside the timed part) and with nothing ever pushed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/commit_pages.hpp"
#include "bench/timed_floor.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/service/sale_record.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono;

constexpr int kSales = 5000;
constexpr std::size_t kCartLines = 10;

pos::CartLineInput line(const char* item, const char* qty, const char* uom = "") {
  pos::CartLineInput out;
  out.item_code = item;
  out.qty = qty;
  out.uom = uom;
  return out;
}

// Items taxed at the full VAT, the reduced one and neither, in several units;
// the rice sack takes the bill over the 4% bill discount.
pos::CartInput ten_line_cart() {
  return pos::CartInput{.lines = {line("TEA", "2"), line("TEA", "1", "Box"), line("MINT", "2"), line("CAKE", "1"),
                                  line("CAKE", "2", "Slice"), line("RICE", "1.5", "Kg"), line("RICE", "1", "Sack"),
                                  line("CUP", "2"), line("MINT", "1"), line("TEA", "3")},
                        .discount = {},
                        .tax_template = {}};
}

// Sales the sync has not pushed yet while it keeps up.
constexpr std::size_t kQueuedWhileSyncing = 20;

const pos::Instant kOpened = sys_days{2026y / 12 / 27} + 7h;

// A seeded till and the sale it records.
struct SaleTill {
  SaleTill() {
    pos::testing::seed_sale_till(db);
    bootstrap = pos::testing::cache_sale_profile(db, {.taxes = pos::testing::kSaleCatalogueTaxes}, kOpened);
    pos::testing::open_sale_shift(db, bootstrap, "amal", pos::testing::dec("100"), kOpened);
    request.acting_user = "amal";
    request.input.cart = ten_line_cart();
  }

  // Pays the sale and records it once; false, with the state skipped, unless
  // it is what the runs claim to time: ten lines or more (free items come on
  // top), the two tax rows, two payments and change.
  bool ready(benchmark::State& state) {
    {
      pos::ApprovalContext approvals;
      const auto priced = pos::price_cart(db, bootstrap, request.input.cart, "2026-12-27", {}, approvals);
      if (!priced || priced->first_error) {
        state.SkipWithError(priced ? priced->first_error->c_str() : priced.error().message.c_str());
        return false;
      }
      // 100.00 by card, the rest in cash rounded up to the next 10 for change.
      const std::int64_t total = pos::to_minor_units(priced->taxes.rounded_total, 2).value();
      const std::int64_t cash = (total - 10'000 + 1'000) / 1'000 * 1'000;
      request.input.payments = {{.mode_of_payment = "Card", .amount = "100"},
                                {.mode_of_payment = "Cash", .amount = fmt::format("{}", cash / 100)}};
    }
    const auto sale = pos::record_sale(db, clock, request);
    if (!sale) {
      state.SkipWithError(sale.error().message.c_str());
      return false;
    }
    const auto& view = sale->invoice;
    const auto [taxes] = *db.query_row<std::int64_t>(
        "SELECT COUNT(*) FROM sales_invoice_tax WHERE invoice_local_id = ?1", view.summary.local_id);
    if (view.lines.size() < kCartLines || taxes != 2 || view.payments.size() != 2 || view.change_amount == "0.00") {
      state.SkipWithError("the sale did not record as planned");
      return false;
    }
    return true;
  }

  // The migrations' log lines are off before the database opens.
  const pos::testing::TempDir dir = [] {
    spdlog::set_level(spdlog::level::off);
    return pos::testing::TempDir();
  }();
  pos::Connection db = pos::testing::open_core_database(dir / "till.db", kOpened);
  pos::Bootstrap bootstrap;
  pos::testing::FakeClock clock{kOpened, std::nullopt};
  pos::SaleRequest request;
};

void RecordSettledSale(benchmark::State& state, bool sync_keeps_up) {
  SaleTill till;
  if (!till.ready(state)) return;
  pos::Connection& db = till.db;
  pos::testing::FakeClock& clock = till.clock;
  const pos::SaleRequest& request = till.request;

  restaurant::bench::TimedFloor floor;
  std::vector<Steady::duration> sales;
  sales.reserve(kSales);
  std::deque<std::string> queued;
  for (auto _ : state) {
    clock.advance(milliseconds(250));
    const auto start = Steady::now();
    auto sale = pos::record_sale(db, clock, request);
    sales.push_back(Steady::now() - start);
    if (!sale) {
      state.SkipWithError(sale.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(sale);
    if (sync_keeps_up) {
      queued.push_back(sale->invoice.summary.local_id);
      if (queued.size() > kQueuedWhileSyncing) {
        db.execute("UPDATE sales_invoice SET sync_state = 'synced' WHERE local_id = ?1", queued.front());
        queued.pop_front();
      }
    }

    floor.write();
  }
  const auto [outbox] = *db.query_row<std::int64_t>(
      "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND state = 'pending'");
  if (outbox != static_cast<std::int64_t>(state.iterations()) + 1) state.SkipWithError("a sale's event is missing");
  floor.report(state, "record_sale", std::move(sales));
}
BENCHMARK_CAPTURE(RecordSettledSale, sync_keeps_up, true)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kSales)
    ->UseRealTime();
BENCHMARK_CAPTURE(RecordSettledSale, never_pushed, false)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kSales)
    ->UseRealTime();

// The WAL frames a sale writes, per sale and per b-tree, over 150 sales after
// 1,000 never pushed. The WAL hook that counts them takes the place of
// SQLite's automatic checkpoint, so nothing here is timed.
void RecordSettledSalePages(benchmark::State& state) {
  SaleTill till;
  if (!till.ready(state)) return;
  const auto sell = [&] {
    till.clock.advance(milliseconds(250));
    if (!pos::record_sale(till.db, till.clock, till.request)) throw std::runtime_error("a sale failed");
  };
  for (int i = 0; i < 1000; ++i) sell();
  constexpr int kCounted = 150;
  restaurant::bench::PageTally tally;
  for (auto _ : state) {
    const restaurant::bench::CommitPages pages(till.db.handle());
    for (int i = 0; i < kCounted; ++i) sell();
    pages.add_to(tally);
  }
  state.counters["frames"] = static_cast<double>(tally.frames) / kCounted;
  state.counters["commits"] = static_cast<double>(tally.commits) / kCounted;
  for (const auto& [tree, frames] : tally.by_tree) state.counters[tree] = static_cast<double>(frames) / kCounted;
}
BENCHMARK(RecordSettledSalePages)->Iterations(1);

}  // namespace
