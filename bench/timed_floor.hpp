#pragma once

// The order-write floor on a database file of its own, each write timed, and
// a benchmark's figures given as ratios to it from the same run.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/latency.hpp"
#include "bench/order_floor.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant::bench {

class TimedFloor {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TimedFloor(pos::Instant opened)
      : db_(restaurant::testing::open_restaurant_database(dir_ / "floor.db", opened)), floor_(db_) {}

  void write() {
    const auto start = Clock::now();
    floor_.write(static_cast<int>(writes_ % 1000), writes_);
    samples_.push_back(Clock::now() - start);
    ++writes_;
  }

  // The figures of `name` and the floor's, and the p50 and p99 of `name` as
  // ratios to the floor's.
  void report(benchmark::State& state, const std::string& name, std::vector<Clock::duration> samples) const {
    pos::bench::report_latency(state, name, std::move(samples));
    pos::bench::report_latency(state, "floor", samples_);
    for (const char* at : {"_p50", "_p99"}) {
      state.counters[name + at + "_x_floor"] =
          state.counters[name + at + "_us"] / state.counters[std::string("floor") + at + "_us"];
    }
  }

 private:
  pos::testing::TempDir dir_;
  pos::Connection db_;
  OrderFloor floor_;
  std::int64_t writes_ = 0;
  std::vector<Clock::duration> samples_;
};

}  // namespace restaurant::bench
