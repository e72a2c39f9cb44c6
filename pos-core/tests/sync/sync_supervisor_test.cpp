/*
 * Checks the sync supervisor at three levels: the pure rules that turn a set of reference times
 * into a verdict or a restart decision, check_sync_health on a test till, and run_sync_supervisor
 * with small loop bodies made here. A till's clock starts at 09:00 and moves only when a test
 * advances it, so limits of many minutes are reached without waiting, mostly probed a second
 * either side. In the supervisor tests the loop runs on other threads; leaving the inner block
 * stops and joins the supervisor before the log and the sync clock are read.
 */
#include "pos-core/src/sync/sync_supervisor.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/sync/loop_till.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::LoopTill;

// In order: the limit for a running cycle, for the wait between cycles, and for being online
// without a completed pass. These are also the values health_limits gives when no interval is
// known.
constexpr HealthLimits kDefaults{600s, 600s, 300s};

// A sync clock with only the times a case names.
struct ClockAt {
  // The default initialisers let a case leave fields out, but designated initialisers must still
  // follow this declaration order.
  std::optional<Instant> supervisor_start = std::nullopt;
  std::optional<Instant> last_completed_pass = std::nullopt;
  std::optional<Instant> cycle_start = std::nullopt;
  std::optional<Instant> cycle_end = std::nullopt;
  std::optional<Instant> last_restart = std::nullopt;
  std::optional<Instant> offline_reference = std::nullopt;
  std::optional<Instant> last_applied_page = std::nullopt;
  std::optional<Instant> last_push = std::nullopt;

  // The values go into SyncClock by position. They all have the same type here, so two swapped
  // entries would still compile and silently test the wrong time.
  operator SyncClock() const {
    return {supervisor_start, last_completed_pass, cycle_start,       cycle_end,
            last_restart,     offline_reference,   last_applied_page, last_push};
  }
};

TEST(JudgeSyncHealth, Verdicts) {
  // Ages are counted back from this fixed instant, so no row depends on the real time.
  const Instant now = at(10, 0);
  const auto ago = [&](std::chrono::seconds by) { return now - by; };
  // A cycle in progress is judged by the newest of its start, its last applied page and its last
  // push: started 3600 s ago with a page 599 s ago is Ok, while a bare start 601 s ago is Hung.
  // Between cycles the last cycle end counts, or the supervisor start if no cycle has ended.
  const struct {
    const char* name;
    ClockAt clock;
    bool online;
    // Without a link the verdict is Ok whatever the times say, here even 3600 s after the start
    // while online.
    bool link;
    HealthLimits limits;
    // Stalled needs the till to be online and counts from the newest of the supervisor start, the
    // last pass and the offline reference. Back online for 200 s is therefore Ok although the
    // supervisor started 3600 s ago. Times in the future count as not overdue.
    SyncHealth health;
  } cases[] = {
      {"no link is never judged", {.supervisor_start = ago(3600s)}, true, false, kDefaults, SyncHealth::Ok},
      {"cycle without progress",
       {.supervisor_start = ago(700s), .cycle_start = ago(601s)},
       false,
       true,
       kDefaults,
       SyncHealth::Hung},
      {"an hour of pages under 600 s apart",
       {.supervisor_start = ago(3700s), .cycle_start = ago(3600s), .last_applied_page = ago(599s)},
       false,
       true,
       kDefaults,
       SyncHealth::Ok},
      {"a long push still answered",
       {.supervisor_start = ago(3700s), .cycle_start = ago(3600s), .last_push = ago(10s)},
       false,
       true,
       kDefaults,
       SyncHealth::Ok},
      {"no cycle ended since the start", {.supervisor_start = ago(601s)}, false, true, kDefaults, SyncHealth::Hung},
      {"waiting past the limit",
       {.supervisor_start = ago(3600s), .cycle_end = ago(801s)},
       false,
       true,
       {600s, 800s, 800s},
       SyncHealth::Hung},
      {"waiting within the limit",
       {.supervisor_start = ago(3600s), .cycle_end = ago(799s)},
       false,
       true,
       {600s, 800s, 800s},
       SyncHealth::Ok},
      {"online, no pass for 301 s",
       {.supervisor_start = ago(301s), .cycle_end = ago(5s)},
       true,
       true,
       kDefaults,
       SyncHealth::Stalled},
      {"offline, no pass for an hour",
       {.supervisor_start = ago(3600s), .cycle_end = ago(5s)},
       false,
       true,
       kDefaults,
       SyncHealth::Ok},
      {"back online for 200 s",
       {.supervisor_start = ago(3600s), .cycle_end = ago(5s), .offline_reference = ago(200s)},
       true,
       true,
       kDefaults,
       SyncHealth::Ok},
      {"a recent pass",
       {.supervisor_start = ago(3600s), .last_completed_pass = ago(100s), .cycle_end = ago(5s)},
       true,
       true,
       kDefaults,
       SyncHealth::Ok},
      {"the stall limit grows with the interval",
       {.supervisor_start = ago(700s), .cycle_end = ago(5s)},
       true,
       true,
       {600s, 800s, 800s},
       SyncHealth::Ok},
      {"references in the future",
       {.supervisor_start = now + 3600s, .cycle_end = now + 3600s},
       true,
       true,
       kDefaults,
       SyncHealth::Ok},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_sync_health(c.clock, now, c.online, c.link, c.limits), c.health) << c.name;
  }
}

