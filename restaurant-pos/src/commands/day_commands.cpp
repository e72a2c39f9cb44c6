#include "restaurant-pos/src/commands/day_commands.hpp"

#include <algorithm>

namespace tovira::commands {

std::uint32_t day_close_count(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, kMaxDayCloses); }

std::vector<pos::ShiftSummaryView> closed_shifts(std::vector<pos::ShiftSummaryView> shifts) {
  std::erase_if(shifts, [](const pos::ShiftSummaryView& shift) { return !shift.closed; });
  return shifts;
}

}  // namespace tovira::commands
