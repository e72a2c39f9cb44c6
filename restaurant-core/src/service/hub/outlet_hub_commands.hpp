#pragma once

// The outlet hub's restaurant commands run by the restaurant service: order
// changes of paired devices recorded once and printed once, bill holds and
// managers' approvals, the outlet reads, bills and kitchen tickets printed on
// the hub's printers and its kitchen print queue, QR decisions, and the back
// office asked for its tills. Each body answers its reply record as a JSON
// value or the hub's error reply.

#include <memory>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "restaurant-core/src/gateway/hub_commands.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

class OutletHubCommands final : public HubCommandBodies {
 public:
  explicit OutletHubCommands(std::weak_ptr<const RestaurantService> service) : service_(std::move(service)) {}

  bool ready() const override { return !service_.expired(); }
  pos::HubResult<pos::JsonValue> run(const HubCommandCall& call) const override;

 private:
  std::weak_ptr<const RestaurantService> service_;
};

// Hands the running service to the outlet hub's command handler, and to the
// order kind the hub's intake runs for tills' changes: its clock, outlet, owner
// check and announcements. Done once the service is built; the handler
// answers "The restaurant is starting" until then.
void attach_outlet_hub(const std::shared_ptr<const RestaurantService>& service);

}  // namespace restaurant
