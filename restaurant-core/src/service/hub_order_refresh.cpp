#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "restaurant-core/src/engine/order_ids.hpp"
#include "restaurant-core/src/engine/order_record.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

// Far beyond the orders one screen of an outlet lists.
constexpr std::size_t kMaxHubListedOrders = 5000;

}  // namespace

void RestaurantService::refresh_scope_from_hub(std::string_view scope) const {
  if (device_role() != pos::DeviceRole::terminal) return;
  pos::JsonValue arguments = pos::JsonValue::object();
  arguments.set("scope", pos::JsonValue(scope));
  auto reply = seams_.hub->call_outlet_hub("list_orders", arguments);
  if (!reply) {
    pos::log_event(pos::LogLevel::debug, fmt::format("hub orders: {}", reply.error().message));
    return;
  }
  if (reply->hub_away) return;
  auto orders = pos::read_bounded_list(reply->answer, kMaxHubListedOrders, read_order_record);
  if (!orders) {
    pos::log_warn(fmt::format("hub orders unreadable: {}", orders.error().text()));
    return;
  }
  if (auto kept = keep_hub_orders(*orders); !kept) {
    pos::log_warn(fmt::format("hub orders not kept: {}", kept.error().message));
  }

  // The live orders here that the hub no longer lists under any scope were
  // closed, moved or removed there: each is fetched again.
  std::set<std::string, std::less<>> listed;
  for (const OrderRecord& order : *orders) listed.insert(order.local_id);
  auto live = app_->db_task([](pos::Connection& db) { return list_live_order_ids(db); });
  if (!live || !*live) return;
  std::vector<std::string> missing;
  for (std::string& local_id : **live) {
    if (!listed.contains(local_id)) missing.push_back(std::move(local_id));
  }
  if (!missing.empty()) seams_.hub->refresh_orders_from_hub(missing);
}

}  // namespace restaurant
