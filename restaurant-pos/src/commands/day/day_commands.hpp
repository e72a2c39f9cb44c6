#pragma once

// The day close list's own rules: how many recent shifts it reads and which
// of them it lists.

#include <cstdint>
#include <vector>

#include "pos-core/src/records/sales/shift_summary_view.hpp"

namespace tovira::commands {

// The most shifts one day close list reads.
inline constexpr std::uint32_t kMaxDayCloses = 200;

// How many recent shifts a list asked for `limit` reads: at least 1, at most
// kMaxDayCloses.
std::uint32_t day_close_count(std::uint32_t limit);

// The closed shifts among the recent ones, in their order.
std::vector<pos::ShiftSummaryView> closed_shifts(std::vector<pos::ShiftSummaryView> shifts);

}  // namespace tovira::commands
