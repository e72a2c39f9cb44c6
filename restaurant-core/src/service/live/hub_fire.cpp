#include "restaurant-core/src/service/live/hub_fire.hpp"

#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/fire_prep.hpp"
#include "restaurant-core/src/engine/order_rows.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/pulled_orders.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/service/live/hub_calls.hpp"
#include "restaurant-core/src/service/live/queued_changes.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kEarlierChangesFirst =
    "Earlier changes to this order have not reached the outlet hub yet: they go first. Try again in a moment";

struct PreparedFire {
  std::vector<pos::JsonValue> events;
  std::string label;
};

}  // namespace

Result<FireResult> fire_order_anywhere(const RestaurantService& service, const std::optional<std::string>& actor,
                                       const pos::JsonValue& payload) {
  if (service.device_role() != pos::DeviceRole::terminal) return service.fire_order(actor, payload);
  TRY_ASSIGN(const ChangeRoute route, route_order_change(service, "fire", payload));
  if (route != ChangeRoute::to_hub) return service.fire_order(actor, payload);
  const std::optional<std::string> local_id = json_local_id(payload);
  if (!local_id) return std::unexpected(RestaurantError(ErrorCode::validation, "local_id is required"));

  service.outlet_hub().refresh_orders_from_hub(std::span(&*local_id, 1));
  pos::PosApp& app = service.app();
  TRY_ASSIGN(const std::int64_t unsent,
             job_result(app.db_task([&](pos::Connection& db) { return count_pending_order_events(db, *local_id); })));
  if (unsent > 0) return std::unexpected(RestaurantError(ErrorCode::conflict, kEarlierChangesFirst));
  TRY_ASSIGN(const PreparedFire prepared, job_result(app.db_task([&](pos::Connection& db) -> Result<PreparedFire> {
               TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, actor, service.clock()));
               TRY(ensure_restaurant_mode(env.settings, env.profile));
               TRY_ASSIGN(const StoredOrder stored, load_order_or_not_found(db, *local_id));
               TRY_ASSIGN(std::vector<pos::JsonValue> events, prepare_fire_event(db, env, stored.state, payload));
               const std::string number = order_number_for_event(db, *local_id, payload);
               return PreparedFire{std::move(events), fmt::format("Order {} · fire", number)};
             })));

  std::optional<FireResult> gathered;
  for (const pos::JsonValue& event : prepared.events) {
    const PreparedChange change{.local_id = *local_id, .label = prepared.label, .payload = event, .operation = "fire"};
    TRY_ASSIGN(const pos::OutboxEventRecord built, job_result(app.db_task([&](pos::Connection& db) {
                 return build_order_outbox_event(db, change, app.registry(), service.clock().now());
               })));
    TRY_ASSIGN(const std::optional<pos::JsonValue> reply,
               send_change_to_hub(service, "order_fire", pos::JsonValue::object(), built));
    if (!reply) {
      // Lost during the fire: what the hub fired is kept here already, and
      // the rest is fired here from the order as this till now holds it.
      TRY(service.guard_offline_order_change("fire", std::span(&*local_id, 1)));
      pos::log_info("outlet hub down: firing on this till");
      TRY_ASSIGN(FireResult here, service.fire_order(actor, payload));
      return FireResult::absorb(std::move(gathered), std::move(here));
    }
    auto fired = read_fire_result(*reply);
    if (!fired) {
      return std::unexpected(
          RestaurantError(ErrorCode::internal, fmt::format("serialization error: {}", fired.error().text())));
    }
    TRY(service.keep_hub_orders(std::span(&fired->order, 1)));
    gathered = FireResult::absorb(std::move(gathered), std::move(*fired));
  }
  if (!gathered) return service.fire_order(actor, payload);
  return std::move(*gathered);
}

}  // namespace restaurant
