/*
 * Fills a hub database with 100,000 invoices, then times a customer search and the view of one
 * invoice, each round beside a plain write on another file. The profile is cached and the rows are
 * committed before the timing starts. The latencies have to be reported before the ratios, which
 * are worked out from the counters.
 */
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/bare_sqlite.hpp"
#include "bench/latency.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/branch/branch_invoice_query.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/service/branch_invoice_view.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInvoices = 100'000;
constexpr int kLines = 30;
constexpr int kSamples = 200;

// A terminal's sale of `lines` lines, one batch each, as it pushed it.
std::string pushed_sale(int n, int lines) {
  std::string items;
  for (int line = 1; line <= lines; ++line) {
    if (!items.empty()) items += ',';
    items += fmt::format(
        R"({{"line_no":{},"item_code":"ITEM-{}","item_name":"Item {}","qty":"2","uom":"Nos","price_list_rate":"1.250",)"
        R"("rate":"1.250","amount":"2.500","discount_percentage":"0","batch_no":"B{}"}})",
        line, line % 7, line % 7, line % 3);
  }
  return fmt::format(
      R"({{"local_id":"inv-{0}","offline_number":"T2-{0:06}","items":[{1}],)"
      R"("payments":[{{"mode_of_payment":"Cash","amount":"75"}}],"client_totals":{{"grand_total":"75"}}}})",
      n, items);
}

// A hub with 100,000 branch invoices on a file; each search and each view is
// timed beside one bare SQLite write on a file of its own, in the same run.
void BranchInvoicesSearchAndViewBesideBareWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  const pos::testing::TempDir dir;
  const auto now = std::chrono::system_clock::now();
  pos::Connection db = pos::testing::open_core_database(dir / "hub.db", now);
  const std::string profile = pos::testing::profile_text();
  if (!pos::save_profile_cache(db, pos::read_bootstrap_text(profile).value(), pos::parse_json(profile).value(), now)) {
    state.SkipWithError("profile not cached");
    return;
  }
  const std::string small = pushed_sale(0, 2);
  // One transaction holds all the rows; committing each of them by itself would make the setup far
  // slower.
  db.execute_batch("BEGIN");
  for (int n = 0; n < kInvoices; ++n) {
    // Every thousandth row has the customer searched for, 100 in all, and only inv-1 carries the
    // 30-line payload. The creation time moves on one second every 100 rows, so row 6,000 is
    // stamped 10:01:00.
    db.execute(
        "INSERT INTO branch_invoice (local_id, device_id, offline_number, customer_name, currency, grand_total, "
        "rounded_total, posting_date, posting_time, sync_state, payload_json, created_at, updated_at) VALUES "
        "(?1, 'term-1', ?2, ?3, 'JOD', '75', '75', '2026-03-07', '10:00:00', 'synced', ?4, ?5, ?5)",
        fmt::format("inv-{}", n), fmt::format("T2-{:06}", n),
        n % 1000 == 0 ? std::string("\u00c9cole du Nord") : fmt::format("Customer {}", n % 5000),
        n == 1 ? pushed_sale(1, kLines) : small, fmt::format("2026-03-07T10:{:02}:{:02}.000Z", n / 6000, n / 100 % 60));
  }
  db.execute_batch("COMMIT");
  pos::bench::BareSqlite bare((dir / "bare.db").string(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");

  std::vector<Clock::duration> searches;
  std::vector<Clock::duration> views;
  std::vector<Clock::duration> writes;
  pos::InvoiceFilter filter;
  // The stored name starts with a capital É, so the search finds it only by ignoring case beyond
  // ASCII.
  filter.query = "\u00e9cole";
  filter.limit = 50;
  int written = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSamples; ++i) {
      const auto began = Clock::now();
      const auto listed = pos::list_branch_invoices(db, filter);
      const auto searched = Clock::now();
      const auto shown = pos::branch_invoice_for_hub(db, "inv-1");
      const auto viewed = Clock::now();
      const bool wrote = bare.write(written++);
      const auto ended = Clock::now();
      // With 100 matching rows, a working search fills the page of 50; fewer means that rows were
      // missed. The view is tested twice, once for a failed call and once for an invoice that was
      // not found.
      if (!listed || listed->size() != 50 || !shown || !*shown || !wrote) {
        state.SkipWithError("search, view or write failed");
        return;
      }
      searches.push_back(searched - began);
      views.push_back(viewed - searched);
      writes.push_back(ended - viewed);
    }
  }
  pos::bench::report_latency(state, "search", searches);
  pos::bench::report_latency(state, "view", views);
  pos::bench::report_latency(state, "floor", writes);
  for (const char* name : {"search", "view"}) {
    for (const char* percentile : {"p50", "p99"}) {
      // The counters are looked up by name, as in search_p50_us over floor_p50_us. A changed name
      // would not raise an error: the lookup would add a counter of zero.
      state.counters[fmt::format("{}_{}_ratio", name, percentile)] =
          state.counters[fmt::format("{}_{}_us", name, percentile)] /
          state.counters[fmt::format("floor_{}_us", percentile)];
    }
  }
}
BENCHMARK(BranchInvoicesSearchAndViewBesideBareWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
