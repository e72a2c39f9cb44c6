#include "restaurant-core/src/service/orders/hub_order_refresh.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "restaurant-core/src/engine/state/order_ids.hpp"
#include "restaurant-core/src/service/live/hub_order_keeping.hpp"

namespace restaurant {

namespace {

// Far beyond the orders one screen of an outlet lists.
constexpr std::size_t kMaxHubListedOrders = 5000;

// The order records a hub request answers; none when it failed or the hub is
// away, or when the answer does not read.
std::optional<std::vector<OrderRecord>> hub_order_records(const RestaurantService& service, std::string_view request,
                                                          const pos::JsonValue& arguments) {
  auto reply = service.outlet_hub().call_outlet_hub(request, arguments);
  if (!reply) {
    pos::log_event(pos::LogLevel::debug, fmt::format("hub orders: {}", reply.error().message));
    return std::nullopt;
  }
  if (reply->hub_away) return std::nullopt;
  auto orders = pos::read_bounded_list(reply->answer, kMaxHubListedOrders, read_order_record);
  if (!orders) {
    pos::log_warn(fmt::format("hub orders unreadable: {}", orders.error().text()));
    return std::nullopt;
  }
  return std::move(*orders);
}

}  // namespace

std::optional<std::vector<OrderRecord>> fetch_hub_orders(const RestaurantService& service,
                                                         std::span<const std::string> local_ids) {
  if (service.device_role() != pos::DeviceRole::terminal || local_ids.empty()) return std::nullopt;
  // The hub answers the first 200 ids of a request only.
  std::optional<std::vector<OrderRecord>> fetched;
  for (std::size_t from = 0; from < local_ids.size(); from += kHubIdsPerRequest) {
    pos::JsonValue ids = pos::JsonValue::array();
    for (const std::string& local_id : local_ids.subspan(from, std::min(kHubIdsPerRequest, local_ids.size() - from)))
      ids.push_back(pos::JsonValue(local_id));
    pos::JsonValue arguments = pos::JsonValue::object();
    arguments.set("local_ids", std::move(ids));
    auto orders = hub_order_records(service, "get_orders", arguments);
    if (!orders) break;
    if (!fetched) fetched.emplace();
    fetched->insert(fetched->end(), std::make_move_iterator(orders->begin()), std::make_move_iterator(orders->end()));
  }
  return fetched;
}

bool refresh_hub_scope(const RestaurantService& service, std::string_view scope) {
  if (service.device_role() != pos::DeviceRole::terminal) return true;
  pos::JsonValue arguments = pos::JsonValue::object();
  arguments.set("scope", pos::JsonValue(scope));
  const auto orders = hub_order_records(service, "list_orders", arguments);
  if (!orders) return false;
  if (auto kept = service.keep_hub_orders(*orders); !kept) {
    pos::log_warn(fmt::format("hub orders not kept: {}", kept.error().message));
    return false;
  }

  // The live orders here that the hub no longer lists under any scope were
  // closed, moved or removed there: each is fetched again.
  std::set<std::string, std::less<>> listed;
  for (const OrderRecord& order : *orders) listed.insert(order.local_id);
  auto live = service.app().db_task([](pos::Connection& db) { return list_live_order_ids(db); });
  if (!live || !*live) return false;
  std::vector<std::string> missing;
  for (std::string& local_id : **live) {
    if (!listed.contains(local_id)) missing.push_back(std::move(local_id));
  }
  if (!missing.empty()) service.outlet_hub().refresh_orders_from_hub(missing);
  return true;
}

void RestaurantService::refresh_scope_from_hub(std::string_view scope) const { (void)refresh_hub_scope(*this, scope); }

}  // namespace restaurant
