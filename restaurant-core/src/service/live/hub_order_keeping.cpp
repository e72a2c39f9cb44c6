/*
 * Brings a terminal's copies of orders and bill holds in line with its outlet hub. Orders are
 * fetched and passed to the service's keep_hub_orders; holds are asked for in chunks, read from
 * the reply and written through keep_hub_holds. The functions return nothing, so a caller cannot
 * tell from them whether a refresh worked.
 */
#include "restaurant-core/src/service/live/hub_order_keeping.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "restaurant-core/src/service/live/hub_calls.hpp"
#include "restaurant-core/src/service/orders/hub_order_refresh.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

// Far beyond the parts of one bill.
constexpr std::size_t kMaxHoldsPerOrder = 1000;

pos::JsonValue ids_json(std::span<const std::string> ids) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const std::string& id : ids) list.push_back(pos::JsonValue(id));
  return list;
}

}  // namespace

void refresh_orders_from_hub(const RestaurantService& service, std::span<const std::string> local_ids) {
  const auto orders = fetch_hub_orders(service, local_ids);
  if (!orders) return;
  if (auto kept = service.keep_hub_orders(*orders); !kept) {
    pos::log_warn(fmt::format("hub orders not kept: {}", kept.error().message));
  }
}

void refresh_listed_orders(const RestaurantService& service) {
  const std::vector<std::string> listed = service.take_refresh_list();
  if (!listed.empty()) service.outlet_hub().refresh_orders_from_hub(listed);
}

void keep_hub_holds(const RestaurantService& service, std::span<const std::string> local_ids,
                    std::span<const std::vector<Hold>> holds) {
  const auto kept = service.app().db_task([&](pos::Connection& db) {
    for (std::size_t i = 0; i < local_ids.size() && i < holds.size(); ++i) {
      if (const auto replaced = replace_bill_holds(db, local_ids[i], holds[i]); !replaced) {
        pos::log_warn(fmt::format("hub reservations not kept: {}", replaced.error().message),
                      {{"order", local_ids[i]}});
      }
    }
    // An order that failed was logged in the loop and does not stop the ones after it, so the job
    // still reports success; the check below sees only a failure of the job as a whole.
    return pos::Result<void>{};
  });
  if (!kept) pos::log_warn(fmt::format("hub reservations not kept: {}", kept.error().message));
}

void refresh_hub_holds(const RestaurantService& service, std::span<const std::string> local_ids) {
  // 450 ids go out as 200, 200 and 50; an empty list sends no request.
  for (std::size_t from = 0; from < local_ids.size(); from += kHubIdsPerRequest) {
    const auto chunk = local_ids.subspan(from, std::min(kHubIdsPerRequest, local_ids.size() - from));
    pos::JsonValue arguments = pos::JsonValue::object();
    arguments.set("local_ids", ids_json(chunk));
    const auto reply = call_outlet_hub(service.outlet_hub(), "get_holds", arguments);
    // Chunks already kept stay kept; the remaining ids are not asked for.
    if (!reply || reply->hub_away) return;
    // One empty list per id, so that holds[i] stays paired with chunk[i] when the answer has gaps;
    // an entry left empty clears that order's holds here.
    std::vector<std::vector<Hold>> holds(chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const pos::JsonValue* member = reply->answer.is_object() ? reply->answer.find(chunk[i]) : nullptr;
      if (member != nullptr) {
        if (auto read = pos::read_bounded_list(*member, kMaxHoldsPerOrder, read_hold)) holds[i] = std::move(*read);
      }
    }
    keep_hub_holds(service, chunk, holds);
  }
}

}  // namespace restaurant
