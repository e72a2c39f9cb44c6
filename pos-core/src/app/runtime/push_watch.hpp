#pragma once

// The hub's push sequence as its live readers wait on it: raised after each
// published event is committed, never lowered, closed when the core goes.
// Waiters may be woken to look at a condition of their own (a client that
// left), which `poke` does.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pos {

// How long a stored push event is kept, and how many of the newest.
struct PushRetention {
  std::chrono::seconds max_age{86400};
  std::int64_t keep = 50000;
};

class PushSeqWatch {
 public:
  std::int64_t current() const {
    std::lock_guard lock(mutex_);
    return seq_;
  }
  // Raises the sequence to `seq` (never lowers it) and wakes every waiter.
  void raise(std::int64_t seq) {
    {
      std::lock_guard lock(mutex_);
      if (seq <= seq_) return;
      seq_ = seq;
    }
    changed_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // Wakes every waiter to check its own stop condition.
  void poke() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }

  struct Woken {
    std::int64_t seq = 0;
    bool closed = false;
  };
  // Waits until the sequence passes `seen`, the watch closes, `stop()` holds
  // or `until` comes; the state then.
  template <class Clock, class Duration, class Stop>
  Woken wait(std::int64_t seen, std::chrono::time_point<Clock, Duration> until, Stop stop) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return closed_ || seq_ > seen || stop(); });
    return {seq_, closed_};
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t seq_ = 0;
  bool closed_ = false;
};

}  // namespace pos
