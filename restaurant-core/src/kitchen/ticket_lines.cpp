/*
 * Selects a ticket's lines for one printer by passing each line's item group through two filters,
 * the station's and the printer's.
 */
#include "restaurant-core/src/kitchen/ticket_lines.hpp"

#include <algorithm>

namespace restaurant {
namespace {

// An empty list names every group.
bool group_listed(std::span<const std::string> listed, const std::string* group) {
  if (listed.empty()) return true;
  return group != nullptr && std::ranges::find(listed, *group) != listed.end();
}

}  // namespace

std::vector<std::string> ticket_lines_for_station(std::span<const Line> lines, const Kot& ticket,
                                                  const StationRoute& station, const KitchenPrinter& printer,
                                                  const std::map<std::string, std::string>& item_groups) {
  std::vector<std::string> out;
  for (const Line& line : lines) {
    if (line.kot != ticket.local_id) continue;
    const auto found = item_groups.find(line.item_code);
    // Null stands for an item without a known group, which group_listed lets through only for an
    // empty list. Otherwise the pointer refers into the map, so no group text is copied.
    const std::string* group = found == item_groups.end() ? nullptr : &found->second;
    // Both filters must pass: with a station listing Grill and Bar and a printer listing Bar and
    // Cold, only the lines of Bar are printed.
    if (group_listed(station.item_groups, group) && group_listed(printer.item_groups, group)) {
      out.push_back(line.line_id);
    }
  }
  return out;
}

}  // namespace restaurant
