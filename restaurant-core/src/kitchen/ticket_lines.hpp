#pragma once

// Which lines of a kitchen ticket one kitchen printer of a station prints:
// the station's and the printer's item groups both narrow the ticket.

#include <map>
#include <span>
#include <string>
#include <vector>

#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/kitchen/kitchen_printer.hpp"
#include "restaurant-core/src/records/printing/station_route.hpp"

namespace restaurant {

// The ids of the ticket's lines, in line order, whose item group (from
// `item_groups`, item code to group) the station lists when it lists any and
// the printer lists when it lists any; a line of no known group passes only
// where no groups are listed.
std::vector<std::string> ticket_lines_for_station(std::span<const Line> lines, const Kot& ticket,
                                                  const StationRoute& station, const KitchenPrinter& printer,
                                                  const std::map<std::string, std::string>& item_groups);

}  // namespace restaurant
