#pragma once

// Keeping the sync lease through a long pass: the cycle takes it and gives it
// back, and the push and the pull renew it before each round of work once it
// has been held a while, so it never runs out under a pass that is still
// going, and a pass whose lease another process took ends at once.

#include <chrono>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"

namespace pos {

class PosApp;

// A lease taken or renewed less than this long ago is not renewed again: the
// rest of it outlasts the longest request of a round (a push batch's 110 s).
inline constexpr std::chrono::seconds kSyncLeaseRenewalAge{10};

// Takes the lease SYNC_LEASE_SECS past `now` for this process's owner when it
// is free, run out or already this owner's, reclaiming the outbox leases run
// out by then. False when another owner holds it.
Result<bool> take_sync_lease(PosApp& app, Instant now);

// Gives the lease back; a failure is dropped, the lease then running out
// within SYNC_LEASE_SECS.
void release_sync_lease(PosApp& app);

// Holds the lease SYNC_LEASE_SECS past now for this process's owner, unless
// this process took or renewed it within the renewal age. False when another
// owner holds it or the database could not renew it; the caller then ends its
// work without touching the sync status, as a cycle whose lease was not taken
// does (only a log line tells of it).
bool renew_sync_lease(PosApp& app);

}  // namespace pos
