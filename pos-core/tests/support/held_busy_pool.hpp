#pragma once

#include <chrono>
#include <future>

#include "pos-core/src/app/runtime/blocking_pool.hpp"

namespace pos::testing {

// A one-thread blocking pool whose thread is held busy until let go, so work
// that waits for a pool thread cannot finish meanwhile. Let go at the latest
// when it goes.
class HeldBusyPool {
 public:
  HeldBusyPool() {
    pool.post([held = release_.get_future().share()] { held.wait(); });
  }
  HeldBusyPool(const HeldBusyPool&) = delete;
  HeldBusyPool& operator=(const HeldBusyPool&) = delete;
  ~HeldBusyPool() { let_go(); }

  // Whether `answer` came while the pool was held (the wait only guards
  // against a hang); the pool is let go either way.
  template <class T>
  bool answered_while_held(const std::future<T>& answer) {
    const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    let_go();
    return answered;
  }

  BlockingPool pool{1};

 private:
  void let_go() {
    if (held_) release_.set_value();
    held_ = false;
  }

  std::promise<void> release_;
  bool held_ = true;
};

}  // namespace pos::testing
