#pragma once

// Wakes the sync loop out of its wait between cycles. One permit is kept:
// wake-ups while the loop is busy count as one, taken by its next wait.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace pos {

class SyncWakeup {
 public:
  void notify();
  // Returns when a permit is taken (true), `timeout` has passed or a stop is
  // requested (false).
  bool wait_for(std::chrono::steady_clock::duration timeout, std::stop_token stop);

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool permit_ = false;
};

}  // namespace pos
