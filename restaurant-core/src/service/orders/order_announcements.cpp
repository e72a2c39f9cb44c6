/*
 * Announces changed orders to the outlet's devices from a background task. The publisher class
 * filters by device role, copies what the task needs and starts it; the free function then sends a
 * single event carrying the order ids to the topics derived from the stations. Callers get no
 * result back: a task that did not start and a publish that failed both end as log lines.
 */
#include "restaurant-core/src/service/orders/order_announcements.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/hub/push/push.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"

namespace restaurant {

void orders_changed_hub_task(HubEventPublisher& publisher, std::span<const std::string> local_ids,
                             std::span<const std::string> topics) {
  const auto published = publisher.publish_hub_event(kOrdersChangedEvent, topics, pos::local_ids_json(local_ids));
  if (!published) pos::log_warn(fmt::format("could not publish order changes: {}", published.error().message));
}

HubOrderChangePublisher::HubOrderChangePublisher(std::shared_ptr<OutletHubSeam> link,
                                                 std::shared_ptr<BackgroundTasks> tasks,
                                                 std::shared_ptr<HubEventPublisher> hub_events)
    : link_(std::move(link)), tasks_(std::move(tasks)), hub_events_(std::move(hub_events)) {
  // Tests the members, since the parameters were already moved from; later calls dereference all
  // three without checking.
  if (!link_ || !tasks_ || !hub_events_) throw std::invalid_argument("order change publisher: every seam is required");
}

void HubOrderChangePublisher::publish_order_changes(std::span<const std::string> local_ids,
                                                    std::span<const std::string> stations) {
  if (local_ids.empty() || link_->device_role() != pos::DeviceRole::hub) return;
  // The spans only borrow the caller's memory, which may be gone when the task runs, so the ids
  // are copied and the topics built now. The captured shared pointer keeps the publisher alive
  // even if this object is destroyed first.
  const bool started = tasks_->start(
      [publisher = hub_events_, ids = std::vector(local_ids.begin(), local_ids.end()),
       topics = pos::station_event_topics(stations)] { orders_changed_hub_task(*publisher, ids, topics); });
  if (!started) pos::log_event(pos::LogLevel::debug, "no runtime: background task not started");
}

}  // namespace restaurant
