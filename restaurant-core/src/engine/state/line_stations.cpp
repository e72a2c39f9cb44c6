/*
 * Collects station names from order lines through one template that serves both the working state
 * and the stored records.
 */
#include "restaurant-core/src/engine/state/line_stations.hpp"

#include <algorithm>

namespace restaurant {
namespace {

template <class Order>
std::vector<std::string> stations_of(std::span<const Order> orders) {
  std::vector<std::string> stations;
  for (const Order& order : orders) {
    for (const auto& line : order.lines) {
      // A line without a station adds nothing. Lines naming grill, bar and grill again give grill,
      // bar.
      if (line.station && std::ranges::find(stations, *line.station) == stations.end()) {
        stations.push_back(*line.station);
      }
    }
  }
  return stations;
}

}  // namespace

std::vector<std::string> distinct_line_stations(std::span<const OrderState> orders) { return stations_of(orders); }

std::vector<std::string> distinct_line_stations(std::span<const OrderRecord> orders) { return stations_of(orders); }

}  // namespace restaurant
