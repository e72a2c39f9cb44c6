#include <optional>
#include <string_view>

#include "restaurant-core/src/engine/state/fire_result.hpp"
#include "restaurant-core/src/records/bills/hold_override.hpp"
#include "restaurant-core/src/service/live/hub_fire.hpp"
#include "restaurant-core/src/service/orders/order_pricing.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// On a terminal through the outlet hub, elsewhere (and with the hub away)
// on this till.
Answer order_fire(const CommandInput& input) {
  const restaurant::RestaurantService& service = input.service();
  TRY_ASSIGN(const std::optional<std::string> actor, service.acting_user());
  TRY_ASSIGN(const restaurant::FireResult fired,
             restaurant::fire_order_anywhere(service, actor, input.json("payload")));
  return fired.serialize();
}

// A void's approver has no PIN beside the payload: on this till it is the
// manager signed in by PIN, on a terminal the approval the hub granted after
// verify_manager_pin.
Answer order_void(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::OrderRecord order, input.service().void_order(input.json("payload"), ""));
  return order.serialize();
}

// The pricing service reads its members from the argument object itself.
Answer menu_prices(const CommandInput& input) {
  TRY_ASSIGN(pos::JsonValue prices, restaurant::menu_prices(input.service(), input.object()));
  return value_answer(std::move(prices));
}

Answer order_set_pricing(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::OrderRecord order, restaurant::order_set_pricing(input.service(), input.object()));
  return order.serialize();
}

Answer override_order_hold(const CommandInput& input) {
  TRY_ASSIGN(const std::optional<restaurant::HoldOverride> granted,
             input.service().override_order_hold(input.text("orderLocalId"), input.text("approver"), input.text("pin"),
                                                 input.text("reason")));
  return granted ? record_answer(granted->to_value()) : null_answer();
}

}  // namespace tovira::commands
