/*
 * Times reading an outlet's profile in two ways, from its JSON text and from a value already
 * parsed. Both start from the same text, so the gap between the two results shows what parsing
 * adds.
 */
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/outlet_profile.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace {

void BootstrapReadText(benchmark::State& state) {
  const std::string text = bench::outlet_profile_text();
  for (auto _ : state) {
    auto profile = pos::read_bootstrap_text(text);
    if (!profile) state.SkipWithError(profile.error().text().c_str());
    benchmark::DoNotOptimize(profile);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BootstrapReadText);

void BootstrapReadValue(benchmark::State& state) {
  // Parsed once before the loop, which keeps the JSON parser out of the measured time.
  const pos::JsonValue value = pos::parse_json(bench::outlet_profile_text()).value();
  for (auto _ : state) {
    auto profile = pos::read_bootstrap(value);
    benchmark::DoNotOptimize(profile);
  }
}
BENCHMARK(BootstrapReadValue);

}  // namespace
