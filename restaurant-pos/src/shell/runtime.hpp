#pragma once

// The shell's multi-threaded runtime: every command call and every short piece
// of background work runs as a task on its pool of threads. The tasks are plain
// blocking code, so their threads are marked as threads that may block: the
// core's database jobs and other blocking work run on them in place.

#include <atomic>
#include <cstddef>
#include <functional>

#include <boost/asio/thread_pool.hpp>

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

  void stop();
  // Stops, then waits for the tasks under way.
  void stop_and_wait();

  // As many threads as cores, at least 4.
  static std::size_t default_size();

 private:
  boost::asio::thread_pool pool_;
  std::atomic<bool> stopped_{false};
};

}  // namespace tovira
