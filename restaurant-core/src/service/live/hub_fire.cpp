#include "restaurant-core/src/service/live/hub_fire.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/engine/fire_prep.hpp"
#include "restaurant-core/src/engine/order_rows.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/service/live/hub_calls.hpp"
#include "restaurant-core/src/service/live/queued_changes.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

struct PreparedFire {
  std::vector<pos::JsonValue> events;
  std::string label;
  EventOrigin origin;  // this till, as a change made here records it
  // The first event's change, built in the same transaction as the tickets'
  // numbers: one commit for both.
  std::optional<pos::OutboxEventRecord> first_change;
};

// The tickets the fires name, as the order now holds them.
std::vector<KotRecord> tickets_fired(const OrderRecord& order, std::span<const pos::JsonValue> fires) {
  std::vector<std::string> ids;
  for (const pos::JsonValue& fire : fires) {
    const pos::JsonValue* kots = fire.is_object() ? fire.find("kots") : nullptr;
    if (kots == nullptr || !kots->is_array()) continue;
    for (const pos::JsonValue& kot : kots->items()) {
      const pos::JsonValue* id = kot.is_object() ? kot.find("local_id") : nullptr;
      if (id != nullptr && id->is_string()) ids.push_back(id->as_string());
    }
  }
  std::vector<KotRecord> out;
  for (const KotRecord& kot : order.kots) {
    if (std::ranges::find(ids, kot.local_id) != ids.end()) out.push_back(kot);
  }
  return out;
}

PreparedChange fire_change(const std::string& local_id, const std::string& label, const pos::JsonValue& event) {
  return PreparedChange{.local_id = local_id, .label = label, .payload = event, .operation = "fire"};
}

// The fires sent one by one; what the hub made is never turned into a
// failure afterwards, or the cashier's retry would fire it twice.
class HubFire {
 public:
  HubFire(const RestaurantService& service, const std::optional<std::string>& actor, std::string local_id,
          PreparedFire prepared)
      : service_(service), actor_(actor), local_id_(std::move(local_id)), prepared_(std::move(prepared)) {}

  Result<FireResult> run() {
    for (auto event = prepared_.events.begin(); event != prepared_.events.end(); ++event) {
      auto built = change_of(event);
      if (!built) return made_or(std::move(built).error());
      std::optional<pos::JsonResult<FireResult>> fired;
      auto reply = send_change_to_hub(service_, "order_fire", pos::JsonValue::object(), *built,
                                      [&](const pos::JsonValue& answer) -> std::span<const OrderRecord> {
                                        fired = read_fire_result(answer);
                                        if (!*fired) return {};
                                        return std::span(&(*fired)->order, 1);
                                      });
      if (!reply) return made_or(std::move(reply).error());
      if (!reply->reply) return fire_here(*built, event, reply->hub_busy);
      taken_.push_back(*event);
      gather(std::move(*fired), reply->kept);
    }
    return made();
  }

 private:
  // The change of a prepared event: the first one's was built with the
  // tickets' numbers, the others' are built as their turn comes.
  Result<pos::OutboxEventRecord> change_of(std::vector<pos::JsonValue>::iterator event) {
    if (event == prepared_.events.begin() && prepared_.first_change) return std::move(*prepared_.first_change);
    pos::PosApp& app = service_.app();
    return job_result(app.db_task([&](pos::Connection& db) {
      return build_order_outbox_event(db, fire_change(local_id_, prepared_.label, *event), app.registry(),
                                      service_.clock().now());
    }));
  }

  // Lost during the fire: what the hub fired is kept here already. The fire
  // it may have taken without answering stays under the id it was sent
  // with, 'pending', so that the hub records it once when the queue delivers
  // it; the fires not sent yet are made here.
  Result<FireResult> fire_here(const pos::OutboxEventRecord& unsent, std::vector<pos::JsonValue>::iterator event,
                               bool hub_busy) {
    if (auto guarded = service_.guard_offline_order_change("fire", std::span(&local_id_, 1)); !guarded) {
      return made_or(hub_away_refusal(std::move(guarded).error(), hub_busy));
    }
    pos::log_info("outlet hub down: firing on this till");
    const FireOrderJobInput input{.local_id = local_id_,
                                  .unsent = FiredChange{.payload = *event, .event = unsent, .origin = prepared_.origin},
                                  .events = std::vector<pos::JsonValue>(std::next(event), prepared_.events.end()),
                                  .request = pos::JsonValue(),
                                  .offline = service_.working_offline(),
                                  .acting_user = actor_};
    auto here = service_.fire_order(input);
    if (!here) return made_or(std::move(here).error());
    if (unread_) {
      if (auto hub_made = made()) gathered_ = std::move(*hub_made);
    }
    return FireResult::absorb(std::move(gathered_), std::move(*here));
  }

