// The item pull over loopback HTTPS from the fake back office: 20,000 items
// with barcodes and units, in the 40 pages of 500 the site hands out, each
// page fetched, applied with its cursor in one transaction and the sync lease
// renewed before the next. Reported: items per second and the time per page
// (from its request to the next one, so with its apply), beside the floor of
// a bare SQLite transaction that writes one page's 500 rows, in the same run.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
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
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/sync/pull.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kItems = 20'000;
constexpr int kPageSize = static_cast<int>(pos::testing::kFakePullPageLimit);

// An item as the site sends it: two barcodes (the piece and the box of 12),
// both units, a tax template and a brand.
pos::JsonValue item_record(int i) {
  return pos::parse_json(
             fmt::format(
                 R"({{"item_code":"ITM-{0:05}","item_name":"Menu Item {0}","item_name_ar":"صنف {0}",)"
                 R"("item_group":"{1}","stock_uom":"Nos","is_stock_item":1,"disabled":0,)"
                 R"("item_tax_template":"VAT 16","brand":"House","modified":"2026-12-01 10:00:00.000000",)"
                 R"("barcodes":[{{"barcode":"629{0:09}0"}},{{"barcode":"629{0:09}1","uom":"Box"}}],)"
                 R"("uoms":[{{"uom":"Nos","conversion_factor":1}},{{"uom":"Box","conversion_factor":"12.000"}}]}})",
                 i,
                 i % 3 == 0   ? "Drinks"
                 : i % 3 == 1 ? "Mains"
                              : "Desserts"))
      .value();
}

void PullItemsFromFakeBackOffice(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the migrations' and the sync's log lines
  const pos::testing::TempDir dir;
  pos::testing::FakeBackOffice office(dir.path(), pos::testing::FakeBackOffice::Connections::keep_alive);
  {
    std::vector<pos::JsonValue> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) items.push_back(item_record(i));
    office.add_changes("item", std::move(items));
  }
  const pos::ErpConnector connector({}, pos::TlsConfig{.ca_file = office.ca_file()});
  const auto link = std::make_shared<pos::bench::TimedLink>(
      connector.connect(office.base_url(), "bench-key", "bench-secret").value());
  const pos::ErpClient client(link);

  std::vector<Steady::duration> pages;
  std::optional<pos::testing::TempDir> till_dir;
  std::shared_ptr<pos::PosApp> app;
  for (auto _ : state) {
    // Each run pulls into an empty catalogue of its own.
    state.PauseTiming();
    app.reset();
    till_dir.emplace();
    app = pos::bench::open_bench_app(*till_dir);
    std::vector<pos::PullEntity> entities;
    for (const pos::PullEntity& entity : app->registry().pull_entities) {
      if (entity.name == "item") entities.push_back(entity);
    }
    state.ResumeTiming();

    const bool stopped = pos::pull_changes(*app, client, "bench-till", pos::PullSources{entities, nullptr, nullptr});
    const auto end = Steady::now();
    if (stopped) {
      state.SkipWithError(app->current_sync_status().last_error.value_or("pull stopped").c_str());
      break;
    }
    const auto starts = link->take_starts();
    if (starts.size() != kItems / kPageSize) {
      state.SkipWithError(fmt::format("{} pages pulled", starts.size()).c_str());
      break;
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
      pages.push_back((i + 1 < starts.size() ? starts[i + 1] : end) - starts[i]);
    }
    state.PauseTiming();
    const auto kept = app->db_task([](pos::Connection& db) -> pos::Result<std::int64_t> {
      return std::get<0>(*db.query_row<std::int64_t>(
          "SELECT count(*) FROM item JOIN item_barcode USING (item_code) WHERE item_barcode.uom = 'Box'"));
    });
    if (!kept || *kept != kItems) state.SkipWithError("not every item was kept with its barcodes");
    state.ResumeTiming();
  }
  pos::bench::report_latency(state, "page", std::move(pages));
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(PullItemsFromFakeBackOffice)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The floor: one transaction that writes a page's 500 rows.
void BareSqlitePageWrite(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const pos::testing::TempDir dir;
  pos::Connection db = pos::testing::open_core_database(dir / "bare.db", std::chrono::system_clock::now());
  db.execute_batch(
      "CREATE TABLE bench_bare (code TEXT PRIMARY KEY, name TEXT NOT NULL, barcode TEXT NOT NULL, uom TEXT)");
  std::vector<Steady::duration> writes;
  int written = 0;
  for (auto _ : state) {
    for (int page = 0; page < kItems / kPageSize; ++page) {
      const auto start = Steady::now();
      pos::Transaction transaction(db, pos::TransactionKind::immediate);
      for (int i = 0; i < kPageSize; ++i, ++written) {
        db.execute("INSERT OR REPLACE INTO bench_bare (code, name, barcode, uom) VALUES (?1, ?2, ?3, 'Nos')",
                   fmt::format("ITM-{:05}", written % kItems), fmt::format("Menu Item {}", written),
                   fmt::format("629{:09}0", written % kItems));
      }
      transaction.commit();
      writes.push_back(Steady::now() - start);
    }
  }
  pos::bench::report_latency(state, "write", std::move(writes));
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BareSqlitePageWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
