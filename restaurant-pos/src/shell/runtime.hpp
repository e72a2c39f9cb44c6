#pragma once

// The shell's multi-threaded runtime: every command call and every short piece
// of background work runs as a task on its threads. The tasks are plain
// blocking code, so the threads are marked as threads that may block: the
// core's database jobs and other blocking work run on them in place.
//
// Tasks run in the order they were handed over, and each goes to the thread
// that went idle last. A till hands over one command at a time, so one thread
// takes command after command with its caches and its core still warm, and
// the others sleep until work overlaps; waking the thread idle the longest, as
// a pool sharing one condition variable does, would start every command on a
// cold thread on another core (half of a short command's time on this road).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "restaurant-core/src/service/sync/status_listener.hpp"

namespace tovira {

class Runtime final : public restaurant::BackgroundTasks {
 public:
  explicit Runtime(std::size_t threads = default_size());
  // Waits for the tasks under way; tasks not started yet are dropped.
  ~Runtime() override;

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues the task; false once the runtime has stopped.
  bool start(std::function<void()> task) override;

  // Drops the tasks not started yet; each thread ends after its task under way.
  void stop();
  // Stops, then waits for the tasks under way.
  void stop_and_wait();

  // As many threads as cores, at least 4.
  static std::size_t default_size();

 private:
  // A thread waiting for a task, until the one that hands it a task or stops
  // the runtime wakes it.
  struct IdleThread {
    std::condition_variable wake;
    bool woken = false;
  };

  void run_tasks();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  // The waiting threads, the one that went idle last at the back.
  std::vector<IdleThread*> idle_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tovira
