/*
 * Repeats sync cycles until a stop is requested. A cycle tests in turn what it needs (profile,
 * link, back-off, lease) and leaves at the first that is missing. Otherwise it runs the pass and
 * gives the lease back. Outcomes travel through the shared sync status rather than return values:
 * the phase, offline stops and back-off deadline a cycle leaves there decide how long the loop
 * then sleeps.
 */
#include "pos-core/src/sync/sync_loop.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "pos-core/src/app.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "pos-core/src/sync/sync_lease.hpp"
#include "pos-core/src/sync/sync_pass.hpp"

namespace pos {

namespace {

using std::chrono::milliseconds;

// A profile the pass can work with: registered, with its outlet and prefix.
bool ready_to_sync(const std::optional<DeviceProfile>& profile) {
  return profile && profile->server_url && profile->device_short && profile->pos_profile && profile->offline_prefix;
}

// Never negative: a moment already past gives zero, so callers can feed the result straight into
// min and max.
milliseconds until(Instant from, Instant to) {
  return to > from ? std::chrono::duration_cast<milliseconds>(to - from) : milliseconds{0};
}

// Steps 2 to 8 of a cycle, under the run lock.
void sync_under_lock(PosApp& app, Session* session, std::stop_token stop) {
  SyncStatusRecord& status = app.sync_status();
  const auto profile = app.db_task([](Connection& connection) { return load_device_profile(connection); });
  if (!profile) {
    status.stop_sync(SyncPhase::Backoff, profile.error().message);
    return;
  }
  std::optional<ErpClient> client = app.erp_link();
  // A till not set up yet is no failure: the phase goes to Idle without a message, and the next
  // cycle looks again.
  if (!ready_to_sync(*profile) || !client) {
    status.set_sync_phase(SyncPhase::Idle);
    return;
  }

  if (const auto deadline = status.backoff_deadline()) {
    if (app.clock().now() < *deadline) {
      status.set_sync_phase(SyncPhase::Backoff);
      return;
    }
    // The deadline has been reached, so it is dropped before the pass, which may set a new one.
    status.clear_backoff_deadline();
  }

  const Instant now = app.clock().now();
  const auto taken = take_sync_lease(app, now);
  if (!taken) {
    status.stop_sync(SyncPhase::Backoff, taken.error().message);
    return;
  }
  // Another owner holds the lease, so there is nothing to release, and the phase stays as the last
  // cycle left it.
  if (!*taken) return;

  const std::string& device_id = (*profile)->device_id;
  const bool stopped_early = run_sync_pass(app, *client, device_id, session, stop);
  const auto& finder = app.config().branch_master_finder;
  // The search for a master comes last in the condition, so it runs just for a terminal whose pass
  // ended offline with no stop requested. The second pass runs under the same lease and asks for
  // the link again, since the master may have moved. Its result is dropped because the status
  // carries it.
  if (stopped_early && finder && (*profile)->role == DeviceRole::terminal &&
      status.current().phase == SyncPhase::Offline && !stop.stop_requested() && finder->rediscover_branch_master(app)) {
    if (const auto moved = app.erp_link()) run_sync_pass(app, *moved, device_id, session, stop);
  }
  // Both outcomes of the pass reach this line. A return added after the lease was taken would keep
  // it held until it runs out.
  release_sync_lease(app);
}

}  // namespace

milliseconds next_cycle_wait(const CycleWaitInputs& inputs) {
  const std::uint32_t seconds = inputs.interval_seconds ? std::max<std::uint32_t>(*inputs.interval_seconds, 1)
                                                        : static_cast<std::uint32_t>(kUnreadIntervalWait.count());
  milliseconds wait = std::chrono::seconds(seconds);
  // With a 30 s interval and idle, an event due in 5 s gives 5 s, and one overdue gives 0, raised
  // to 1 s. With an offline pause of 8 s and an event due now, the wait is 8 s.
  if ((inputs.idle || inputs.offline_pause) && inputs.earliest_due) {
    wait = std::max<milliseconds>(std::min(wait, until(inputs.now, *inputs.earliest_due)),
                                  inputs.offline_pause.value_or(kShortestCycleWait));
  }
  if (inputs.offline_pause) wait = std::max(wait, *inputs.offline_pause);
  // Applied last, so it outweighs an earlier due event: due in 5 s with the deadline 60 s away
  // waits 60 s.
  if (inputs.backoff_deadline) wait = std::max(wait, until(inputs.now, *inputs.backoff_deadline));
  return wait;
}

void run_sync_cycle(PosApp& app, Session* session, std::stop_token stop) {
  const std::lock_guard run_lock(app.sync_lock());
  SyncStatusRecord& status = app.sync_status();
  const Instant started = app.clock().now();
  status.update_sync_clock([&](SyncClock& clock) { clock.cycle_start = started; });

  {
    // Leaving the branch master ends the cycle instead of waiting it out.
    const TransferCuts::Running transfers(app.transfer_cuts(), stop);
    sync_under_lock(app, session, transfers.token());
  }

  const Instant ended = app.clock().now();
  status.update_sync_clock([&](SyncClock& clock) {
    clock.cycle_start.reset();
    clock.cycle_end = ended;
  });
  // Comes before the loop's call to cycle_wait, which reads the pending count.
  app.refresh_outbox_counts();
  if (const auto& hub = app.config().extensions.device_reset) hub->refresh_hub_status(app);
}

std::optional<milliseconds> offline_pause(PosApp& app) {
  SyncStatusRecord& status = app.sync_status();
  const std::uint32_t stops = status.offline_stops();
  if (status.current().phase != SyncPhase::Offline || stops == 0) return std::nullopt;
  return offline_retry_pause(app.config().offline_retry, stops);
}

milliseconds cycle_wait(PosApp& app, std::optional<milliseconds> offline_pause) {
  CycleWaitInputs inputs;
  if (const auto settings = app.background_task([&] { return load_settings_job(app.database()); })) {
    inputs.interval_seconds = settings->sync_interval_seconds;
  }
  const SyncStatus status = app.current_sync_status();
  inputs.idle = status.phase == SyncPhase::Idle;
  inputs.offline_pause = offline_pause;
  inputs.now = app.clock().now();
  if (inputs.idle) {
    // A failed read or an empty outbox leaves no due time, and the full interval stands.
    if (const auto due = app.background_task([&] { return next_outbox_due_job(app.database()); }); due && *due) {
      inputs.earliest_due = parse_utc_millis(**due);
    }
  } else if (offline_pause && status.pending > 0) {
    // What waits, new events among it, goes as soon as the pause allows: the
    // counts are the cycle's own, read as it ended.
    inputs.earliest_due = inputs.now;
  }
  inputs.backoff_deadline = app.sync_status().backoff_deadline();
  return next_cycle_wait(inputs);
}

void run_sync_loop(PosApp& app, Session* session, std::stop_token stop) {
  const ScopedTransferStop transfers(stop);
  while (!stop.stop_requested()) {
    run_sync_cycle(app, session, stop);
    if (stop.stop_requested()) return;
    const auto pause = offline_pause(app);
    // Measured on the steady clock, so setting the wall clock cannot change the pause, and fixed
    // before cycle_wait reads the database, so that time counts towards it.
    const auto pause_ends = std::chrono::steady_clock::now() + pause.value_or(milliseconds{0});
    if (!app.sync_wakeup().wait_for(cycle_wait(app, pause), stop)) continue;
    // Every write wakes the loop: while the server stays away, the wake-ups
    // wait for the pause rather than each trying it again.
    for (auto now = std::chrono::steady_clock::now(); now < pause_ends && !stop.stop_requested() && offline_pause(app);
         now = std::chrono::steady_clock::now()) {
      (void)app.sync_wakeup().wait_for(pause_ends - now, stop);
    }
  }
}

}  // namespace pos
