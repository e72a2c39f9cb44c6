/*
 * Times adding an expense through the event queue on a real database file, alternating with a
 * minimal write for comparison. A registered till with expenses enabled and a stored category come
 * first, because the expense input refers to them. Each pass then opens a transaction, adds the
 * expense, commits, and makes the bare write, and the two sets of samples are reported separately.
 */
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/bare_sqlite.hpp"
#include "bench/latency.hpp"
#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/expenses/expense_flows.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/registered_till.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kAdds = 2'000;

// Recording one cash expense (its paid-out, a shift opened by the first, the
// "POS Expense" event and the audit row) in one transaction on a WAL till
// file, beside a single-row INSERT on the same file in the same run.
void ExpenseAddBesideBareWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const pos::testing::TempDir dir;
  const auto now = std::chrono::system_clock::now();
  pos::Connection db = pos::testing::open_core_database(dir / "app.db", now);
  pos::testing::register_till(db, pos::testing::profile_text(R"("expenses":{"enabled":true})"), now);
  db.execute("UPDATE device_profile SET offline_prefix = 'T1-' WHERE id = 1");
  const pos::CoreExpenseHost host;
  // The category has to be stored before the loop, as the input's one line names "GAS".
  if (!host.store_master(db, "expense_category", *pos::parse_json(R"({"name":"GAS","id":"GAS"})"), now)) {
    throw std::runtime_error("storing the category failed");
  }
  const pos::Registry registry = pos::core_sync_registry(std::make_shared<pos::CoreExpenseHost>());
  pos::bench::BareSqlite bare((dir / "app.db").string(), "PRAGMA synchronous = NORMAL");

  pos::ExpenseInput input;
  input.mode_of_payment = "Cash";
  input.lines = {{"GAS", std::nullopt, "12.5"}};
  std::vector<Steady::duration> adds;
  std::vector<Steady::duration> writes;
  std::int64_t value = 0;
  for (auto _ : state) {
    for (int i = 0; i < kAdds; ++i) {
      // The clock starts before the transaction and stops after the commit, so taking the write
      // lock and committing both count as part of an add.
      const auto start = Steady::now();
      pos::Transaction transaction(db, pos::TransactionKind::immediate);
      pos::EventQueue queue{
          .connection = db, .registry = registry, .queued = 0, .now = std::chrono::system_clock::now()};
      pos::ExpenseWriter writer{
          .queue = queue, .host = host, .acting_user = "bench", .approver = std::nullopt, .site_host = ""};
      const auto added = pos::add_expense(writer, input);
      if (!added) {
        state.SkipWithError(added.error().message.c_str());
        // Leaving here skips the commit, so the failed add is not kept.
        return;
      }
      transaction.commit();
      adds.push_back(Steady::now() - start);

      const auto write_start = Steady::now();
      // The bare write uses a second connection to the same file. SQLite allows one writer at a
      // time, so it has to come after the commit has released the lock.
      if (!bare.write(++value)) {
        state.SkipWithError("bare write failed");
        return;
      }
      writes.push_back(Steady::now() - write_start);
    }
  }
  pos::bench::report_latency(state, "expense_add", adds);
  pos::bench::report_latency(state, "bare_insert", writes);
}
// One iteration is enough, since the inner loop already collects 2,000 samples of each kind.
BENCHMARK(ExpenseAddBesideBareWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
