#pragma once

// The shell's own background threads (update checks, the idle lock, kitchen
// retries): each asked to stop and joined when the shell stops, so none
// outlives the core or the log.

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

namespace tovira {

// Sleeps `wait`, or less when `stop` is asked; false once it is.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::steady_clock::duration wait);

class ShellTasks {
 public:
  ShellTasks() = default;
  ShellTasks(const ShellTasks&) = delete;
  ShellTasks& operator=(const ShellTasks&) = delete;
  ~ShellTasks() { stop(); }

  // Runs `task` on a thread of its own until it returns.
  void start(std::function<void(std::stop_token)> task);

  // Asks every task to stop, then waits for each; a turn under way finishes.
  void stop();

 private:
  std::vector<std::jthread> threads_;
};

}  // namespace tovira
