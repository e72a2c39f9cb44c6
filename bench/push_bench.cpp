// The outbox push over loopback HTTPS to the fake back office: 800 sales,
// the 40 cycles of one push, each leasing 20 events, sending them and
// recording the answers. Reported: events per second and the time per
// recorded group (from its request to the next one, so with its recording
// and the next lease) and per request alone, beside the floor of a bare SQLite transaction that
// writes one group's 20 rows, in the same run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/bench_app.hpp"
#include "bench/latency.hpp"
#include "bench/timed_link.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_lease.hpp"
#include "pos-core/src/sync/outbox_push.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kEvents = 800;
constexpr std::string_view kDeviceId = "bench-till";

// A sale as the till records it, with its event: the event carries the
// sale's lines, as a real submit does.
void record_sale(pos::Connection& db, int n, std::chrono::system_clock::time_point now) {
  const std::string local_id = fmt::format("0190b7e2-4a1c-7c3e-9f00-{:012}", n);
  const pos::NewSalesInvoice sale = pos::testing::taxed_sale(local_id, fmt::format("T1-{}", n));
  if (!pos::insert_sales_invoice(db, sale, now)) throw std::runtime_error("sale not stored");
  pos::NewOutboxEvent event = pos::testing::sale_event(sale);
  pos::JsonValue items = pos::JsonValue::array();
  for (const auto& line : sale.items) {
    pos::JsonValue item = pos::JsonValue::object();
    item.set("item_code", line.item_code);
    item.set("qty", "1");
    item.set("rate", "2.500");
    item.set("item_tax_template", "VAT 16");
    items.push_back(std::move(item));
  }
  event.payload.set("items", std::move(items));
  event.payload.set("grand_total", "25.000");
  if (!pos::insert_outbox_event(db, event, now)) throw std::runtime_error("event not queued");
}

void PushToFakeBackOffice(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' and the sync's log lines
  const pos::testing::TempDir dir;
  const pos::testing::FakeBackOffice office(dir.path(), pos::testing::FakeBackOffice::Connections::keep_alive);
  const auto app = pos::bench::open_bench_app(dir);
  const pos::ErpConnector connector({}, pos::TlsConfig{.ca_file = office.ca_file()});
  const auto link = std::make_shared<pos::bench::TimedLink>(
      connector.connect(office.base_url(), "bench-key", "bench-secret").value());
  const pos::ErpClient client(link);

  int recorded = 0;
  std::vector<Steady::duration> groups;
  for (auto _ : state) {
    state.PauseTiming();
    const auto queued = app->db_task([&](pos::Connection& db) {
      pos::Transaction transaction(db, pos::TransactionKind::immediate);
      const auto now = std::chrono::system_clock::now();
      for (int i = 0; i < kEvents; ++i) record_sale(db, recorded + i, now);
      transaction.commit();
    });
    if (!queued) state.SkipWithError(queued.error().message.c_str());
    recorded += kEvents;
    state.ResumeTiming();

    const bool stopped = pos::push_outbox(*app, client, kDeviceId);
    const auto end = Steady::now();
    if (stopped) state.SkipWithError(app->current_sync_status().last_error.value_or("push stopped").c_str());
    const auto starts = link->take_starts();
    for (std::size_t i = 0; i < starts.size(); ++i) {
      groups.push_back((i + 1 < starts.size() ? starts[i + 1] : end) - starts[i]);
    }
  }
  if (office.kept().size() != static_cast<std::size_t>(recorded)) state.SkipWithError("not every event was kept");
  pos::bench::report_latency(state, "group", std::move(groups));
  pos::bench::report_latency(state, "request", link->take_requests());
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(PushToFakeBackOffice)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The floor: one transaction that writes a group's 20 outbox rows.
void BareSqliteGroupWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const pos::testing::TempDir dir;
  pos::Connection db = pos::testing::open_core_database(dir / "bare.db", std::chrono::system_clock::now());
  db.execute_batch("CREATE TABLE bench_bare (id INTEGER PRIMARY KEY, state TEXT NOT NULL, name TEXT)");
  {
    pos::Transaction transaction(db, pos::TransactionKind::immediate);
    for (int i = 0; i < kEvents; ++i) db.execute("INSERT INTO bench_bare (id, state) VALUES (?1, 'leased')", i);
    transaction.commit();
  }
  std::vector<Steady::duration> writes;
  for (auto _ : state) {
    for (int group = 0; group < kEvents / static_cast<int>(pos::kOutboxBatchSize); ++group) {
      const auto start = Steady::now();
      pos::Transaction transaction(db, pos::TransactionKind::immediate);
      for (int i = 0; i < static_cast<int>(pos::kOutboxBatchSize); ++i) {
        const int id = group * static_cast<int>(pos::kOutboxBatchSize) + i;
        db.execute("UPDATE bench_bare SET state = 'done', name = ?2 WHERE id = ?1", id, fmt::format("BO-{:05}", id));
      }
      transaction.commit();
      writes.push_back(Steady::now() - start);
    }
  }
  pos::bench::report_latency(state, "write", std::move(writes));
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BareSqliteGroupWrite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
