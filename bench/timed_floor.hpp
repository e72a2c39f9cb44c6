#pragma once

// The order-write floor on a database file of its own, each write timed, and
// a benchmark's figures given as ratios to it from the same run. A command
// that crosses the network has the round trip it cannot do without timed
// into its floor.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/order_floor.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace restaurant::bench {

class TimedFloor {
 public:
  using Clock = std::chrono::steady_clock;

  TimedFloor() : floor_(dir_ / "floor.db") {}

  void write() {
    write_after([] {});
  }

  // `round_trip`, then the write, timed as one floor sample.
  void write_after(const std::function<void()>& round_trip) {
    const auto start = Clock::now();
    round_trip();
    floor_.write(writes_++);
    samples_.push_back(Clock::now() - start);
  }

  const std::vector<Clock::duration>& samples() const { return samples_; }

  // The figures of `name` and the floor's, and the p50 and p99 of `name` as
  // ratios to the floor's.
  void report(benchmark::State& state, const std::string& name, std::vector<Clock::duration> samples) const {
    report_against_floor(state, name, std::move(samples), samples_);
  }

 private:
  pos::testing::TempDir dir_;
  OrderFloor floor_;
  int writes_ = 0;
  std::vector<Clock::duration> samples_;
};

}  // namespace restaurant::bench