  // A reply read, its order kept here (`kept`) when it was.
  void gather(pos::JsonResult<FireResult> fired, const Result<std::vector<std::string>>& kept) {
    if (!fired) {
      pos::log_warn("hub orders not kept", {{"error", fired.error().text()}});
      service_.outlet_hub().refresh_orders_from_hub(std::span(&local_id_, 1));
      unread_ = true;
      return;
    }
    if (!kept) {
      pos::log_warn("hub orders not kept", {{"error", kept.error().message}});
      service_.outlet_hub().refresh_orders_from_hub(std::span(&local_id_, 1));
    }
    gathered_ = FireResult::absorb(std::move(gathered_), std::move(*fired));
  }

  // What the hub fired, or `error` when it fired nothing.
  Result<FireResult> made_or(RestaurantError error) {
    if (taken_.empty()) return std::unexpected(std::move(error));
    pos::log_warn("fire ended early: answering what the outlet hub fired", {{"error", error.message}});
    return made();
  }

  // The replies read, unless one was not: then the order and the tickets of
  // every fire the hub answered come from this till's copy of the order as
  // the hub holds it, with the print outcomes of the replies read.
  Result<FireResult> made() {
    if (gathered_ && !unread_) return std::move(*gathered_);
    auto order = service_.order_by_local_id(local_id_);
    if (!order) {
      if (!gathered_) return std::unexpected(std::move(order).error());
      pos::log_warn("fired order not read: answering the replies read", {{"error", order.error().message}});
      return std::move(*gathered_);
    }
    std::vector<KotRecord> kots = tickets_fired(*order, taken_);
    FireResult result{.order = std::move(*order), .kots = std::move(kots), .printed = {}, .already_printed = false};
    if (gathered_) {
      result.printed = std::move(gathered_->printed);
      result.already_printed = gathered_->already_printed;
    }
    return result;
  }

  const RestaurantService& service_;
  const std::optional<std::string>& actor_;
  const std::string local_id_;
  PreparedFire prepared_;
  std::vector<pos::JsonValue> taken_;   // the fires the hub answered
  std::optional<FireResult> gathered_;  // the replies read
  bool unread_ = false;                 // a reply could not be read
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
  TRY_ASSIGN(
      PreparedFire prepared, job_result(app.db_task([&](pos::Connection& db) -> Result<PreparedFire> {
        // The tickets' numbers and the first event's change are drawn
        // in one transaction; a failure draws neither.
        pos::Transaction drawing(db, pos::TransactionKind::immediate);
        TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, actor, service.clock()));
        TRY(ensure_restaurant_mode(env.settings, env.profile));
        TRY_ASSIGN(const StoredOrder stored, load_order_or_not_found(db, *local_id));
        TRY_ASSIGN(std::vector<pos::JsonValue> events, prepare_fire_event(db, env, stored.state, payload));
        const std::string number = order_number_for_event(db, *local_id, payload);
        TRY_ASSIGN(EventOrigin origin, from_core(this_till_origin(db)));
        PreparedFire fire{std::move(events), fmt::format("Order {} · fire", number), std::move(origin), std::nullopt};
        if (!fire.events.empty()) {
          TRY_ASSIGN(fire.first_change,
                     build_order_outbox_event(db, fire_change(*local_id, fire.label, fire.events.front()),
                                              app.registry(), service.clock().now()));
        }
        drawing.commit();
        return fire;
      })));
  if (prepared.events.empty()) return service.fire_order(actor, payload);
  return HubFire(service, actor, *local_id, std::move(prepared)).run();
}

}  // namespace restaurant
