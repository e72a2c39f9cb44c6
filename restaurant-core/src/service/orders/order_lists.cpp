/*
 * Builds the order list of a screen in two steps: the scope name becomes a query of time limits,
 * then the stored rows are read, filtered and converted to records. The service method joins the
 * two, running the read as one database task.
 */
#include "restaurant-core/src/service/orders/order_lists.hpp"

#include <chrono>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/order_rows.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

constexpr std::chrono::seconds kDayWindow{86400};
constexpr std::chrono::seconds kKitchenCutOff{1800};

}  // namespace

// At 12:00 on the 10th, "kitchen" gives a cut-off of 11:30 and a start of 12:00 on the 9th. The
// cut-off is filled in for every scope but read only when the kitchen flag is set.
OrderListQuery order_list_query(std::string_view scope, pos::Instant now) {
  OrderListQuery query{.cut_off = pos::format_utc_millis(now - kKitchenCutOff), .since = {}, .kitchen = false};
  if (scope == "kitchen" || scope == "recent") query.since = pos::format_utc_millis(now - kDayWindow);
  query.kitchen = scope == "kitchen";
  return query;
}

Result<std::vector<OrderRecord>> load_order_list(pos::Connection& db, const OrderListQuery& query) {
  TRY_ASSIGN(const std::uint32_t precision, outlet_precision(db));
  TRY_ASSIGN(std::vector<StoredOrder> rows, list_order_rows(db, query.since));
  std::vector<OrderRecord> orders;
  orders.reserve(rows.size());
  for (StoredOrder& row : rows) {
    // Filtering before the conversion means a row the kitchen does not show cannot fail the list.
    if (query.kitchen && !order_row_listed(row, query.cut_off)) continue;
    // A single row that does not convert fails the whole list, so callers never get a partial one.
    TRY_ASSIGN(OrderRecord order, order_record_from_state(row.state, row.erp_name, std::move(row.modified), precision));
    orders.push_back(std::move(order));
  }
  return orders;
}

Result<std::vector<OrderRecord>> RestaurantService::orders_for_scope(std::string_view scope) const {
  // The window is fixed before the task is queued, so waiting for the database does not shift it.
  const OrderListQuery query = order_list_query(scope, clock_->now());
  return job_result(app_->db_task([&](pos::Connection& db) { return load_order_list(db, query); }));
}

}  // namespace restaurant