TEST(HealthLimits, IdleLimitsGrowToTwiceTheInterval) {
  // Each idle limit is the larger of its default and twice the interval. An interval of 200 gives
  // 400: below 600, so the wait limit stays at 600, but above 300, so the pass limit becomes 400.
  // Zero and a missing interval both leave the defaults, and the running limit does not depend on
  // the interval.
  const struct {
    std::optional<std::uint32_t> interval;
    std::int64_t between_cycles;
    std::int64_t without_pass;
  } cases[] = {{400, 800, 800}, {300, 600, 600}, {200, 600, 400}, {0, 600, 300}, {std::nullopt, 600, 300}};
  for (const auto& c : cases) {
    const HealthLimits limits = health_limits({}, c.interval);
    EXPECT_EQ(limits.running.count(), 600);
    // The 99 only labels the row without an interval in a failure message; it is not an input.
    EXPECT_EQ(limits.between_cycles.count(), c.between_cycles) << c.interval.value_or(99);
    EXPECT_EQ(limits.without_pass.count(), c.without_pass) << c.interval.value_or(99);
  }
  // Minutes are rounded up: 800 s is 13 minutes and 20 s, which is reported as 14.
  EXPECT_EQ(overdue_message(300s), "No successful sync for more than 5 minutes");
  EXPECT_EQ(overdue_message(800s), "No successful sync for more than 14 minutes");
}

TEST(WatchdogRestart, AtMostOncePerGap) {
  const Instant now = at(10, 0);
  EXPECT_TRUE(watchdog_restart_allowed(ClockAt{}, now, 300s));
  // The gap has to be exceeded, so exactly 300 s is still too soon. A last restart in the future,
  // as after a clock set back, also refuses.
  EXPECT_FALSE(watchdog_restart_allowed(ClockAt{.last_restart = now - 300s}, now, 300s));
  EXPECT_TRUE(watchdog_restart_allowed(ClockAt{.last_restart = now - 301s}, now, 300s));
  EXPECT_FALSE(watchdog_restart_allowed(ClockAt{.last_restart = now + 60s}, now, 300s));
}

