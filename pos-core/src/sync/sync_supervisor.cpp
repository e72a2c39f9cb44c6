/*
 * Keeps one sync loop running on its own thread and replaces it when it ends, throws or stops
 * making progress. The supervisor waits on the loop task for one check period at a time; an ended
 * loop is restarted at once, otherwise a health check takes a snapshot of the sync clock and
 * judges it. The clock and the status live in the app's status record, which is updated through
 * callbacks. An old task is destroyed, and so joined, before its successor starts, so two loops of
 * one supervisor do not overlap. Leaving the function destroys the last task the same way.
 */
#include "pos-core/src/sync/sync_supervisor.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/records/device/settings.hpp"
#include "pos-core/src/sync/sync_loop.hpp"

namespace pos {

namespace {

using std::chrono::seconds;

// The time since `reference`; none passed when it lies ahead.
Instant::duration since(Instant reference, Instant now) {
  return now > reference ? now - reference : Instant::duration::zero();
}

// Absent times are skipped, and the result is never earlier than `first`.
Instant latest(Instant first, std::initializer_list<std::optional<Instant>> others) {
  for (const auto& other : others) {
    if (other && *other > first) first = *other;
  }
  return first;
}

// The loop on its own thread. An exception that escapes the loop is its
// panic, caught on that thread and kept for the supervisor.
class LoopTask {
 public:
  // The body is copied into the thread, while `app` is held by reference and must outlive the
  // task.
  LoopTask(PosApp& app, Session* session, const SyncLoopBody& body)
      : thread_([this, &app, session, body](std::stop_token stop) {
          std::optional<std::string> panic;
          try {
            body(app, session, stop);
          } catch (const std::exception& error) {
            panic = error.what();
          } catch (...) {
            panic = "unknown failure";
          }
          // The end and its panic are written under one lock, so a waiter that sees `finished_`
          // also reads the final panic.
          const std::lock_guard lock(mutex_);
          finished_ = true;
          panic_ = std::move(panic);
          ended_.notify_all();
        }) {}

  LoopTask(const LoopTask&) = delete;
  LoopTask& operator=(const LoopTask&) = delete;
  // Asks the loop to stop and waits for it.
  ~LoopTask() {
    // The join lasts until the body returns, so a loop body has to watch its stop token.
    thread_.request_stop();
    thread_.join();
  }

  // True when the loop has ended; false after `timeout` or a stop request.
  bool wait_ended(std::chrono::milliseconds timeout, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A stop request wakes the wait early, so a shutdown does not sit out the check period. What
    // comes back is the predicate's value, not the reason for waking.
    return ended_.wait_for(lock, stop, timeout, [&] { return finished_; });
  }

