#pragma once

// The kitchen print screen's views: the kitchen print jobs waiting to print,
// and the queue with whether the outlet hub's jobs could be added.

#include <cstdint>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"

namespace restaurant {

// Whether the outlet hub's kitchen queue was added to this till's.
enum class HubQueueState : std::uint8_t { none, answered, unreachable, older };

struct KitchenQueueView {
  std::vector<KotPrintJob> jobs;
  HubQueueState hub = HubQueueState::none;
};

// {"hub", "jobs"} in that byte order, "hub" one of "none", "answered",
// "unreachable", "older"; the jobs keep their own key order, so the value
// is answered as it is.
pos::JsonValue kitchen_queue_json(const KitchenQueueView& queue);

}  // namespace restaurant
