#pragma once

// Keeping the sync lease through a long pass: the push and the pull renew it
// before each round of work, so it never runs out under a pass that is still
// going, and a pass whose lease another process took ends at once.

namespace pos {

class PosApp;

// Holds the lease SYNC_LEASE_SECS past now for this process's owner. False
// when another owner holds it or the database could not renew it; the caller
// then ends its work without touching the sync status, as a cycle whose lease
// was not taken does (only a log line tells of it).
bool renew_sync_lease(PosApp& app);

}  // namespace pos
