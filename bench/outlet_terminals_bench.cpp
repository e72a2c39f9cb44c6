#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/timed_floor.hpp"
#include "restaurant-pos/tests/support/rig_live.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tovira::testing::HeadlessTill;

constexpr auto kWarmUp = 3;
constexpr auto kLoop = 8s;

// The CPU time a process has used so far, user and system, from its
// /proc/<pid>/stat (fields 14 and 15, after the parenthesised name).
std::chrono::duration<double> cpu_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  double user = 0;
  double system = 0;
  fields >> user >> system;
  return std::chrono::duration<double>((user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// The hub's push requests and sync passes (one bootstrap each) that the back
// office has answered so far.
struct OfficeRounds {
  double pushes = 0;
  double passes = 0;
};
OfficeRounds office_rounds(const pos::testing::FakeBackOffice& office) {
  OfficeRounds rounds;
  for (const auto& request : office.server().requests()) {
    if (request.path.ends_with(".sync.push_batch")) ++rounds.pushes;
    if (request.path.ends_with(".device.get_bootstrap")) ++rounds.passes;
  }
  return rounds;
}

// One terminal's closed loop: an order with a tea created and fired through
// the hub, the next one as soon as the fire is answered.
struct TerminalLoop {
  std::vector<Clock::duration> creates;
  std::vector<Clock::duration> fires;
  std::string failed;

  void order(HeadlessTill& till, const std::string& local_id, bool timed) {
    auto start = Clock::now();
    const tovira::testing::Outcome created = tovira::testing::create_with_tea(till, local_id, "tea");
    const auto created_at = Clock::now();
    const tovira::testing::Outcome fired =
        till.call("order_fire", fmt::format(R"({{"payload":{{"local_id":"{}"}}}})", local_id));
    if (created.failed || fired.failed) {
      failed = created.failed ? created.json : fired.json;
      return;
    }
    if (!timed) return;
    creates.push_back(created_at - start);
    fires.push_back(Clock::now() - created_at);
  }
};

// One branch master and N paired terminal processes, each creating and
// firing orders through it in a closed loop for 8 s: the outlet's orders
// a second, each call's time and the hub process's CPU time per order,
// beside the order-write floor timed in the same run, and the back office's
// push requests and sync passes per order.
void OutletTerminalsCreateAndFireThroughOneHub(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  tovira::testing::RigOutlet outlet(pos::testing::FakeBackOffice::Connections::keep_alive);
  HeadlessTill hub(outlet.till("hub"));
  tovira::testing::set_up_live_hub(outlet, hub);
  std::vector<std::unique_ptr<HeadlessTill>> terminals;
  for (int i = 0; i < count; ++i) {
    terminals.push_back(std::make_unique<HeadlessTill>(outlet.till(fmt::format("t{}", i))));
    tovira::testing::join_live_hub(hub, *terminals.back(), fmt::format("Till {}", i), "restaurant_pos");
  }
  restaurant::bench::TimedFloor floor;
  std::vector<TerminalLoop> loops(static_cast<std::size_t>(count));
  std::chrono::duration<double> hub_cpu{};
  std::chrono::duration<double> elapsed{};
  OfficeRounds rounds;

  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      for (int k = 0; k < kWarmUp; ++k) loops[i].order(*terminals[i], fmt::format("w{}-{}", i, k), false);
    }
    const OfficeRounds rounds_before = office_rounds(outlet.office);
    const auto cpu_before = cpu_of(hub.pid());
    const auto start = Clock::now();
    std::vector<std::thread> running;
    for (int i = 0; i < count; ++i) {
      running.emplace_back([&, i] {
        TerminalLoop& loop = loops[i];
        for (int k = 0; Clock::now() - start < kLoop && loop.failed.empty(); ++k) {
          loop.order(*terminals[i], fmt::format("o{}-{}", i, k), true);
        }
      });
    }
    // The floor is timed while the terminals run, on the machine they load.
    while (Clock::now() - start < kLoop) {
      floor.write();
      std::this_thread::sleep_for(10ms);
    }
    for (std::thread& thread : running) thread.join();
    elapsed = Clock::now() - start;
    hub_cpu = cpu_of(hub.pid()) - cpu_before;
    const OfficeRounds rounds_after = office_rounds(outlet.office);
    rounds = {rounds_after.pushes - rounds_before.pushes, rounds_after.passes - rounds_before.passes};
  }

  std::vector<Clock::duration> creates;
  std::vector<Clock::duration> fires;
  for (const TerminalLoop& loop : loops) {
    if (!loop.failed.empty()) {
      state.SkipWithError(loop.failed.c_str());
      return;
    }
    creates.insert(creates.end(), loop.creates.begin(), loop.creates.end());
    fires.insert(fires.end(), loop.fires.begin(), loop.fires.end());
  }
  const auto orders = static_cast<double>(fires.size());
  state.counters["orders"] = orders;
  state.counters["orders_per_s"] = orders / elapsed.count();
  state.counters["hub_cpu_ms_per_order"] = orders > 0 ? 1e3 * hub_cpu.count() / orders : 0;
  // How often the hub's sync went to the back office: each push request and
  // each whole pass carries a share of the hub's CPU time per order.
  state.counters["office_pushes_per_order"] = orders > 0 ? rounds.pushes / orders : 0;
  state.counters["office_passes_per_order"] = orders > 0 ? rounds.passes / orders : 0;
  floor.report(state, "create", std::move(creates));
  floor.report(state, "fire", std::move(fires));
}
BENCHMARK(OutletTerminalsCreateAndFireThroughOneHub)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
