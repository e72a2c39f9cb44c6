#pragma once

// The kitchen print task: every 20 seconds, while the kitchen print queue
// holds anything, one retry pass over every waiting job; the same pass runs
// at once when a user asks for it.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// A fixed wait after each turn, not a rate.
inline constexpr std::chrono::seconds kKitchenRetryPeriod{kKotRetrySeconds};

// Prints every waiting job that no other caller is printing and that is still
// queued when its turn comes, records each outcome, and tells the interface
// once of the orders whose jobs it took up. The queue view's jobs after
// (kitchen_queue_jobs); fails only when the queue or that view cannot be read.
Result<std::vector<KotPrintJob>> run_kitchen_retry_pass(const RestaurantService& service);

// One turn of the task: a pass when the queue holds anything (a queue that
// cannot be read counts as empty); a failed pass is logged ("unprinted
// tickets not retried: {}").
void kitchen_print_turn(const RestaurantService& service);

// After every `sleep` of kKitchenRetryPeriod, one turn; returns once `sleep`
// answers false or the service is gone. Holds the service only while a turn
// runs.
void kitchen_print_task(const std::weak_ptr<const RestaurantService>& service,
                        const std::function<bool(std::chrono::seconds)>& sleep);

}  // namespace restaurant
