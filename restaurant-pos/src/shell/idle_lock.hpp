#pragma once

// The idle lock task: signs a cashier out who has been idle for the till's
// limit, checked every 15 seconds for the life of the process.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include "restaurant-core/src/service/service_seams.hpp"

namespace tovira {

inline constexpr std::chrono::seconds kIdleCheckInterval{15};

// After every wake, the session's idle lock. Runs until `wake` answers false
// or the session is gone; it holds the session only while a check runs.
void run_idle_lock(const std::weak_ptr<restaurant::StaffSessionSeam>& session, const std::function<bool()>& wake);

// The task's wake in the running application: kIdleCheckInterval of sleep;
// false once `stop` is asked.
bool sleep_until_next_idle_check(std::stop_token stop);

}  // namespace tovira
