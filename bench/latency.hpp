#pragma once

// Latency figures for benchmarks: nearest-rank percentiles of timed samples,
// reported as counters.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace pos::bench {

enum class Tail { without, with };

// Sets "{prefix}_p50_us" and "{prefix}_p99_us" from the samples, and with the
// tail also "{prefix}_p999_us" and "{prefix}_max_us".
template <class Duration>
void report_latency(benchmark::State& state, const std::string& prefix, std::vector<Duration> samples,
                    Tail tail = Tail::without) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double p) {
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
    const auto& sample = samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
    return std::chrono::duration<double, std::micro>(sample).count();
  };
  state.counters[prefix + "_p50_us"] = at(0.50);
  state.counters[prefix + "_p99_us"] = at(0.99);
  if (tail == Tail::with) {
    state.counters[prefix + "_p999_us"] = at(0.999);
    state.counters[prefix + "_max_us"] = at(1.0);
  }
}

}  // namespace pos::bench
