/*
 * Measures how long a published hub event takes to reach many terminals that are waiting in long
 * polls. Each terminal first makes a poll that returns at once, to get a cursor; then one thread
 * per terminal polls on from its cursor while the main thread publishes at a steady pace.
 * Publication and arrival times are collected apart and matched by sequence number once the
 * pollers have been joined.
 */
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/bare_sqlite.hpp"
#include "bench/latency.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/hub/services/push_channel.hpp"
#include "pos-core/src/hub/services/terminals.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kTerminals = 50;
constexpr int kEvents = 200;
// With 200 events, publishing takes about 4 seconds.
constexpr auto kGap = 20ms;

pos::JsonValue poll_params(const std::string& cursor, int wait) {
  pos::JsonValue params = pos::JsonValue::object();
  params.set("ext", pos::JsonValue("tovira_restaurant"));
  // Without a cursor the "after" member is left out altogether rather than sent empty.
  if (!cursor.empty()) params.set("after", pos::JsonValue(cursor));
  params.set("wait", pos::JsonValue(std::int64_t{wait}));
  return params;
}

// What the terminals heard: when each of them got each event.
struct Heard {
  // Guards arrivals, which all the poller threads append to; failures is atomic and is counted
  // without it.
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, Clock::time_point>> arrivals;  // (seq, when)
  std::atomic<int> failures = 0;
};

// 50 paired terminals, one pinned TLS connection each, hold "hub.events"
// long polls through the hub's router and dispatcher while 200 events are
// published 20 ms apart; each event's time from publication to each
// terminal's answer, beside one bare SQLite write per event in the same run.
void HubEventsLongPollFiftyTerminalsBesideBareWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  pos::testing::HubServiceFixture fixture;
  fixture.dispatcher.push = std::make_shared<pos::ExtensionPushChannel>(nullptr);
  // The tills' stamps written behind their requests, as the running hub
  // writes them.
  pos::HubTerminalStampWriter stamps(fixture.hub.app->shared_database());
  const auto terminals = std::make_shared<pos::StoredHubTerminals>(stamps.stamps());
  // The dispatcher and the hub's services get the same registry object, so both work on one set of
  // terminals.
  fixture.dispatcher.terminals = terminals;
  fixture.hub.services->terminal_registry = terminals;
  for (int t = 0; t < kTerminals; ++t) {
    fixture.add_terminal(fmt::format("t-b{}", t), fmt::format("dev-b{}", t), "restaurant_pos", false);
  }
  const auto verifier = pos::PinnedVerifier::pinned(fixture.hub.certificate.fingerprint);
  std::vector<pos::ErpHttpClient> clients;
  std::vector<std::string> cursors;
  for (int t = 0; t < kTerminals; ++t) {
    const std::string id = fmt::format("t-b{}", t);
    auto client = pos::ErpHttpClient::with_token(fixture.hub.base_url(), std::pair{id, "secret-" + id},
                                                 pos::hub_tls_client_config(verifier));
    if (!client) {
      state.SkipWithError("no client");
      return;
    }
    // The first poll opens the connection and gives the terminal its place.
    const auto first = client->call("hub.events", poll_params("", 0));
    if (!first) {
      state.SkipWithError(first.error().message.c_str());
      return;
    }
    cursors.push_back(first->member_or_null("cursor").as_string());
    clients.push_back(std::move(*client));
  }
  pos::bench::BareSqlite bare((fixture.hub.dir / "bare.db").string(),
                              "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");

  std::vector<Clock::duration> latencies;
  std::vector<Clock::duration> writes;
  for (auto _ : state) {
    Heard heard;
    std::atomic<bool> done = false;
    // Declared after heard and done, so an early return destroys, and thereby joins, the threads
    // before the variables they refer to go away.
    std::vector<std::jthread> pollers;
    for (int t = 0; t < kTerminals; ++t) {
      // The index is captured by value because the loop goes on changing t. Each thread uses just
      // its own element of clients and cursors, and neither vector changes size here, so they need
      // no lock.
      pollers.emplace_back([&, t] {
        std::string cursor = cursors[static_cast<std::size_t>(t)];
        int got = 0;
        // The done flag is looked at between polls, so a thread already waiting notices it once
        // its current poll returns.
        while (got < kEvents && !done.load()) {
          const auto answer = clients[static_cast<std::size_t>(t)].call("hub.events", poll_params(cursor, 15));
          // Read before the lock is taken, so waiting for other terminals' threads doesn't count
          // as delivery time.
          const auto now = Clock::now();
          if (!answer) {
            ++heard.failures;
            return;
          }
          // The cursor moves on with each answer, so the next poll asks for what follows it; an
          // answer with no events just leads to another poll.
          cursor = answer->member_or_null("cursor").as_string();
          const std::lock_guard lock(heard.mutex);
          for (const pos::JsonValue& event : answer->member_or_null("events").items()) {
            // One answer may carry several events, which then share one arrival time.
            heard.arrivals.emplace_back(*event.member_or_null("seq").as_int64(), now);
            ++got;
          }
        }
        cursors[static_cast<std::size_t>(t)] = cursor;
      });
    }
    std::this_thread::sleep_for(200ms);  // every poll waiting

    std::map<std::int64_t, Clock::time_point> published;
    const std::vector<std::string> everyone = {"*"};
    const pos::JsonValue data = pos::JsonValue::object();
    auto next = Clock::now();
    for (int e = 0; e < kEvents; ++e) {
      std::this_thread::sleep_until(next);
      // The schedule is absolute: event 3 is due 60 ms after the first however long the earlier
      // ones took, so delays don't add up.
      next += kGap;
      // Read before publishing, so the time the hub needs to store the event is part of its
      // latency.
      const auto began = Clock::now();
      const auto seq = pos::publish_hub_event(
          *fixture.hub.app,
          {.extension = "tovira_restaurant", .kind = "orders://changed", .topics = everyone, .data = data});
      const auto stored = Clock::now();
      const bool wrote = bare.write(e + 1);
      writes.push_back(Clock::now() - stored);
      if (!seq || !wrote) {
        state.SkipWithError("publication or write failed");
        // Lets the pollers leave their loops; otherwise the join on return would wait for events
        // that will never be published.
        done = true;
        return;
      }
      // A terminal may hear an event before this entry exists, which is why the matching waits
      // until the threads have ended.
      published[*seq] = began;
    }
    // After the joins no thread writes to arrivals any more, so it can be read without the lock.
    for (auto& poller : pollers) poller.join();
    if (heard.failures.load() > 0) {
      state.SkipWithError("a poll failed");
      return;
    }
    for (const auto& [seq, when] : heard.arrivals) {
      const auto found = published.find(seq);
      if (found != published.end()) latencies.push_back(when - found->second);
    }
    // Counts events received, not polls: at least 50 times 200, or 10,000, when no poll failed.
    state.counters["answers"] = static_cast<double>(heard.arrivals.size());
  }
  pos::bench::report_latency(state, "event", latencies, pos::bench::Tail::with);
  pos::bench::report_latency(state, "floor", writes);
  // The ratios read counters that the two reports above have filled in, so they must come last.
  for (const char* percentile : {"p50", "p99"}) {
    state.counters[fmt::format("event_{}_ratio", percentile)] =
        state.counters[fmt::format("event_{}_us", percentile)] / state.counters[fmt::format("floor_{}_us", percentile)];
  }
}
BENCHMARK(HubEventsLongPollFiftyTerminalsBesideBareWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
