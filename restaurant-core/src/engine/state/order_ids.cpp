/*
 * Lists the ids of live orders with one query that reads no other column, taking its condition
 * from the shared live order filter.
 */
#include "restaurant-core/src/engine/state/order_ids.hpp"

#include <fmt/format.h>

#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

Result<std::vector<std::string>> list_live_order_ids(pos::Connection& db) {
  // Built on the first call and reused afterwards.
  static const std::string sql =
      fmt::format("SELECT local_id FROM rest_order WHERE {} ORDER BY local_id", live_order_filter_sql());
  return store_guarded([&] {
    std::vector<std::string> ids;
    for (auto& [local_id] : db.query<std::string>(sql)) ids.push_back(std::move(local_id));
    return ids;
  });
}

}  // namespace restaurant
