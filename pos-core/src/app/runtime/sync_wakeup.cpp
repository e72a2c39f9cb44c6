/*
 * Passes a single permit from `notify` to `wait_for`, so a wake-up raised before the wait begins
 * ends that wait at once.
 */
#include "pos-core/src/app/runtime/sync_wakeup.hpp"

namespace pos {

void SyncWakeup::notify() {
  {
    const std::lock_guard lock(mutex_);
    permit_ = true;
  }
  wake_.notify_all();
}

bool SyncWakeup::wait_for(std::chrono::steady_clock::duration timeout, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const bool woken = wake_.wait_for(lock, stop, timeout, [&] { return permit_; });
  if (woken) permit_ = false;
  return woken;
}

}  // namespace pos
