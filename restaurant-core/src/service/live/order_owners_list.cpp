/*
 * Works out which active orders on a terminal belong to another device or to none, and whether the
 * hub link is down. The orders come from the service, their owners are looked up in a single
 * database job, and the two lists are then matched by position. The list is filled whether or not
 * the till is cut off, so a reader must look at both parts.
 */
#include "restaurant-core/src/service/live/order_owners_list.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/client/offline.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// Absent optional values are written as null, so each entry has the same four members.
pos::JsonValue OrderOwners::to_json() const {
  pos::JsonValue list = pos::JsonValue::array();
  for (const ElsewhereOrder& order : elsewhere) {
    pos::JsonValue entry = pos::JsonValue::object();
    entry.set("localId", order.local_id);
    entry.set("table", pos::json_or_null(order.table));
    entry.set("deviceId", pos::json_or_null(order.device_id));
    entry.set("name", pos::json_or_null(order.name));
    list.push_back(std::move(entry));
  }
  pos::JsonValue out = pos::JsonValue::object();
  out.set("cutOff", cut_off);
  out.set("elsewhere", std::move(list));
  return out;
}

Result<OrderOwners> order_owners(const RestaurantService& service) {
  OrderOwners owners;
  if (service.device_role() != pos::DeviceRole::terminal) return owners;
  owners.cut_off = !service.outlet_hub().hub_link_connected();
  TRY_ASSIGN(const std::vector<OrderRecord> orders, service.orders_for_scope("active"));
  const bool directory = service.app().registry().branch;
  TRY_ASSIGN(const std::vector<pos::OrderOwner> found,
             from_core(service.app().db_task([&](pos::Connection& db) -> pos::Result<std::vector<pos::OrderOwner>> {
               std::vector<pos::OrderOwner> out;
               for (const OrderRecord& order : orders) {
                 // The view points into the order's own string, which outlives the lookup because
                 // orders is held by the caller of the job.
                 const std::optional<std::string_view> device =
                     order.device ? std::optional<std::string_view>(*order.device) : std::nullopt;
                 TRY_ASSIGN(pos::OrderOwner owner, pos::order_owner(db, device, directory));
                 out.push_back(std::move(owner));
               }
               return out;
             })));
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const OrderRecord& order = orders[i];
    const pos::OrderOwner& owner = found[i];
    if (owner.kind == pos::OrderOwner::Kind::this_device) continue;
    ElsewhereOrder entry{
        .local_id = order.local_id, .table = order.table, .device_id = std::nullopt, .name = std::nullopt};
    // An owner that is neither this device nor another one is still listed, but without a device
    // id or name.
    if (owner.kind == pos::OrderOwner::Kind::other_device) {
      entry.device_id = owner.device_id;
      entry.name = owner.name;
    }
    owners.elsewhere.push_back(std::move(entry));
  }
  return owners;
}

}  // namespace restaurant
