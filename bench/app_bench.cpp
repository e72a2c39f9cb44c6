/*
 * Times an empty db_task on an open app beside a one-row SQLite write, taking turns so both meet
 * the same load on the machine. The two work on separate database files in one scratch folder, so
 * neither waits for the other's lock.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/bare_sqlite.hpp"
#include "bench/bench_app.hpp"
#include "bench/latency.hpp"
#include "pos-core/src/app.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kRoundTrips = 20'000;

void EmptyDbTaskBesideBareWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  const pos::testing::TempDir dir;
  const auto app = pos::bench::open_bench_app(dir);
  pos::bench::BareSqlite bare((dir / "bare.db").string(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
  std::vector<Steady::duration> tasks;
  std::vector<Steady::duration> writes;
  for (auto _ : state) {
    // Each iteration drops the samples of the one before, so the reported latencies come from the
    // last 20,000 round trips, while the item count covers all iterations.
    tasks.clear();
    writes.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
      const auto start = Steady::now();
      const auto result = app->db_task([](pos::Connection&) { return 0; });
      // One reading ends the task's span and starts the write's, so no time falls between them.
      const auto between = Steady::now();
      const bool written = bare.write(i);
      const auto end = Steady::now();
      if (!result || !written) state.SkipWithError("round trip failed");
      tasks.push_back(between - start);
      writes.push_back(end - between);
    }
  }
  pos::bench::report_latency(state, "db_task", std::move(tasks));
  pos::bench::report_latency(state, "sqlite_write", std::move(writes));
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(EmptyDbTaskBesideBareWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
