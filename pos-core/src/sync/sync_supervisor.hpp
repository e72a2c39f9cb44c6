#pragma once

// The sync supervisor: runs the sync loop on a thread of its own, starts it
// again when it ends or throws, and every check period judges from the sync
// clock whether it still makes progress, restarting a stuck one (at most once
// per restart gap).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "pos-core/src/app/runtime/status.hpp"
#include "pos-core/src/base/timestamp.hpp"

namespace pos {

class PosApp;
class Session;

enum class SyncHealth : std::uint8_t {
  Ok,
  Stalled,  // online, but nothing synced for longer than allowed
  Hung,     // the loop made no progress for longer than allowed
};

std::string_view sync_health_name(SyncHealth health);

// The supervisor's periods; the limits are measured on the facade's clock.
struct SupervisorTimings {
  std::chrono::milliseconds check_period{std::chrono::seconds(30)};
  std::chrono::seconds running_limit{600};   // no progress while a cycle runs
  std::chrono::seconds between_cycles{600};  // no cycle; twice the interval when that is more
  std::chrono::seconds without_pass{300};    // nothing synced; twice the interval when that is more
  std::chrono::seconds restart_gap{300};     // between two watchdog restarts
};

// The limits of one check.
struct HealthLimits {
  std::chrono::seconds running;
  std::chrono::seconds between_cycles;
  std::chrono::seconds without_pass;
};

// The limits for `interval_seconds` (none: the settings did not read; 0
// counts as 1): each of the two idle limits grows to twice the interval.
HealthLimits health_limits(const SupervisorTimings& timings, std::optional<std::uint32_t> interval_seconds);

// The verdict over the sync clock. Without a link to the server it is `Ok`.
// A running cycle is `Hung` after the running limit since the latest of its
// start, its last applied page and its last recorded push; a waiting loop
// after the limit between cycles since the cycle's end (the supervisor's start
// before any). Not hung and online, it is `Stalled` after the limit without a
// pass since the latest of the last pass (the supervisor's start before any),
// the offline reference, the last applied page and the last push. A time in
// the future counts as no time passed.
SyncHealth judge_sync_health(const SyncClock& clock, Instant now, bool online, bool has_link,
                             const HealthLimits& limits);

// A watchdog restart waits `gap` after the last restart (a last restart in
// the future holds it off too).
bool watchdog_restart_allowed(const SyncClock& clock, Instant now, std::chrono::seconds gap);

// "No successful sync for more than {} minutes", the limit in whole minutes
// rounded up.
std::string overdue_message(std::chrono::seconds without_pass);

// One check: the limits read from the settings only when the database is free
// at this instant, the clock's references brought up to date, the verdict,
// and overdue (with its message as the last error when there is none) set or
// cleared in the status.
SyncHealth check_sync_health(PosApp& app, const SupervisorTimings& timings);

// What the supervisor runs as the loop; `run_sync_loop` unless a test says
// otherwise.
using SyncLoopBody = std::function<void(PosApp&, Session*, std::stop_token)>;

struct SupervisorOptions {
  SupervisorTimings timings{};
  SyncLoopBody loop{};  // empty: run_sync_loop
};

// Supervises the loop until `stop` is requested (the application never asks),
// then stops the loop and waits for it.
void run_sync_supervisor(PosApp& app, Session* session, std::stop_token stop, SupervisorOptions options = {});

}  // namespace pos
