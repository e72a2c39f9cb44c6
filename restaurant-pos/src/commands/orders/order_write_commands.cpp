#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/orders/order_road.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

namespace {

// Whether the event's added items get their prices from the outlet's price
// lists before it goes out.
enum class Pricing : bool { none, priced };

// One order event on the service's road (the hub on a terminal, this till
// otherwise); the command never picks the road itself. The payload is the
// engine's to check.
Answer submit_order_command(const CommandInput& input, std::string_view operation, Pricing pricing) {
  const restaurant::RestaurantService& service = input.service();
  TRY_ASSIGN(const std::optional<std::string> actor, service.acting_user());
  TRY_ASSIGN(std::vector<restaurant::OrderRecord> changed,
             service.submit_order_event({.operation = std::string(operation),
                                         .payload = input.take_json("payload"),
                                         .proof = {},
                                         .price_items = pricing == Pricing::priced},
                                        actor));
  // A merge changes two orders; the engine lists the one merged into first.
  TRY_ASSIGN(const restaurant::OrderRecord order, restaurant::first_order_of_result(std::move(changed)));
  return order.serialize();
}

}  // namespace

Answer order_create(const CommandInput& input) { return submit_order_command(input, "create", Pricing::priced); }

Answer order_update(const CommandInput& input) { return submit_order_command(input, "update", Pricing::priced); }

Answer order_transfer(const CommandInput& input) { return submit_order_command(input, "transfer", Pricing::none); }

Answer order_close(const CommandInput& input) { return submit_order_command(input, "close", Pricing::none); }

}  // namespace tovira::commands
