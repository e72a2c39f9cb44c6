#pragma once

// The outlet hub tells its devices which orders changed: one
// "orders://changed" event of the restaurant extension with the orders' ids,
// to the point-of-sale side and the kitchen stations of the orders' lines.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "restaurant-core/src/service/service_seams.hpp"
#include "restaurant-core/src/service/sync/status_listener.hpp"

namespace restaurant {

// Publishes {"localIds": [...]} to the topics; a failure is only logged.
void orders_changed_hub_task(HubEventPublisher& publisher, std::span<const std::string> local_ids,
                             std::span<const std::string> topics);

// On the hub, each call with ids starts one background task publishing the
// change; on other devices it does nothing. Every seam is required.
class HubOrderChangePublisher final : public OrderChangePublisher {
 public:
  HubOrderChangePublisher(std::shared_ptr<OutletHubSeam> link, std::shared_ptr<BackgroundTasks> tasks,
                          std::shared_ptr<HubEventPublisher> hub_events);

  void publish_order_changes(std::span<const std::string> local_ids, std::span<const std::string> stations) override;

 private:
  const std::shared_ptr<OutletHubSeam> link_;
  const std::shared_ptr<BackgroundTasks> tasks_;
  const std::shared_ptr<HubEventPublisher> hub_events_;
};

}  // namespace restaurant
