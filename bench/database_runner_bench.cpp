// The job runner under load: sixteen callers loop on short writes without
// pause, one of them now and then running a long transaction. What a caller
// waits for its turn is set beside the longest job that held the connection;
// a bare SQLite write on the same table is the floor.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "bench/latency.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCallers = 16;
constexpr auto kRunFor = std::chrono::seconds(2);
// Caller 0 runs a long job after this many short ones, a sync batch's size.
constexpr int kLongJobEvery = 500;
constexpr int kLongJobRows = 2'000;

constexpr const char* kInsert = "INSERT INTO runner_bench (caller, body) VALUES (?1, ?2)";

// A database file with the core schema (WAL, synchronous NORMAL) and the table
// every benchmark here writes.
struct BenchConnection {
  pos::testing::TempDir dir;
  pos::Connection connection = [this] {
    spdlog::set_level(spdlog::level::off);  // the migrations' log lines
    auto opened = pos::testing::open_core_database(dir / "bench.db", std::chrono::system_clock::now());
    opened.execute_batch(
        "CREATE TABLE runner_bench (id INTEGER PRIMARY KEY, caller INTEGER NOT NULL, body TEXT NOT NULL)");
    return opened;
  }();
};

std::int64_t micros(Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); }

struct CallerLog {
  std::vector<Clock::duration> waits;
  Clock::duration longest_job{};
  std::int64_t failures = 0;
};

void RunnerSixteenCallers(benchmark::State& state) {
  for (auto _ : state) {
    BenchConnection bench;
    pos::Database db(std::move(bench.connection));
    std::vector<CallerLog> logs(kCallers);
    std::latch start(kCallers + 1);
    Clock::time_point deadline;
    {
      std::vector<std::jthread> callers;
      for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
          CallerLog& log = logs[caller];
          log.waits.reserve(1 << 16);
          start.arrive_and_wait();
          for (int n = 1; Clock::now() < deadline; ++n) {
            const bool long_job = caller == 0 && n % kLongJobEvery == 0;
            const auto asked = Clock::now();
            const auto done = db.run([&](pos::Connection& c) {
              const auto began = Clock::now();
              log.waits.push_back(began - asked);
              if (long_job) {
                pos::Transaction tx(c, pos::TransactionKind::immediate);
                for (int row = 0; row < kLongJobRows; ++row) c.execute(kInsert, caller, "batch row");
                tx.commit();
              } else {
                c.execute(kInsert, caller, "till command");
              }
              log.longest_job = std::max(log.longest_job, Clock::now() - began);
            });
            if (!done) ++log.failures;
          }
        });
      }
      deadline = Clock::now() + kRunFor;
      start.arrive_and_wait();
    }

    std::vector<Clock::duration> waits;
    Clock::duration longest_job{};
    std::int64_t failures = 0;
    auto fewest = static_cast<std::int64_t>(logs.front().waits.size());
    auto most = fewest;
    for (const auto& log : logs) {
      waits.insert(waits.end(), log.waits.begin(), log.waits.end());
      longest_job = std::max(longest_job, log.longest_job);
      failures += log.failures;
      fewest = std::min(fewest, static_cast<std::int64_t>(log.waits.size()));
      most = std::max(most, static_cast<std::int64_t>(log.waits.size()));
    }
    if (failures > 0) state.SkipWithError("a job failed");
    state.counters["jobs"] = static_cast<double>(waits.size());
    state.counters["jobs_per_s"] = static_cast<double>(waits.size()) / std::chrono::duration<double>(kRunFor).count();
    state.counters["fewest_jobs_of_a_caller"] = static_cast<double>(fewest);
    state.counters["most_jobs_of_a_caller"] = static_cast<double>(most);
    state.counters["longest_job_us"] = static_cast<double>(micros(longest_job));
    pos::bench::report_latency(state, "wait", std::move(waits), pos::bench::Tail::with);
  }
}
BENCHMARK(RunnerSixteenCallers)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One caller alone: what taking and handing back a turn adds to a write.
void RunnerOneCaller(benchmark::State& state) {
  BenchConnection bench;
  pos::Database db(std::move(bench.connection));
  for (auto _ : state) {
    if (!db.run([](pos::Connection& c) { c.execute(kInsert, 0, "till command"); })) {
      state.SkipWithError("insert failed");
      break;
    }
  }
}
BENCHMARK(RunnerOneCaller);

// One caller, a job that does nothing: the turn's own cost.
void RunnerOneCallerEmptyJob(benchmark::State& state) {
  BenchConnection bench;
  pos::Database db(std::move(bench.connection));
  for (auto _ : state) benchmark::DoNotOptimize(db.run([](pos::Connection&) { return 1; }));
}
BENCHMARK(RunnerOneCallerEmptyJob);

// The same INSERT straight through the SQLite API, no runner and no wrapper.
void BareSqliteWrite(benchmark::State& state) {
  BenchConnection bench;
  sqlite3* handle = bench.connection.handle();
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(handle, kInsert, -1, &insert, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(handle));
    return;
  }
  std::vector<Clock::duration> writes;
  writes.reserve(1 << 20);
  for (auto _ : state) {
    const auto began = Clock::now();
    sqlite3_bind_int64(insert, 1, 0);
    sqlite3_bind_text(insert, 2, "till command", -1, SQLITE_STATIC);
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    writes.push_back(Clock::now() - began);
    if (rc != SQLITE_DONE) {
      state.SkipWithError(sqlite3_errmsg(handle));
      break;
    }
  }
  sqlite3_finalize(insert);
  pos::bench::report_latency(state, "write", std::move(writes), pos::bench::Tail::with);
}
BENCHMARK(BareSqliteWrite);

}  // namespace