TEST(CheckSyncHealth, OverdueOnlineWithItsMessageAndNeverOffline) {
  LoopTill till;
  PosApp& app = till.linked();
  SyncStatusRecord& status = app.sync_status();
  // Both times are 09:00, so the 600 s wait limit stays out of reach while the 300 s pass limit is
  // crossed: 299 s is Ok, 301 s is Stalled.
  status.update_sync_clock([](SyncClock& clock) {
    clock.supervisor_start = at(9, 0);
    clock.cycle_end = at(9, 0);
  });
  app.set_server_online(true);
  (void)status.take_went_offline();
  till.clock->advance(299s);
  EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Ok);
  till.clock->advance(2s);
  EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Stalled);
  EXPECT_TRUE(app.current_sync_status().overdue);
  EXPECT_EQ(app.current_sync_status().last_error, "No successful sync for more than 5 minutes");

  // Offline: overdue falls and the time offline does not count.
  app.set_server_online(false);
  // The clock now stands at 301 + 250 = 551 s past 09:00, which is the 09:09:11 that the offline
  // check records as the new reference.
  till.clock->advance(250s);
  EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Ok);
  EXPECT_FALSE(app.current_sync_status().overdue);
  EXPECT_EQ(status.sync_clock().offline_reference, at(9, 9, 11));
  app.set_server_online(true);
  // Without a fresh cycle end the wait would be 851 s at the next check, past 600 s, and the
  // verdict would be Hung instead of Ok and then Stalled.
  status.update_sync_clock([](SyncClock& clock) { clock.cycle_end = at(9, 9, 11); });
  till.clock->advance(300s);
  EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Ok);
  till.clock->advance(1s);
  EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Stalled);
}

TEST(CheckSyncHealth, ReadsTheIntervalForTheLimitBetweenCycles) {
  const struct {
    std::uint32_t interval;
    std::chrono::seconds limit;
  } cases[] = {{400, 800s}, {300, 600s}};
  for (const auto& c : cases) {
    LoopTill till;
    till.set_interval(c.interval);
    PosApp& app = till.linked();
    app.sync_status().update_sync_clock([](SyncClock& clock) {
      clock.supervisor_start = at(9, 0);
      clock.cycle_end = at(9, 0);
    });
    // Landing exactly on the limit is still Ok; one more second tips it. The till is not set
    // online, so only the wait between cycles can be at fault.
    till.clock->advance(c.limit);
    EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Ok) << c.interval;
    till.clock->advance(1s);
    EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Hung) << c.interval;
    // Offline: not overdue, and the message is left alone.
    EXPECT_FALSE(app.current_sync_status().overdue);
    EXPECT_FALSE(app.current_sync_status().last_error);
  }
}

TEST(CheckSyncHealth, ABusyDatabaseLeavesTheLimitsAsTheyAre) {
  LoopTill till;
  till.set_interval(400);
  PosApp& app = till.linked();
  app.sync_status().update_sync_clock([](SyncClock& clock) {
    clock.supervisor_start = at(9, 0);
    clock.cycle_end = at(9, 0);
  });
  // 601 s lies between the default limit of 600 s and the 800 s that an interval of 400 gives, so
  // the verdict reveals whether the interval was read.
  till.clock->advance(601s);
  std::promise<void> holding;
  std::promise<void> done;
  std::jthread busy([&] {
    (void)app.database().run([&](Connection&) {
      holding.set_value();
      done.get_future().wait();
    });
  });
  // The check must not start until the other thread is inside the database call, or it could still
  // read the interval.
  holding.get_future().wait();
  EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Hung);  // 600 s, the interval unread
  // Released only after the check has returned, so a check that waited for the database would hang
  // the test here.
  done.set_value();
  busy.join();
  EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Ok);  // 800 s
}

TEST(CheckSyncHealth, ATillWithoutLinkOrProfileIsNeverJudged) {
  LoopTill till;
  PosApp& app = till.app();
  app.set_erp_link(std::nullopt);
  app.set_server_online(true);
  // An hour since the start while online would break each limit if the till were judged at all.
  app.sync_status().update_sync_clock([](SyncClock& clock) { clock.supervisor_start = at(9, 0); });
  till.clock->advance(3600s);
  EXPECT_EQ(check_sync_health(app, {}), SyncHealth::Ok);
  EXPECT_FALSE(app.current_sync_status().overdue);
}

// Loop bodies the supervisor runs, counting their starts.
class Loops {
 public:
  // The returned bodies capture this object, so it has to outlive the supervisor that runs them.
  SyncLoopBody ending() {
    return [this](PosApp&, Session*, std::stop_token) { started(); };
  }
  SyncLoopBody throwing() {
    return [this](PosApp&, Session*, std::stop_token) {
      started();
      throw std::runtime_error("boom");
    };
  }
  // Runs until the supervisor stops it.
  SyncLoopBody hanging() {
    return [this](PosApp&, Session*, std::stop_token stop) {
      started();
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      // The predicate never holds, so only a stop request ends the wait. The stop token overload
      // of condition_variable_any is what makes that request wake it.
      never.wait(lock, stop, [] { return false; });
    };
  }

