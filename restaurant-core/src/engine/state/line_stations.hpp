#pragma once

// The kitchen stations an order change reaches: those its orders' lines name.

#include <span>
#include <string>
#include <vector>

#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"

namespace restaurant {

// The stations named on the orders' lines, each once, in the order first met;
// lines of every status count.
std::vector<std::string> distinct_line_stations(std::span<const OrderState> orders);
std::vector<std::string> distinct_line_stations(std::span<const OrderRecord> orders);

}  // namespace restaurant