  std::optional<std::string> panic() {
    const std::lock_guard lock(mutex_);
    return panic_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ended_;
  bool finished_ = false;
  std::optional<std::string> panic_;
  // Last, so the members it uses exist before it starts and after it ends.
  std::jthread thread_;
};

}  // namespace

std::string_view sync_health_name(SyncHealth health) {
  switch (health) {
    case SyncHealth::Ok: return "Ok";
    case SyncHealth::Stalled: return "Stalled";
    case SyncHealth::Hung: return "Hung";
  }
  return "Ok";
}

HealthLimits health_limits(const SupervisorTimings& timings, std::optional<std::uint32_t> interval_seconds) {
  HealthLimits limits{timings.running_limit, timings.between_cycles, timings.without_pass};
  if (interval_seconds) {
    // Widened to 64 bits before doubling, so a large interval does not wrap. With the default
    // limits, an interval of 200 s gives 400 s: the limit between cycles stays 600 and the one
    // without a pass grows from 300 to 400.
    const seconds twice(2 * static_cast<std::int64_t>(std::max<std::uint32_t>(*interval_seconds, 1)));
    limits.between_cycles = std::max(limits.between_cycles, twice);
    limits.without_pass = std::max(limits.without_pass, twice);
  }
  return limits;
}

SyncHealth judge_sync_health(const SyncClock& clock, Instant now, bool online, bool has_link,
                             const HealthLimits& limits) {
  if (!has_link) return SyncHealth::Ok;
  // Before the supervisor's first note of its start, its start is now.
  const Instant start = clock.supervisor_start.value_or(now);
  // Progress inside a cycle counts, not only its length: a cycle started 700 s ago whose last page
  // was applied 100 s ago is within a 600 s limit.
  if (clock.cycle_start) {
    if (since(latest(*clock.cycle_start, {clock.last_applied_page, clock.last_push}), now) > limits.running) {
      return SyncHealth::Hung;
    }
  } else if (since(clock.cycle_end.value_or(start), now) > limits.between_cycles) {
    return SyncHealth::Hung;
  }
  // The offline reference keeps time spent offline from counting against the loop: with a last
  // pass 1000 s ago and a reference 200 s ago, 200 s are compared with the limit.
  const Instant progress = latest(clock.last_completed_pass.value_or(start),
                                  {clock.offline_reference, clock.last_applied_page, clock.last_push});
  if (online && since(progress, now) > limits.without_pass) return SyncHealth::Stalled;
  return SyncHealth::Ok;
}

bool watchdog_restart_allowed(const SyncClock& clock, Instant now, seconds gap) {
  // The comparison is strict: with a gap of 300 s, a restart exactly 300 s after the last one
  // still waits.
  return !clock.last_restart || since(*clock.last_restart, now) > gap;
}

std::string overdue_message(seconds without_pass) {
  // Adding 59 before the division rounds up: 300 s gives 5 minutes, 301 s gives 6.
  const auto minutes = (std::max<std::int64_t>(without_pass.count(), 0) + 59) / 60;
  return fmt::format("No successful sync for more than {} minutes", minutes);
}

SyncHealth check_sync_health(PosApp& app, const SupervisorTimings& timings) {
  SyncStatusRecord& status = app.sync_status();
  const Instant now = app.clock().now();
  const bool has_link = app.erp_link().has_value();
  const bool online = status.is_server_online();

  // The supervisor never waits for the connection: busy, the limits stay.
  std::optional<std::uint32_t> interval;
  // Two levels can be empty: the outer when the database was busy, the inner when the settings did
  // not load. Both leave `interval` unset.
  if (const auto read = app.database().try_run([](Connection& connection) { return Settings::load(connection); });
      read && *read) {
    interval = (*read)->sync_interval_seconds;
  }
  const HealthLimits limits = health_limits(timings, interval);

  // This moves the offline reference even when the server is online again by the time of this
  // check.
  const bool went_offline = status.take_went_offline();
  SyncClock clock;
  status.update_sync_clock([&](SyncClock& current) {
    if (!current.supervisor_start) current.supervisor_start = now;
    if (!online || went_offline) current.offline_reference = now;
    // Copied inside the update, so the verdict rests on one consistent state of the clock.
    clock = current;
  });

  const SyncHealth health = judge_sync_health(clock, now, online, has_link, limits);
  status.update([&](SyncStatus& current) {
    // Recovery clears only the overdue flag; `last_error` stays as it is.
    if (health == SyncHealth::Ok) {
      current.overdue = false;
      return;
    }
    // A loop that is hung while offline is still reported to the caller, but not shown as overdue.
    current.overdue = online;
    if (online && !current.last_error) current.last_error = overdue_message(limits.without_pass);
  });
  return health;
}

void run_sync_supervisor(PosApp& app, Session* session, std::stop_token stop, SupervisorOptions options) {
  const SyncLoopBody body = options.loop ? std::move(options.loop) : SyncLoopBody(run_sync_loop);
  const SupervisorTimings& timings = options.timings;
  SyncStatusRecord& status = app.sync_status();

  const Instant started = app.clock().now();
  // Noted before the first loop starts, so the limits have a reference while no cycle or pass is
  // recorded.
  status.update_sync_clock([&](SyncClock& clock) { clock.supervisor_start = started; });
  auto task = std::make_unique<LoopTask>(app, session, body);

  // The order matters: the status and clock are reset only once the old loop is gone and can no
  // longer write to them. Without the reset of the cycle times, the next check would measure from
  // the stuck cycle and find the new loop hung.
  const auto restart = [&] {
    task.reset();  // stops the old loop and waits for it
    status.clear_backoff_deadline();
    const Instant now = app.clock().now();
    status.update_sync_clock([&](SyncClock& clock) {
      clock.last_restart = now;
      clock.cycle_start.reset();
      clock.cycle_end = now;
    });
    task = std::make_unique<LoopTask>(app, session, body);
  };

  while (!stop.stop_requested()) {
    // This restart does not wait for the restart gap, but it is recorded as the last restart and
    // so holds off the watchdog.
    if (task->wait_ended(timings.check_period, stop)) {
      if (const auto panic = task->panic()) {
        log_event(LogLevel::error, "sync loop panicked; restarting it", {{"error", *panic}});
      } else {
        log_event(LogLevel::error, "sync loop ended; restarting it");
      }
      restart();
      continue;
    }
    // The wait also returns false on a stop request; without this test a shutdown could still run
    // a check and start a new loop.
    if (stop.stop_requested()) break;

    const SyncHealth health = check_sync_health(app, timings);
    if (health == SyncHealth::Ok) continue;
    if (!watchdog_restart_allowed(status.sync_clock(), app.clock().now(), timings.restart_gap)) continue;
    const std::string last_error = status.current().last_error.value_or("");
    log_warn("sync loop restarted by the watchdog", {{"health", sync_health_name(health)}, {"last_error", last_error}});
    restart();
  }
}

}  // namespace pos
