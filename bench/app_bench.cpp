#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "bench/bench_app.hpp"
#include "bench/latency.hpp"
#include "pos-core/src/app.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kRoundTrips = 20'000;

// One row written on a plain connection with the same journal settings, for
// scale: what a job costs beside what any write costs.
class BareSqlite {
 public:
  explicit BareSqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE t (v INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO t (v) VALUES (?1)", -1, &insert_, nullptr);
  }
  ~BareSqlite() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  bool write(std::int64_t value) {
    sqlite3_bind_int64(insert_, 1, value);
    const bool done = sqlite3_step(insert_) == SQLITE_DONE;
    sqlite3_reset(insert_);
    return done;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

void EmptyDbTaskBesideBareWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  const pos::testing::TempDir dir;
  const auto app = pos::bench::open_bench_app(dir);
  BareSqlite bare((dir / "bare.db").string());
  std::vector<Steady::duration> tasks;
  std::vector<Steady::duration> writes;
  for (auto _ : state) {
    tasks.clear();
    writes.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
      const auto start = Steady::now();
      const auto result = app->db_task([](pos::Connection&) { return 0; });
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
