/*
 * Measures pos::close_shift on a till with one large open shift, with plain inserts as a
 * yardstick. Every run needs a newly seeded till, because the close uses up the open shift. A run
 * registers the till, seeds it, lets go of that connection, and then opens the application and a
 * bare SQLite connection on the same file. Both kinds of sample are taken with the code's own
 * clock and reported separately.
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

#include "bench/bare_sqlite.hpp"
#include "bench/bench_app.hpp"
#include "bench/latency.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/service/shift_close.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/registered_till.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kInvoices = 2'000;
constexpr int kRuns = 10;
// Ten runs give 10 close samples and 200 insert samples.
constexpr int kBareWritesPerRun = 20;

// Opens a shift with a float of 100 and records its 2,000 cash sales of
// 25.000 JOD in one transaction.
void seed_shift(pos::Connection& db) {
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  const auto now = std::chrono::system_clock::now();
  // Both lookups need a till that is already registered, so register_till has to run before this
  // function.
  const auto device = pos::require_registered_device(db);
  const auto bootstrap = pos::Bootstrap::load_required(db);
  if (!device || !bootstrap) throw std::runtime_error("the till is not set up");
  const auto shift = pos::insert_shift(db, *device, *bootstrap, "bench", pos::testing::dec("100"), false, now);
  if (!shift) throw std::runtime_error(shift.error().message);
  for (int n = 0; n < kInvoices; ++n) {
    pos::NewSalesInvoice sale = pos::testing::taxed_sale(fmt::format("inv-{}", n), fmt::format("T1-{:06}", n));
    // Ties the sale to the shift opened above; the benchmark later expects the close to count all
    // kInvoices of them.
    sale.shift_local_id = shift->local_id;
    if (!pos::insert_sales_invoice(db, sale, now)) throw std::runtime_error("storing a sale failed");
  }
  transaction.commit();
}

// Closing a shift of 2,000 invoices on a fresh till file, once per run,
// beside single-row INSERTs on the same file in the same run.
void CloseShiftOf2000InvoicesBesideBareWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  // The float of 100 plus 2,000 sales of 25 makes 50,100, so the counted cash matches what the
  // drawer should hold. Changing kInvoices or the float means changing this amount too.
  const std::vector<pos::CountedAmount> counted = {{.mode_of_payment = "Cash", .amount = "50100"}};
  std::vector<Steady::duration> closes;
  std::vector<Steady::duration> writes;
  std::int64_t value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Declared before the application and the bare connection, so it is destroyed after them and
    // the folder outlives its users.
    const pos::testing::TempDir dir;
    {
      // The inner block closes the seeding connection before the application opens the file.
      pos::Connection db = pos::testing::open_core_database(dir / "app.db", std::chrono::system_clock::now());
      pos::testing::register_till(db, pos::testing::profile_text(), std::chrono::system_clock::now());
      seed_shift(db);
    }
    const auto app = pos::bench::open_bench_app(dir);
    // SQLite keeps the synchronous setting per connection, so this one has to be given its own.
    pos::bench::BareSqlite bare((dir / "app.db").string(), "PRAGMA synchronous = NORMAL");
    state.ResumeTiming();

    const auto start = Steady::now();
    const auto closed = pos::close_shift(*app, counted, std::nullopt, std::string("bench"));
    closes.push_back(Steady::now() - start);
    if (!closed || closed->sales_count != kInvoices) {
      state.SkipWithError(closed ? "the close missed invoices" : closed.error().message.c_str());
      return;
    }
    // These inserts also count in the iteration time the benchmark prints; the close alone is in
    // the "close" figures. The value keeps rising across runs: 1 to 20 in the first, 21 to 40 in
    // the second.
    for (int i = 0; i < kBareWritesPerRun; ++i) {
      const auto write_start = Steady::now();
      if (!bare.write(++value)) {
        state.SkipWithError("bare write failed");
        return;
      }
      writes.push_back(Steady::now() - write_start);
    }
  }
  pos::bench::report_latency(state, "close", closes);
  pos::bench::report_latency(state, "bare_insert", writes);
}
// The fixed count stops the library from choosing its own, which would repeat the costly untimed
// seeding.
BENCHMARK(CloseShiftOf2000InvoicesBesideBareWrite)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
