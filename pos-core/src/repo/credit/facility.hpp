#pragma once

// A House Account switched on at the till holds at once and goes to the back office as a "Customer Credit Facility"
// event. Until the answer, the event's `facility_undo` row keeps what the customer row held before, so that a refusal
// can put it back. Every function runs inside the caller's transaction and opens none of its own.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

inline constexpr std::string_view kFacilityAggregateType = "Customer Credit Facility";
inline constexpr std::string_view kFacilityAggregatePrefix = "credit-facility:";

// Keeps the customer's credit flag, limit and limit stamp under the event,
// before the change overwrites them. A missing customer writes nothing; a
// second call for one event fails on its key.
Result<void> record_facility_undo(Connection& connection, std::string_view event_id,
                                  std::string_view customer_local_id);

// Notes the customer row's `updated_at` as the change left it.
Result<void> stamp_facility_undo(Connection& connection, std::string_view event_id);

// After a refusal of the event: a later change of the customer still waiting
// takes over the values from before this one; otherwise the customer gets
// them back, unless its row was written since the change (the server has
// spoken). The undo row is deleted either way; an event without one changes
// nothing.
Result<void> undo_facility_change(Connection& connection, std::string_view event_id);

// Whether this device changed the House Account of `customer` (the name its
// facility events carry) within the last day and the back office has not
// answered yet. A blank customer has none.
Result<bool> facility_change_pending(Connection& connection, const std::optional<std::string>& customer, Instant now);

}  // namespace pos
