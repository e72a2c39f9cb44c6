#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/latency.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "pos-core/src/repo/sync/outbox_lease.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace {

constexpr int kEvents = 10'000;

// A sale's event as the till records it: a header and five lines.
pos::NewOutboxEvent sale_event(int n) {
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("local_id", fmt::format("inv-{}", n));
  payload.set("posting_date", "2026-03-07");
  payload.set("customer", "Walk-in Customer");
  payload.set("currency", "JOD");
  pos::JsonValue lines = pos::JsonValue::array();
  for (int i = 1; i <= 5; ++i) {
    pos::JsonValue line = pos::JsonValue::object();
    line.set("item_code", fmt::format("ITEM-{:04}", i * 7));
    line.set("qty", "1");
    line.set("rate", fmt::format("{}.{:02}", 2 + i, (n * 37 + i) % 100));
    lines.push_back(std::move(line));
  }
  payload.set("items", std::move(lines));
  payload.set("grand_total", "17.50");
  return pos::NewOutboxEvent{.label = fmt::format("Invoice {}", n),
                             .depends_on_event_id = std::nullopt,
                             .aggregate_type = "Sales Invoice",
                             .operation = "submit",
                             .aggregate_local_id = fmt::format("inv-{}", n),
                             .payload = std::move(payload)};
}

// A fresh database file with the real core schema (WAL, synchronous NORMAL).
struct BenchDatabase {
  pos::testing::TempDir dir;
  pos::Connection connection = pos::testing::open_core_database(dir / "bench.db", std::chrono::system_clock::now());
};

const std::vector<pos::NewOutboxEvent>& sale_events() {
  static const std::vector<pos::NewOutboxEvent> events = [] {
    std::vector<pos::NewOutboxEvent> built;
    for (int n = 0; n < kEvents; ++n) built.push_back(sale_event(n));
    return built;
  }();
  return events;
}

void record(benchmark::State& state, pos::Connection& connection, const pos::NewOutboxEvent& event) {
  if (!pos::insert_outbox_event(connection, event, std::chrono::system_clock::now())) {
    state.SkipWithError("insert failed");
  }
}

void OutboxRecordInOneTransaction(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<BenchDatabase> db(std::in_place);
    state.ResumeTiming();
    pos::Transaction transaction(db->connection, pos::TransactionKind::immediate);
    for (const auto& event : sale_events()) record(state, db->connection, event);
    transaction.commit();
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(OutboxRecordInOneTransaction)->Unit(benchmark::kMillisecond);

void OutboxRecordEachInItsOwnTransaction(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<BenchDatabase> db(std::in_place);
    state.ResumeTiming();
    for (const auto& event : sale_events()) {
      pos::Transaction transaction(db->connection, pos::TransactionKind::immediate);
      record(state, db->connection, event);
      transaction.commit();
    }
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(OutboxRecordEachInItsOwnTransaction)->Unit(benchmark::kMillisecond);

// A push's batches of 20 taken from 10,000 waiting sales; once the outbox
// runs dry every event waits again.
void OutboxLeaseBatch(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  BenchDatabase db;
  {
    pos::Transaction transaction(db.connection, pos::TransactionKind::immediate);
    for (const auto& event : sale_events()) record(state, db.connection, event);
    transaction.commit();
  }
  const std::set<std::string, std::less<>> none;
  for (auto _ : state) {
    const auto batch = pos::lease_outbox_batch(db.connection, "bench", std::chrono::system_clock::now(), none);
    if (!batch) state.SkipWithError("lease failed");
    if (batch && batch->size() < pos::kOutboxBatchSize) {
      state.PauseTiming();
      db.connection.execute("UPDATE sync_outbox SET state = 'pending', lease_owner = NULL, lease_until = NULL");
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pos::kOutboxBatchSize));
}
BENCHMARK(OutboxLeaseBatch)->Unit(benchmark::kMicrosecond);

// An order change as a terminal's create or fire hands it to the hub: each
// joins the restaurant chain behind the one before.
pos::NewOutboxEvent order_change(int n) {
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("order_local_id", fmt::format("ord-{}", n));
  payload.set("table", fmt::format("T{}", n % 40));
  pos::JsonValue lines = pos::JsonValue::array();
  for (int i = 1; i <= 3; ++i) {
    pos::JsonValue line = pos::JsonValue::object();
    line.set("item_code", fmt::format("ITEM-{:04}", i * 11));
    line.set("qty", "1");
    lines.push_back(std::move(line));
  }
  payload.set("lines", std::move(lines));
  return pos::NewOutboxEvent{.label = fmt::format("Order {}", n),
                             .depends_on_event_id = std::nullopt,
                             .aggregate_type = "Tovira Order",
                             .operation = "create",
                             .aggregate_local_id = fmt::format("ord-{}", n),
                             .payload = std::move(payload)};
}

// One push round's database work on a hub whose chain holds the argument's
// number of waiting order changes: the lease (which finds the chain's head
// alone), the head recorded as done with the chain's rules behind it, and
// the counts read again. A new change joins the tail after every round
// (untimed), so the backlog stays. The run with 5 waiting is the floor the
// larger backlog is compared with: the figures should stay close to it.
void OutboxChainPushRound(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' log lines
  const pos::testing::TempDir dir;
  pos::Connection db = restaurant::testing::open_restaurant_database(dir / "hub.db", std::chrono::system_clock::now());
  if (!restaurant::outbox::ensure(db)) state.SkipWithError("the chain's rules were not made");
  const auto waiting = static_cast<int>(state.range(0));
  int next = 0;
  {
    pos::Transaction transaction(db, pos::TransactionKind::immediate);
    for (; next < waiting; ++next) record(state, db, order_change(next));
    transaction.commit();
  }
  const std::set<std::string, std::less<>> none;
  std::vector<std::chrono::steady_clock::duration> leases;
  std::vector<std::chrono::steady_clock::duration> dones;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto batch = pos::lease_outbox_batch(db, "bench", std::chrono::system_clock::now(), none);
    const auto leased = std::chrono::steady_clock::now();
    if (!batch || batch->size() != 1) {
      state.SkipWithError("the lease did not find the chain's head alone");
      break;
    }
    {
      pos::Transaction transaction(db, pos::TransactionKind::immediate);
      if (!pos::outbox_mark_done(db, batch->front().event_id, "bench", "ORD-1", std::nullopt,
                                 std::chrono::system_clock::now())) {
        state.SkipWithError("done failed");
      }
      transaction.commit();
    }
    if (!pos::outbox_counts(db)) state.SkipWithError("counts failed");
    const auto done = std::chrono::steady_clock::now();
    leases.push_back(leased - start);
    dones.push_back(done - leased);
    state.PauseTiming();
    record(state, db, order_change(next++));
    state.ResumeTiming();
  }
  pos::bench::report_latency(state, "lease", std::move(leases));
  pos::bench::report_latency(state, "done", std::move(dones));
}
BENCHMARK(OutboxChainPushRound)->Arg(5)->Arg(5'000)->Unit(benchmark::kMicrosecond);

}  // namespace
