/*
 * Measures how fast a hub takes in batches of events from one paired till. Each sample builds a
 * fresh batch, sends it over the kept connection and then makes one bare write, so both kinds of
 * sample are taken under the same conditions. The reports turn them into percentiles, from which
 * the ratios are computed.
 */
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/bare_sqlite.hpp"
#include "bench/latency.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// 200 batches of 50 make 10,000 events in one run.
constexpr int kSamples = 200;
constexpr int kBatch = 50;

// One batch of new notes, as a terminal's sync pushes it.
pos::JsonValue note_batch(int batch) {
  pos::JsonValue events = pos::JsonValue::array();
  for (int n = 0; n < kBatch; ++n) {
    const std::string local_id = fmt::format("note-{}-{}", batch, n);
    pos::JsonValue payload = pos::JsonValue::object();
    payload.set("local_id", pos::JsonValue(local_id));
    payload.set("text", pos::JsonValue(fmt::format("Table {} wants water", n)));
    pos::JsonValue event = pos::JsonValue::object();
    event.set("aggregate_type", pos::JsonValue("Test Note"));
    event.set("event_id", pos::JsonValue(fmt::format("ev-{}-{}", batch, n)));
    event.set("local_id", pos::JsonValue(local_id));
    event.set("operation", pos::JsonValue("submit"));
    // The hash has to be computed before the next line moves the payload away, and it covers the
    // same payload that is sent.
    event.set("payload_hash", pos::JsonValue(pos::sha256_hex(pos::canonical_json(payload))));
    event.set("payload", std::move(payload));
    // Numbers run on across batches without gap or repeat: batch 0 carries 1 to 50, and batch 3
    // starts at 3 * 50 + 0 + 1 = 151.
    event.set("sequence_no", pos::JsonValue(std::int64_t{batch * kBatch + n + 1}));
    events.push_back(std::move(event));
  }
  pos::JsonValue params = pos::JsonValue::object();
  params.set("device_id", pos::JsonValue("Dev-Till"));
  params.set("events", std::move(events));
  return params;
}

// A paired till pushes 50-event batches to the branch master over loopback
// HTTPS (pinned, one kept connection), each batch timed beside one bare SQLite
// write on a file of its own, in the same run.
void HubPushBatchesOverLoopbackBesideBareWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  pos::testing::HubServiceFixture fixture;
  const auto verifier = pos::PinnedVerifier::pinned(fixture.hub.certificate.fingerprint);
  auto client = pos::ErpHttpClient::with_token(fixture.hub.base_url(),
                                               std::pair{std::string("t-till"), std::string("secret-t-till")},
                                               pos::hub_tls_client_config(verifier));
  if (!client) {
    state.SkipWithError("no client");
    return;
  }
  pos::bench::BareSqlite bare((fixture.hub.dir / "bare.db").string(),
                              "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
  std::vector<Clock::duration> batches;
  std::vector<Clock::duration> writes;
  // Kept outside both loops so that no batch number, and so no event id, comes twice in a run; a
  // repeated id would no longer be a new note.
  int sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSamples; ++i) {
      // Built before the clock starts, so making the JSON and hashing 50 payloads are not timed.
      const pos::JsonValue params = note_batch(sent++);
      const auto began = Clock::now();
      const auto answer = client->call("sync.push_batch", params);
      // One reading ends the push and starts the write, so no time falls between the two samples.
      const auto pushed = Clock::now();
      const bool wrote = bare.write(sent);
      const auto ended = Clock::now();
      // A batch counts only if the answer is an array with one item for each event sent. The check
      // comes after the last clock reading and before the samples are stored, so a failed pass
      // leaves none.
      if (!answer || !answer->is_array() || answer->items().size() != kBatch || !wrote) {
        state.SkipWithError("push or write failed");
        return;
      }
      batches.push_back(pushed - began);
      writes.push_back(ended - pushed);
    }
  }
  pos::bench::report_latency(state, "batch", batches);
  pos::bench::report_latency(state, "floor", writes);
  for (const char* percentile : {"p50", "p99"}) {
    // Reads the counters set by the two reports above, so it has to follow them.
    state.counters[fmt::format("batch_{}_ratio", percentile)] =
        state.counters[fmt::format("batch_{}_us", percentile)] / state.counters[fmt::format("floor_{}_us", percentile)];
  }
}
BENCHMARK(HubPushBatchesOverLoopbackBesideBareWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