  // True once the loop has started `count` times.
  bool wait_for_starts(int count) {
    std::unique_lock lock(mutex_);
    // The 20 s is real time and bounds a failing test only; a start normally wakes the waiter at
    // once. The test is for at least `count`, since a fast loop may already have started more
    // often.
    return changed_.wait_for(lock, 20s, [&] { return starts_ >= count; });
  }

 private:
  // Called on the loop's thread while the test waits on its own, hence the lock around the
  // counter.
  void started() {
    const std::lock_guard lock(mutex_);
    ++starts_;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int starts_ = 0;
};

// Matches only the beginning of a line, so a case need not spell out fields that follow.
bool logged(const testing::LogCapture& log, std::string_view start) {
  const auto lines = log.lines();
  return std::ranges::any_of(lines, [&](const std::string& line) { return line.starts_with(start); });
}

TEST(SyncSupervisor, RestartsALoopThatEndsOrPanics) {
  const struct {
    const char* name;
    SyncLoopBody (Loops::*body)();
    const char* line;
  } cases[] = {
      {"ends", &Loops::ending, "error sync loop ended; restarting it"},
      {"throws", &Loops::throwing, "error sync loop panicked; restarting it error=boom"},
  };
  for (const auto& c : cases) {
    LoopTill till;
    PosApp& app = till.linked();
    // A backoff left from before the restart, an hour ahead of the clock, which a restart has to
    // clear.
    app.sync_status().set_backoff_until(at(10, 0));
    Loops loops;
    const testing::LogCapture log;
    {
      std::jthread supervisor([&](std::stop_token stop) {
        run_sync_supervisor(app, nullptr, stop, {.timings = {.check_period = 2ms}, .loop = (loops.*c.body)()});
      });
      // Three starts mean at least two restarts while the clock stands at 09:00, so the gap
      // between watchdog restarts does not hold back a loop that ended by itself.
      EXPECT_TRUE(loops.wait_for_starts(3)) << c.name;
    }
    EXPECT_TRUE(logged(log, c.line)) << c.name;
    const SyncClock clock = app.sync_status().sync_clock();
    EXPECT_EQ(clock.last_restart, at(9, 0)) << c.name;
    EXPECT_EQ(clock.cycle_end, at(9, 0)) << c.name;
    EXPECT_FALSE(app.sync_status().backoff_deadline()) << c.name;
  }
}

TEST(SyncSupervisor, TheWatchdogRestartsAStalledLoop) {
  LoopTill till;
  PosApp& app = till.linked();
  app.set_server_online(true);
  (void)app.sync_status().take_went_offline();  // the link is up from here on
  Loops loops;
  const testing::LogCapture log;
  {
    std::jthread supervisor([&](std::stop_token stop) {
      run_sync_supervisor(app, nullptr, stop, {.timings = {.check_period = 2ms}, .loop = loops.hanging()});
    });
    // The clock may only move once the loop is running, so that the supervisor's start is taken at
    // 09:00.
    ASSERT_TRUE(loops.wait_for_starts(1));
    // 301 s passes the 300 s limit without a pass but not the 600 s limits, so the verdict is
    // Stalled and not Hung.
    till.clock->advance(301s);
    EXPECT_TRUE(loops.wait_for_starts(2));
  }
  EXPECT_TRUE(logged(log,
                     "warning sync loop restarted by the watchdog health=Stalled "
                     "last_error=\"No successful sync for more than 5 minutes\""));
  EXPECT_TRUE(app.current_sync_status().overdue);
  // 09:05:01 is the moment of the watchdog's restart. The clock then stands still, so the gap
  // rules out another one.
  EXPECT_EQ(app.sync_status().sync_clock().last_restart, at(9, 5, 1));
}

}  // namespace
}  // namespace pos
