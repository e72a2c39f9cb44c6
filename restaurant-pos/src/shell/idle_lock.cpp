/*
 * Repeats the session's idle check after each wake, holding only a weak reference while it sleeps.
 */
#include "restaurant-pos/src/shell/idle_lock.hpp"

#include "restaurant-pos/src/shell/tasks.hpp"

namespace tovira {

void run_idle_lock(const std::weak_ptr<restaurant::StaffSessionSeam>& session, const std::function<bool()>& wake) {
  while (wake()) {
    // Locked anew on each round, so this loop never keeps a finished session alive between checks.
    const std::shared_ptr<restaurant::StaffSessionSeam> held = session.lock();
    if (!held) return;
    held->apply_idle_lock();
  }
}

bool sleep_until_next_idle_check(std::stop_token stop) { return sleep_unless_stopped(stop, kIdleCheckInterval); }

}  // namespace tovira
