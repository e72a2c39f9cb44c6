#pragma once

// The branch's shifts as the hub lists them for its tills: its own shifts
// beside the closed shifts its terminals pushed, newest first. Reads only,
// inside the caller's database job.

#include <cstdint>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "pos-core/src/repo/branch/branch_documents.hpp"

namespace pos {

// A terminal's pushed shift as a summary, read leniently: what is missing or
// malformed shows as empty, 0 or absent. Always closed.
ShiftSummaryView branch_shift_view(const JsonValue& payload, const ListedBranchShift& row);

// The hub's own shifts (named after the hub's device) and its terminals'
// (named after their registry entry, when there is one), by opening time
// newest first, the hub's first among equal times, at most `limit` held to
// 1..500. A terminal's payload that is no JSON fails the whole list
// ("serialization error: {}").
Result<std::vector<ShiftSummaryView>> list_branch_shifts(Connection& connection, std::uint32_t limit);

}  // namespace pos
