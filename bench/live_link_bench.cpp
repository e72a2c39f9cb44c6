// A till's order change heard by another terminal through the outlet hub,
// in one process over the hub's HTTPS listener on 127.0.0.1: the till's
// command made at the hub, the hub's push journal, and the other terminal's
// live link long-polling "hub.events", fetching the order and telling its
// interface.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/timed_floor.hpp"
#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/src/service/live/live_link.hpp"
#include "restaurant-core/tests/support/terminal_on_hub.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kChanges = 1000;

// The till's command, as LinkedTerminal::submit makes it without a test's
// JSON reader.
restaurant::Result<std::vector<restaurant::OrderRecord>> submit(const restaurant::testing::LinkedTerminal& till,
                                                                std::string_view operation,
                                                                const std::string& payload) {
  return till.service->submit_order_event({std::string(operation), pos::parse_json(payload).value(), {}, false},
                                          std::nullopt);
}

// The other terminal's interface: when it was last told of the order.
class HeardOrders final : public restaurant::ServiceEvents {
 public:
  void orders_changed(std::span<const std::string> local_ids) override {
    const auto now = Clock::now();
    const std::lock_guard lock(mutex_);
    for (const std::string& id : local_ids) {
      if (id == "o1") {
        ++heard_;
        at_ = now;
      }
    }
    changed_.notify_all();
  }
  void wake_sync() override {}

  int heard() {
    const std::lock_guard lock(mutex_);
    return heard_;
  }
  // When it was told for the `count`th time; none within five seconds.
  std::optional<Clock::time_point> wait_for(int count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 5s, [&] { return heard_ >= count; })) return std::nullopt;
    return at_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int heard_ = 0;
  Clock::time_point at_;
};

// 1,000 changes of one order by the till, each waited for at the waiter's
// phone: the till's command time and the time to the phone's interface,
// beside one floor write per change in the same run.
void TillChangeHeardByAnotherTerminalBesideFloor(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  using namespace std::chrono;
  restaurant::testing::HubWithTerminals outlet(sys_days{2026y / 12 / 28} + 10h);
  const auto till = outlet.add_terminal("t-front", "Front till");
  const auto heard = std::make_shared<HeardOrders>();
  const auto phone = outlet.add_terminal("t-phone", "Waiter 1", "waiter", heard);
  const auto created = submit(
      *till, "create",
      R"({"local_id":"o1","order_type":"takeaway","items":[{"line_id":"b","item_code":"BURGER","qty":"1","rate":"5"}]})");
  if (!created) {
    state.SkipWithError(created.error().message.c_str());
    return;
  }

  restaurant::bench::TimedFloor floor;
  std::vector<Clock::duration> commands;
  std::vector<Clock::duration> heard_after;
  std::atomic<bool> stop = false;
  std::thread link([&] {
    restaurant::LiveLink live;
    while (!stop) {
      if (live.pass(*phone->service) > 0s) std::this_thread::sleep_for(50ms);
    }
  });
  // The phone's first pass takes its place in the hub's events.
  while (heard->heard() == 0 && !stop) {
    if (!submit(*till, "update", R"({"local_id":"o1","ops":[{"op":"header","notes":"start"}]})")) break;
    if (heard->wait_for(1)) break;
  }

  for (auto _ : state) {
    for (int i = 0; i < kChanges; ++i) {
      const int before = heard->heard();
      const auto began = Clock::now();
      const auto changed =
          submit(*till, "update", fmt::format(R"({{"local_id":"o1","ops":[{{"op":"header","notes":"n{}"}}]}})", i));
      const auto answered = Clock::now();
      if (!changed) {
        state.SkipWithError(changed.error().message.c_str());
        break;
      }
      const auto at = heard->wait_for(before + 1);
      if (!at) {
        state.SkipWithError("the phone did not hear a change");
        break;
      }
      commands.push_back(answered - began);
      heard_after.push_back(*at - began);
      floor.write();
    }
  }
  stop = true;
  // The phone's last long poll ends at the hub's next event or its wait.
  (void)submit(*till, "update", R"({"local_id":"o1","ops":[{"op":"header","notes":"end"}]})");
  link.join();
  floor.report(state, "heard", heard_after);
  pos::bench::report_latency(state, "command", commands, pos::bench::Tail::with);
  state.counters["command_p50_ratio"] = state.counters["command_p50_us"] / state.counters["floor_p50_us"];
  state.counters["command_p99_ratio"] = state.counters["command_p99_us"] / state.counters["floor_p99_us"];
}
BENCHMARK(TillChangeHeardByAnotherTerminalBesideFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
