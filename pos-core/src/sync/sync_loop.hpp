#pragma once

// The sync loop: one sync pass per cycle under the sync run lock and the
// sync lease, then a wait of the sync interval, cut short by a wake-up, by an
// outbox event falling due or stretched by the server's back-off. After a
// cycle that found the server unreachable, nothing starts the next before the
// offline pause, and waiting events start it then. It runs on its own thread
// until a stop is requested; nothing else ends it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "pos-core/src/base/timestamp.hpp"

namespace pos {

class PosApp;
class Session;

// The interval used when the settings cannot be read, and the shortest wait.
inline constexpr std::chrono::seconds kUnreadIntervalWait{30};
inline constexpr std::chrono::seconds kShortestCycleWait{1};

// What the wait after a cycle is made of.
struct CycleWaitInputs {
  Instant now;
  std::optional<std::uint32_t> interval_seconds;  // none: the settings did not read
  bool idle = false;                              // the sync phase is `Idle`
  std::optional<Instant> earliest_due;            // the earliest waiting event's next attempt
  std::optional<Instant> backoff_deadline;
  // The cycle found the server unreachable: the pause before the next try.
  std::optional<std::chrono::milliseconds> offline_pause;
};

// The interval (30 s unread, 0 counts as 1 s); when idle, no later than the
// earliest due event but at least 1 s; after an offline stop, no later than
// the earliest due event either but never before the offline pause; never
// before the back-off deadline.
std::chrono::milliseconds next_cycle_wait(const CycleWaitInputs& inputs);

// One cycle: the run lock held throughout, the device profile, the back-off,
// the lease, the pass (again after a terminal found its master anew), the
// lease released, the cycle's end, the outbox counts and the hub status.
void run_sync_cycle(PosApp& app, Session* session, std::stop_token stop);

// The pause before the next try when the last cycle stopped offline, none
// otherwise.
std::optional<std::chrono::milliseconds> offline_pause(PosApp& app);

// Reads the wait's inputs and returns the wait.
std::chrono::milliseconds cycle_wait(PosApp& app, std::optional<std::chrono::milliseconds> offline_pause);

// Cycles until `stop` is requested, waiting between them on the sync wake-up
// (held to the offline pause); transfers on this thread obey `stop` too. The
// first cycle starts at once.
void run_sync_loop(PosApp& app, Session* session, std::stop_token stop);

}  // namespace pos
