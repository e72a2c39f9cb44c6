#include "restaurant-pos/src/shell/idle_lock.hpp"

#include <thread>

namespace tovira {

void run_idle_lock(const std::weak_ptr<restaurant::StaffSessionSeam>& session, const std::function<bool()>& wake) {
  while (wake()) {
    const std::shared_ptr<restaurant::StaffSessionSeam> held = session.lock();
    if (!held) return;
    held->apply_idle_lock();
  }
}

bool sleep_until_next_idle_check() {
  std::this_thread::sleep_for(kIdleCheckInterval);
  return true;
}

}  // namespace tovira
