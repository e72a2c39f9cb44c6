#include "restaurant-core/src/printing/kitchen_views.hpp"

#include <array>
#include <string_view>

namespace restaurant {

namespace {

constexpr std::array<std::string_view, 4> kHubQueueStates = {"none", "answered", "unreachable", "older"};

}  // namespace

pos::JsonValue kitchen_queue_json(const KitchenQueueView& queue) {
  // Set in byte order by hand: sorting the whole value would reorder the keys
  // inside each job as well.
  pos::JsonValue out = pos::JsonValue::object();
  out.set("hub", kHubQueueStates[static_cast<std::size_t>(queue.hub)]);
  out.set("jobs", KotPrintJob::list_to_json(queue.jobs));
  return out;
}

}  // namespace restaurant
