// The sync while the back office refuses every connection: 1,000 writes over
// 10 s, each waking the sync as a recording command does, with the product's
// own pauses after an unreachable server; then the back office answers again.
// The counters give the connections the till tried while it was away, the
// warnings it logged, and the seconds from the back office's return until
// every write was kept there.

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "pos-core/src/sync/sync_loop.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/sync/loop_till.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWrites = 1000;
constexpr auto kWriting = 10s;

void WritesWhileTheBackOfficeRefusesConnections(benchmark::State& state) {
  for (auto _ : state) {
    pos::testing::LoopTill till;
    const pos::testing::TempDir office_dir;
    pos::testing::FakeBackOffice office{office_dir.path()};
    for (const char* entity : {"item", "item_price", "customer", "stock"}) office.add_changes(entity, {});
    office.refuse_connections(true);
    pos::PosApp& app = till.app();
    app.set_erp_link(office.client("k3y", "s3cret"));

    const pos::testing::LogCapture log;
    spdlog::set_level(spdlog::level::warn);
    std::jthread loop([&](std::stop_token stop) { pos::run_sync_loop(app, nullptr, stop); });
    const auto began = Clock::now();
    for (int n = 0; n < kWrites; ++n) {
      std::this_thread::sleep_until(began + kWriting * n / kWrites);
      till.queue(fmt::format("ev-{}", n));
      app.wake_sync();
    }
    std::this_thread::sleep_until(began + kWriting);
    const std::size_t attempts = office.server().refused();
    std::size_t warnings = 0;
    for (const std::string& line : log.lines()) warnings += line.find("sync stopped") != std::string::npos ? 1 : 0;

    office.refuse_connections(false);
    const auto back = Clock::now();
    while (office.kept().size() < static_cast<std::size_t>(kWrites) && Clock::now() - back < 120s) {
      std::this_thread::sleep_for(10ms);
    }
    const double delivered = std::chrono::duration<double>(Clock::now() - back).count();
    const std::size_t kept = office.kept().size();
    loop.request_stop();
    loop.join();
    if (kept < static_cast<std::size_t>(kWrites)) {
      state.SkipWithError(fmt::format("{} of {} writes kept within 120 s", kept, kWrites).c_str());
      return;
    }
    state.counters["connect_attempts"] = static_cast<double>(attempts);
    state.counters["warnings"] = static_cast<double>(warnings);
    state.counters["delivered_s"] = delivered;
  }
}
BENCHMARK(WritesWhileTheBackOfficeRefusesConnections)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
