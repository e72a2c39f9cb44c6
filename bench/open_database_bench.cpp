/*
 * Times opening the till's database in two states: with no file at the path, so that the schema
 * has to be built, and with a file that an earlier open has already brought up to date. Both cases
 * pass the same migration lists; the first deletes the database between iterations, the second
 * opens it once before timing starts.
 */
#include <array>
#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/migrations.hpp"

namespace {

namespace fs = std::filesystem;

// The till's own lists, in the order it opens them.
struct TillLists {
  std::array<pos::MigrationModule, 3> modules{pos::hub_push_module(), pos::branch_module(),
                                              restaurant::restaurant_module()};
  pos::SchemaLists lists() const { return {pos::core_migrations(), modules}; }
};

// The connection must be closed first. A suffix with no file behind it is no error: fs::remove
// then just returns false.
void remove_database(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

void BM_OpenNewDatabase(benchmark::State& state) {
  // The runner logs every migration it applies; that is not what is measured.
  spdlog::set_level(spdlog::level::off);
  const pos::testing::TempDir dir;
  const fs::path path = dir / "tovira-restaurant.db";
  const TillLists till;
  for (auto _ : state) {
    {
      auto db = pos::open_database(path, dir / "backups", till.lists(), std::chrono::system_clock::now());
      if (!db) {
        state.SkipWithError(db.error().message.c_str());
        break;
      }
      // Pausing inside the scope keeps the connection's destruction at the closing brace out of
      // the time, and the brace comes before the files are removed.
      state.PauseTiming();
    }
    remove_database(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenNewDatabase)->Unit(benchmark::kMillisecond);

void BM_OpenUpToDateDatabase(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const pos::testing::TempDir dir;
  const fs::path path = dir / "tovira-restaurant.db";
  const TillLists till;
  // The result is a temporary, destroyed before the loop begins, so the timed opens don't overlap
  // with this one.
  if (!pos::open_database(path, dir / "backups", till.lists(), std::chrono::system_clock::now())) {
    state.SkipWithError("the first open failed");
    return;
  }
  for (auto _ : state) {
    auto db = pos::open_database(path, dir / "backups", till.lists(), std::chrono::system_clock::now());
    if (!db) {
      state.SkipWithError(db.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_OpenUpToDateDatabase)->Unit(benchmark::kMicrosecond);

}  // namespace
