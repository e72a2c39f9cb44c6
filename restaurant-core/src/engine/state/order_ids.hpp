#pragma once

// The local ids of stored orders, for callers that need to know which orders
// this till holds without reading them in full.

#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The local ids of the live orders (draft, open, billed, paid), in local id
// order.
Result<std::vector<std::string>> list_live_order_ids(pos::Connection& db);

}  // namespace restaurant
