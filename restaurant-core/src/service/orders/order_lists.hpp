#pragma once

// The orders a screen of the till lists: those still in play, and for the
// kitchen and recent screens also the orders changed within the last day,
// the kitchen keeping only those a kitchen still has to see.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// What one scope reads: orders changed since `since` besides the live ones,
// and, with `kitchen`, only those the kitchen still shows at `cut_off`.
struct OrderListQuery {
  std::string cut_off;
  std::optional<std::string> since;
  bool kitchen = false;

  bool operator==(const OrderListQuery&) const = default;
};

// "kitchen": since a day ago, kitchen filter; "recent": since a day ago;
// any other scope the live orders alone. The cut-off is 30 minutes ago.
OrderListQuery order_list_query(std::string_view scope, pos::Instant now);

// The listed orders by local id, amounts at the outlet currency's places;
// not_configured "Set up this till with an outlet first" without an outlet.
Result<std::vector<OrderRecord>> load_order_list(pos::Connection& db, const OrderListQuery& query);

}  // namespace restaurant
