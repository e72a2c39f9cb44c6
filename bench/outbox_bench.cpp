#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_lease.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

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

}  // namespace
