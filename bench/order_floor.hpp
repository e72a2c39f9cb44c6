#pragma once

// The floor a write of the till is measured against, statement for statement
// the bare C program kept beside the benchmarks: per transaction an
// INSERT OR REPLACE of a 2 KB order row over 500 rows and an outbox insert
// of a 2 KB payload, on a file of its own with WAL, synchronous NORMAL and
// SQLite's automatic checkpoint, prepared statements reused. A benchmark
// times it in the same run as what it measures and reports the ratios.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "bench/latency.hpp"

namespace restaurant::bench {

// Order local ids as the tills make them.
inline std::string bench_order_id(int order) { return fmt::format("0190b7e2-4a1c-7c3e-9f00-{:012}", order); }

class OrderFloor {
 public:
  // Starts `file` afresh: it and its -wal and -shm are removed first.
  explicit OrderFloor(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file.string() + suffix).c_str());
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("floor: open failed");
    sqlite3_exec(db_,
                 "PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;PRAGMA foreign_keys=ON;"
                 "CREATE TABLE rest_order(local_id TEXT PRIMARY KEY,status TEXT,state_json TEXT,updated_at TEXT);"
                 "CREATE TABLE sync_outbox(event_id TEXT PRIMARY KEY,aggregate_id TEXT,payload_json TEXT,"
                 "payload_hash TEXT,seq INTEGER,state TEXT);"
                 "CREATE INDEX ix_o ON sync_outbox(state,seq);",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO rest_order VALUES(?1,'open',?2,'2026-12-21T00:00:00.000Z')", -1,
                       &order_, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO sync_outbox VALUES(?1,?2,?3,'h',?4,'pending')", -1, &outbox_, nullptr);
  }
  OrderFloor(const OrderFloor&) = delete;
  OrderFloor& operator=(const OrderFloor&) = delete;
  ~OrderFloor() {
    sqlite3_finalize(order_);
    sqlite3_finalize(outbox_);
    sqlite3_close(db_);
  }

  // Write number `i`.
  void write(int i) {
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::snprintf(id_, sizeof id_, "order-%d", i % 500);
    std::snprintf(event_, sizeof event_, "ev-%d", i);
    sqlite3_bind_text(order_, 1, id_, -1, SQLITE_STATIC);
    sqlite3_bind_text(order_, 2, payload_.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(order_);
    sqlite3_reset(order_);
    sqlite3_bind_text(outbox_, 1, event_, -1, SQLITE_STATIC);
    sqlite3_bind_text(outbox_, 2, id_, -1, SQLITE_STATIC);
    sqlite3_bind_text(outbox_, 3, payload_.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(outbox_, 4, i);
    sqlite3_step(outbox_);
    sqlite3_reset(outbox_);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* order_ = nullptr;
  sqlite3_stmt* outbox_ = nullptr;
  const std::string payload_ = std::string(2047, 'x');
  char id_[64] = {};
  char event_[64] = {};
};

using FloorClock = std::chrono::steady_clock;

// `writes` floor writes on `file`, each timed.
inline std::vector<FloorClock::duration> time_floor(const std::filesystem::path& file, int writes) {
  OrderFloor floor(file);
  std::vector<FloorClock::duration> samples;
  samples.reserve(static_cast<std::size_t>(writes));
  for (int i = 0; i < writes; ++i) {
    const auto start = FloorClock::now();
    floor.write(i);
    samples.push_back(FloorClock::now() - start);
  }
  return samples;
}

// Reports `samples` under `prefix` as latencies, the floor's as "floor", and
// "{prefix}_p50_ratio" and "{prefix}_p99_ratio" to the floor's.
inline void report_against_floor(benchmark::State& state, const std::string& prefix,
                                 std::vector<FloorClock::duration> samples, std::vector<FloorClock::duration> floor) {
  pos::bench::report_latency(state, prefix, std::move(samples), pos::bench::Tail::with);
  pos::bench::report_latency(state, "floor", std::move(floor), pos::bench::Tail::with);
  for (const char* percentile : {"p50", "p99"}) {
    const double of_floor = state.counters[fmt::format("floor_{}_us", percentile)];
    if (of_floor > 0) {
      state.counters[fmt::format("{}_{}_ratio", prefix, percentile)] =
          state.counters[fmt::format("{}_{}_us", prefix, percentile)] / of_floor;
    }
  }
}

}  // namespace restaurant::bench
