/*
 * Runs tasks on joinable threads with one way to stop: the request cuts their sleeps short, then
 * the join waits.
 */
#include "restaurant-pos/src/shell/tasks.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace tovira {

bool sleep_unless_stopped(std::stop_token stop, std::chrono::steady_clock::duration wait) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // The predicate stays false, so a spurious wakeup does not end the sleep early.
  woken.wait_for(lock, stop, wait, [] { return false; });
  return !stop.stop_requested();
}

void ShellTasks::start(std::function<void(std::stop_token)> task) { threads_.emplace_back(std::move(task)); }

void ShellTasks::stop() {
  // All are asked before the first join, so they wind down together.
  for (auto& thread : threads_) thread.request_stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace tovira
