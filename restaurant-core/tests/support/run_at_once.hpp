#pragma once

// Background tasks that run at once, in the caller's thread.

#include <functional>

#include "restaurant-core/src/service/sync/status_listener.hpp"

namespace restaurant::testing {

class RunAtOnce final : public BackgroundTasks {
 public:
  bool start(std::function<void()> task) override {
    task();
    return true;
  }
};

}  // namespace restaurant::testing
