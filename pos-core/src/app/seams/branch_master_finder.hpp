#pragma once

// Finding a terminal's branch master again after it stopped answering at the
// address the terminal knew. The branch layer implements it.

namespace pos {

class PosApp;

class BranchMasterFinder {
 public:
  virtual ~BranchMasterFinder() = default;
  // True when the master answered at a new address and the facade's link now
  // points there.
  virtual bool rediscover_branch_master(PosApp& app) = 0;
};

}  // namespace pos
