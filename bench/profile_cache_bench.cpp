/*
 * Saves one downloaded outlet profile to a database and then times only the read of that cached
 * row.
 */
#include <chrono>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/outlet_profile.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace {

// Reading the cached profile back from its row, as nearly every service does.
void ProfileCacheLoad(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const auto now = std::chrono::system_clock::now();
  pos::Connection connection = pos::testing::core_connection(now);
  auto downloaded = pos::read_bootstrap_text(bench::outlet_profile_text());
  if (!downloaded) {
    state.SkipWithError(downloaded.error().text().c_str());
    return;
  }
  // The row has to be there before the timed loop, which only reads; a failed save therefore ends
  // the benchmark here.
  if (auto saved = pos::save_profile_cache(connection, *downloaded, downloaded->document.value(), now); !saved) {
    state.SkipWithError(saved.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto cached = pos::Bootstrap::load_cached(connection);
    // A load can fail in two ways: with an error, or successfully but with no profile in it. Both
    // mark the run as skipped.
    if (!cached || !cached->has_value()) state.SkipWithError("no cached profile");
    benchmark::DoNotOptimize(cached);
  }
}
BENCHMARK(ProfileCacheLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
