#pragma once

// The approvals managers granted in this process, each usable once within 600
// seconds: memory only, so a restart forgets them all. Its mutex is held only
// for the list operations, never across a job or a wait; callers read the
// clock before they call.

#include <mutex>
#include <span>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/records/staff/approval.hpp"

namespace pos {

class GrantedApprovals {
 public:
  // Drops every entry no longer fresh at `now`, then keeps the new grant.
  void grant(Approval approval, Instant now);
  // Takes out, for each given approval fresh at `now`, the first stored twin
  // (all four fields equal); the approvals taken, in the given order. Of two
  // callers presenting one approval, exactly one takes it.
  std::vector<Approval> take(std::span<const Approval> given, Instant now);
  // Keeps again those still fresh at `now`, in order; stale ones are dropped.
  void give_back(std::span<const Approval> approvals, Instant now);
  // Those of the list fresh at `now` with a stored twin, in their order; the
  // store is not changed.
  std::vector<Approval> outstanding(std::span<const Approval> approvals, Instant now) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Approval> kept_;
};

}  // namespace pos
